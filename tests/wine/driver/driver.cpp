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

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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
