// Test driver for the installer's end-to-end tests (never shipped): starts an installer, then
// works through steps given on its command line, printing what it reads:
//
//   kivtestdriver SHOTDIR "INSTALLER COMMAND LINE" STEP...
//
//   wait:TITLE        wait (20 s at most) for a visible window of the installer titled TITLE; it
//                     becomes the current window
//   gone:TITLE        wait until no visible window of the installer has that title
//   text:ID           print "text ID=..." with the text of control ID of the current window
//   title             print "title=..." with the current window's title
//   rect              print "rect=WIDTHxHEIGHT" of the current window
//   enabled:ID        print "enabled ID=0|1"
//   set:ID=TEXT       set the text of control ID
//   press:ID          press button ID of the current window
//   shot:NAME         ask the test script for a screenshot: SHOTDIR\NAME.req is created and the
//                     driver waits (10 s at most) until the script has removed it
//   sleep:MS          wait
//   key:VK            send a key press (virtual-key code, decimal) to the focused control of the
//                     current window, as the keyboard would
//   type:TEXT         type TEXT into the focused control of the current window
//   focus             print "focus=ID" with the control id that has the keyboard focus
//   lines:ID          print "lines ID=FIRST/COUNT": the first visible line and the line count of
//                     the edit control ID
//   fit               check the current window's layout: every button and text label shows its
//                     whole text in its font, and the window lies inside the work area; prints
//                     "fit ok" or a "fit:" line per problem
//   fileinfo:PATH     print what Windows shows of a program file: "icons=N" (its icons) and
//                     "version KEY=VALUE" for the usual version keys
//   exit              wait for the installer to end and print "exit=CODE"
//
// The driver's own exit code: the installer's (after exit), 100 when a step failed, 101 when the
// installer could not be started. "kivtestdriver --probe" exits with 42 (can programs run?).
//
// Started by an installer (its Setup or Presetup program), the driver tells what it was given:
//
//   kivtestdriver --record FILE [ANYTHING...]
//                     appends to FILE: "cmdline=" its command line, "cwd=" its current folder,
//                     "sfxname=" that variable, "files=" the names in the current folder, and
//                     "access=" the current folder's access list (text form), then waits 1.5 s
//                     so that the installer's wait for it can be seen
//   kivtestdriver --readlink LNK
//                     prints "target=", "arguments=", "workdir=", "description=" and "icon=" of a
//                     shortcut, read through the shell link interface
#include <windows.h>
// (the system headers below need windows.h first)
#include <objbase.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The font the dialog manager makes for the installer's dialogs ("MS Sans Serif" 8 points): the
// installer's own font handle means nothing in this process, so a hidden dialog of the same
// font is made here.
HFONT DialogFont() {
  static HFONT font = nullptr;
  if (font) return font;
  static WORD buffer[64];
  memset(buffer, 0, sizeof(buffer));
  DLGTEMPLATE* t = reinterpret_cast<DLGTEMPLATE*>(buffer);
  t->style = DS_SETFONT | WS_POPUP;
  t->cx = 50;
  t->cy = 20;
  WORD* p = reinterpret_cast<WORD*>(t + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // the standard class
  *p++ = 0;  // no title
  *p++ = 8;  // points
  for (const char* f = "MS Sans Serif"; *f; f++) *p++ = WORD(*f);
  *p++ = 0;
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), t, nullptr, NoDialogProc, 0);
  if (dialog) font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return font;
}

struct FitCheck {
  int problems = 0;
};

BOOL CALLBACK FitProc(HWND control, LPARAM parameter) {
  FitCheck* check = reinterpret_cast<FitCheck*>(parameter);
  if (!IsWindowVisible(control)) return TRUE;
  char cls[32] = {}, text[1024] = {};
  GetClassNameA(control, cls, sizeof(cls));
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, sizeof(text), LPARAM(text), SMTO_ABORTIFHUNG, 5000, &ignored);
  if (!text[0]) return TRUE;
  LONG style = GetWindowLongA(control, GWL_STYLE);
  bool button = lstrcmpiA(cls, "Button") == 0 && ((style & BS_TYPEMASK) == BS_PUSHBUTTON || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  bool label = lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT && !(style & SS_PATHELLIPSIS);
  if (!button && !label) return TRUE;
  RECT r;
  GetClientRect(control, &r);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, DialogFont());
  RECT need = {0, 0, r.right - (button ? 8 : 0), 0};
  UINT flags = DT_CALCRECT | (button ? DT_SINGLELINE : DT_WORDBREAK);
  DrawTextA(dc, text, -1, &need, flags);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  bool fits = button ? need.right <= r.right - 4 : need.bottom <= r.bottom && need.right <= r.right;
  if (!fits) {
    printf("fit: control %d \"%s\" needs %ldx%ld, has %ldx%ld\n", GetDlgCtrlID(control), text, need.right, need.bottom,
           r.right, r.bottom);
    check->problems++;
  }
  return TRUE;
}

DWORD gPid = 0;
HWND gCurrent = nullptr;

struct Search {
  const char* title;
  HWND found;
};

