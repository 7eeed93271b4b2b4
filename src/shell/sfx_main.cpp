// The module's entry: startup, the start dialog, and the end of the run.
#include <windows.h>
// (the system headers below need windows.h first)
#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "archive/charset.h"
#include "base/run_context.h"
#include "crypt/derived_key_cache.h"
#include "shell/command_line.h"
#include "shell/script.h"
#include "shell/setup_actions.h"
#include "shell/shell.h"
#include "sys/secure_wipe.h"
#include "sys/system_library.h"
#include "ui/message_table.h"
#include "ui/win32/common_controls.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  BuildLeadByteTable();
  // The installation: the script, its host and the dialogs' state, handed to what needs them.
  Installer w;
  SfxScript& script = w.script;
  if (ParseCommandLine(GetCommandLineA(), script.commandLineTail)) {
    script.silentMode = 1;
    script.silentFromCommandLine = 1;
  }
  GetModuleFileNameA(nullptr, w.modulePath, sizeof(w.modulePath));
  w.modulePath[sizeof(w.modulePath) - 1] = 0;
  wchar_t wide[1024];
  DWORD wideLength = GetModuleFileNameW(nullptr, wide, 1024);
  if (wideLength > 0 && wideLength < 1024) memcpy(w.modulePathW, wide, (wideLength + 1) * sizeof(WChar));
  SetEnvironmentVariableA("sfxname", w.modulePath);

  w.instance = instance;
  w.dialogIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MODULE));
  w.dialogBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_DIALOG));
  SystemLibrary richEdit1 = LoadSystemLibrary("riched32.dll");
  SystemLibrary richEdit2 = LoadSystemLibrary("riched20.dll");
  InitCommonControlClasses();

  WinExtractUi ui(w);
  ui.finishHook = FinishAfterFatal;
  // The installation's one run: its password (asked for once) is wiped by a fatal end too.
  RunContext context(&ui);
  w.run = &context;
  w.ui = &ui;

  UseStringTable(context.messages);
  MessageTable table;
  table.Install(context.messages);
  w.messages = &table;
  table.Load(w.modulePath, w.modulePathW);
  if (FindResourceA(instance, "RTL", MAKEINTRESOURCEA(5))) table.rightToLeft = true;

  RunState& run = context.State();
  {
    // The HTML views of the start and license dialogs live until the setup phase has run; their
    // destruction undoes the OLE initialisation they made.
    HtmlView startView, licenseView;
    w.startView = &startView;
    w.licenseView = &licenseView;
    w.unattended = script.silentMode == 1;
    PrepareRun(w);
    if (w.damaged)
      EndDamaged(w);
    else if (script.silentMode == 1)
      InstallWithoutWindow(w);  // a window only if there is something to show
    else
      RunStartDialog(w);
    w.mainDialog = nullptr;
    w.startView = nullptr;
    w.licenseView = nullptr;
    if (!w.damaged && run.cancelRequest == 0 && run.errorLines == 0) w.RunPhase(nullptr, PhaseSetup);
  }
  FreeSystemLibrary(richEdit1);
  FreeSystemLibrary(richEdit2);
  if (script.tempMode) w.tempFolder.Remove();
  context.options.ClearPassword();
  DerivedKeyCache::WipeAll();  // derived keys are as secret as the password
  if (script.commentLength > 0) {
    free(script.commentText);
    script.commentText = nullptr;
  }
  if (w.dialogIcon) DestroyIcon(w.dialogIcon);
  if (w.dialogBitmap) DeleteObject(w.dialogBitmap);
  if (context.Errors().Code() == ExitOk && run.cancelRequest != 0) context.Errors().Record(ExitUserCancel);
  run.cancelRequest = 2;
  ExitProcess(UINT(context.Errors().Code()));
}