BOOL CALLBACK FindProc(HWND window, LPARAM parameter) {
  Search* s = reinterpret_cast<Search*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != gPid || !IsWindowVisible(window)) return TRUE;
  char title[512] = {};
  GetWindowTextA(window, title, sizeof(title));
  if (strcmp(title, s->title) == 0) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTitle(const char* title) {
  Search s = {title, nullptr};
  EnumWindows(FindProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void ControlText(HWND control, char* out, int size) {
  out[0] = 0;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, WPARAM(size), LPARAM(out), SMTO_ABORTIFHUNG, 5000, &result);
}

// Prints text on one line: line breaks become "\n".
void PrintEscaped(const char* prefix, const char* text) {
  printf("%s", prefix);
  for (const char* p = text; *p; p++) {
    if (*p == '\r') continue;
    if (*p == '\n')
      printf("\\n");
    else
      putchar(*p);
  }
  putchar('\n');
  fflush(stdout);
}

bool Step(const char* shotDir, HANDLE process, const char* step) {
  if (strncmp(step, "wait:", 5) == 0) {
    for (int i = 0; i < 200; i++) {
      if (HWND w = FindTitle(step + 5)) {
        gCurrent = w;
        Sleep(300);  // let it finish painting
        return true;
      }
      Sleep(100);
    }
    printf("timeout waiting for \"%s\"\n", step + 5);
    return false;
  }
  if (strncmp(step, "gone:", 5) == 0) {
    for (int i = 0; i < 200; i++) {
      if (!FindTitle(step + 5)) return true;
      Sleep(100);
    }
    printf("timeout: \"%s\" still open\n", step + 5);
    return false;
  }
  if (strcmp(step, "exit") == 0) {
    if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
      printf("timeout waiting for the installer to end\n");
      return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    printf("exit=%lu\n", code);
    fflush(stdout);
    return true;
  }
  if (strncmp(step, "fileinfo:", 9) == 0) {
    const char* path = step + 9;
    printf("icons=%u\n", ExtractIconExA(path, -1, nullptr, nullptr, 0));
    DWORD handle = 0, size = GetFileVersionInfoSizeA(path, &handle);
    static char info[65536];
    if (size && size <= sizeof(info) && GetFileVersionInfoA(path, 0, size, info)) {
      const char* keys[] = {"ProductName", "ProductVersion", "CompanyName", "FileDescription", "FileVersion"};
      for (const char* key : keys) {
        char query[128];
        snprintf(query, sizeof(query), "\\StringFileInfo\\040904B0\\%s", key);
        char* value = nullptr;
        UINT length = 0;
        if (VerQueryValueA(info, query, reinterpret_cast<void**>(&value), &length) && value) printf("version %s=%s\n", key, value);
      }
    } else {
      printf("version none\n");
    }
    fflush(stdout);
    return true;
  }
  if (strncmp(step, "sleep:", 6) == 0) {
    Sleep(DWORD(atoi(step + 6)));
    return true;
  }
  if (strncmp(step, "shot:", 5) == 0) {
    char name[MAX_PATH];
    snprintf(name, sizeof(name), "%s\\%s.req", shotDir, step + 5);
    HANDLE f = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
    for (int i = 0; i < 100 && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; i++) Sleep(100);
    DeleteFileA(name);
    return true;
  }
  if (!gCurrent) {
    printf("no current window for %s\n", step);
    return false;
  }
  if (strcmp(step, "title") == 0) {
    char title[512];
    GetWindowTextA(gCurrent, title, sizeof(title));
    PrintEscaped("title=", title);
    return true;
  }
  if (strncmp(step, "key:", 4) == 0 || strncmp(step, "type:", 5) == 0 || strcmp(step, "focus") == 0) {
    // Keys go where the keyboard would send them: the focused control of the installer's thread.
    DWORD thread = GetWindowThreadProcessId(gCurrent, nullptr);
    GUITHREADINFO gui;
    memset(&gui, 0, sizeof(gui));
    gui.cbSize = sizeof(gui);
    HWND target = GetGUIThreadInfo(thread, &gui) && gui.hwndFocus ? gui.hwndFocus : gCurrent;
    if (step[0] == 'f') {
      printf("focus=%d\n", GetDlgCtrlID(target));
      fflush(stdout);
      return true;
    }
    if (step[0] == 'k') {
      WPARAM vk = WPARAM(atoi(step + 4));
      PostMessageA(target, WM_KEYDOWN, vk, 1);
      PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
    } else {
      for (const char* p = step + 5; *p; p++) PostMessageA(target, WM_CHAR, WPARAM(static_cast<unsigned char>(*p)), 1);
    }
    Sleep(300);
    return true;
  }
  if (strcmp(step, "fit") == 0) {
    FitCheck check;
    EnumChildWindows(gCurrent, FitProc, reinterpret_cast<LPARAM>(&check));
    RECT r, work;
    GetWindowRect(gCurrent, &r);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    if (r.left < work.left || r.top < work.top || r.right > work.right || r.bottom > work.bottom) {
      printf("fit: window %ld,%ld-%ld,%ld outside the work area %ld,%ld-%ld,%ld\n", r.left, r.top, r.right, r.bottom,
             work.left, work.top, work.right, work.bottom);
      check.problems++;
    }
    if (check.problems == 0) printf("fit ok\n");
    fflush(stdout);
    return true;
  }
  if (strcmp(step, "rect") == 0) {
    RECT r;
    GetWindowRect(gCurrent, &r);
    printf("rect=%ldx%ld\n", r.right - r.left, r.bottom - r.top);
    fflush(stdout);
    return true;
  }
  int id = atoi(strchr(step, ':') ? strchr(step, ':') + 1 : "0");
  HWND control = GetDlgItem(gCurrent, id);
  if (strncmp(step, "text:", 5) == 0) {
    static char text[1 << 16];
    if (control) ControlText(control, text, sizeof(text));
    char prefix[32];
    snprintf(prefix, sizeof(prefix), "text %d=", id);
    PrintEscaped(prefix, control ? text : "<no control>");
    return control != nullptr;
  }
  if (strncmp(step, "lines:", 6) == 0) {
    DWORD_PTR first = 0, count = 0;
    SendMessageTimeoutA(control, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 5000, &first);
    SendMessageTimeoutA(control, EM_GETLINECOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    printf("lines %d=%lu/%lu\n", id, (unsigned long)first, (unsigned long)count);
    fflush(stdout);
    return control != nullptr;
  }
  if (strncmp(step, "enabled:", 8) == 0) {
    printf("enabled %d=%d\n", id, control && IsWindowEnabled(control) ? 1 : 0);
    fflush(stdout);
    return control != nullptr;
  }
  if (strncmp(step, "set:", 4) == 0) {
    const char* eq = strchr(step, '=');
    if (!control || !eq) return false;
    DWORD_PTR result = 0;
    SendMessageTimeoutA(control, WM_SETTEXT, 0, LPARAM(eq + 1), SMTO_ABORTIFHUNG, 5000, &result);
    return true;
  }
  if (strncmp(step, "press:", 6) == 0) {
    PostMessageA(gCurrent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(control));
    Sleep(200);
    return true;
  }
  printf("unknown step %s\n", step);
  return false;
}

}  // namespace

int Record(const char* file) {
  FILE* out = fopen(file, "ab");
  if (!out) return 1;
  char text[4096];
  fprintf(out, "cmdline=%s\n", GetCommandLineA());
  GetCurrentDirectoryA(sizeof(text), text);
  fprintf(out, "cwd=%s\n", text);
  if (!GetEnvironmentVariableA("sfxname", text, sizeof(text))) strcpy(text, "<unset>");
  fprintf(out, "sfxname=%s\n", text);
  fprintf(out, "files=");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) fprintf(out, "%s,", found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  fprintf(out, "\n");
  char* sddl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  GetCurrentDirectoryA(sizeof(text), text);
  if (GetNamedSecurityInfoA(text, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) == ERROR_SUCCESS &&
      ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl,
                                                           nullptr)) {
    fprintf(out, "access=%s\n", sddl);
    LocalFree(sddl);
  } else {
    fprintf(out, "access=<unknown>\n");
  }
  if (sd) LocalFree(sd);
  fclose(out);
  Sleep(1500);
  return 0;
}

int ReadLink(const char* path) {
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    printf("no shell link object\n");
    return 1;
  }
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  if (!file || FAILED(file->Load(wide, STGM_READ))) {
    printf("cannot load %s\n", path);
    return 1;
  }
  char text[1024];
  int icon = 0;
  text[0] = 0;
  link->GetPath(text, sizeof(text), nullptr, SLGP_RAWPATH);
  printf("target=%s\n", text);
  text[0] = 0;
  link->GetArguments(text, sizeof(text));
  printf("arguments=%s\n", text);
  text[0] = 0;
  link->GetWorkingDirectory(text, sizeof(text));
  printf("workdir=%s\n", text);
  text[0] = 0;
  link->GetDescription(text, sizeof(text));
  printf("description=%s\n", text);
  text[0] = 0;
  link->GetIconLocation(text, sizeof(text), &icon);
  printf("icon=%s,%d\n", text, icon);
  file->Release();
  link->Release();
  CoUninitialize();
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--probe") == 0) return 42;
  if (argc >= 3 && strcmp(argv[1], "--record") == 0) return Record(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "--readlink") == 0) return ReadLink(argv[2]);
  if (argc < 3) {
    fprintf(stderr, "usage: kivtestdriver SHOTDIR \"INSTALLER COMMAND LINE\" STEP...\n");
    return 101;
  }
  STARTUPINFOA si;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  char commandLine[4096];
  snprintf(commandLine, sizeof(commandLine), "%s", argv[2]);
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    printf("cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 101;
  }
  gPid = pi.dwProcessId;
  int result = 0;
  bool exited = false;
  for (int i = 3; i < argc; i++) {
    if (!Step(argv[1], pi.hProcess, argv[i])) {
      printf("step failed: %s\n", argv[i]);
      fflush(stdout);
      TerminateProcess(pi.hProcess, 99);
      return 100;
    }
    if (strcmp(argv[i], "exit") == 0) exited = true;
  }
  if (!exited) WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result = int(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}
