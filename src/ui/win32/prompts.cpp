// The password, next-volume and rename prompts.
#include <windows.h>
// (the system headers below need windows.h first)
#include <commdlg.h>
#include <cderr.h>

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/run_context.h"
#include "sys/system_library.h"
#include "ui/win32/win_ui.h"
#include "ui/win32/control_ids.h"

namespace {

// Copies at most size - 1 bytes of text and always ends out with a zero, so a 1500-byte pattern
// copied into a 1024-byte buffer keeps its first 1023 bytes.
void CopyBounded(char* out, size_t size, const char* text) {
  size_t n = strlen(text);
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// OK works only with a password typed: Enter in an empty field confirms nothing.
void EnableOkForPassword(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthA(GetDlgItem(dialog, IDC_PASSWORD_EDIT)) > 0);
}

// What the password prompt shows and where its answer goes.
struct PasswordPrompt {
  const char* fileName;
  // The caller's buffer of at least 128 bytes; it receives the typed password only when OK ends
  // the dialog.
  char* password128;
};

// The prompt's address travels in lParam and is kept in DWLP_USER for the OK handler.
// WM_INITDIALOG returns FALSE because focus was already set by hand. The 127-character limit plus
// the terminator fits the 128-byte answer buffer.
INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_PASSWORD_FILE, reinterpret_cast<const PasswordPrompt*>(lParam)->fileName);
      SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, 127, 0);
      EnableOkForPassword(dialog);
      SetFocus(GetDlgItem(dialog, IDC_PASSWORD_EDIT));  // typing goes to the password at once
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == 101 && HIWORD(wParam) == EN_CHANGE) {
        EnableOkForPassword(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        // OK is checked again here, since the button may still be pressed while the field is
        // empty; the dialog then beeps and stays open.
        if (GetWindowTextLengthA(GetDlgItem(dialog, IDC_PASSWORD_EDIT)) == 0) {
          MessageBeep(MB_OK);
          return TRUE;
        }
        GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT,
                        reinterpret_cast<PasswordPrompt*>(GetWindowLongPtrA(dialog, DWLP_USER))->password128, 128);
        // The field is emptied on both OK and Cancel, so the password does not remain in the
        // control after the dialog ends.
        SetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, "");
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        SetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, "");
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK NextVolumeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Until WM_INITDIALOG stores the caller's buffer, this reads zero; no branch that uses name runs
  // before then.
  char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_VOLUME_NAME, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // OK copies the edited name back into the caller's 1024-byte buffer, at most 1023
          // characters.
          GetDlgItemTextA(dialog, IDC_VOLUME_NAME, name, 1024);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_VOLUME_BROWSE: {
          // The pattern is the name after its last backslash, so "C:\dl\part2.rar" gives
          // "part2.rar". It is copied because BrowseForVolume overwrites name, which pattern
          // points into.
          const char* slash = strrchr(name, '\\');
          const char* pattern = slash ? slash + 1 : name;
          char patternCopy[1024];
          CopyBounded(patternCopy, sizeof(patternCopy), pattern);
          if (BrowseForVolume(DialogRun(dialog), dialog, name, patternCopy)) SetDlgItemTextA(dialog, IDC_VOLUME_NAME, name);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Both the old and the new name fields start with the caller's name. Only the new one is read
  // back, and its whole text is selected so typing replaces it.
  char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, IDC_RENAME_OLD, reinterpret_cast<const char*>(lParam));
      SetDlgItemTextA(dialog, IDC_RENAME_NEW, reinterpret_cast<const char*>(lParam));
      SetFocus(GetDlgItem(dialog, IDC_RENAME_NEW));  // the new name is what the user edits
      SendDlgItemMessageA(dialog, IDC_RENAME_NEW, EM_SETSEL, 0, -1);
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        GetDlgItemTextA(dialog, IDC_RENAME_NEW, name, 80);  // at most 79 characters of new name
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int RunPasswordDialog(WinRun& win, const char* fileName, char* password128) {
  // The prompt lives on this stack frame while the modal dialog runs. The result is what EndDialog
  // passed: 1 for OK, 0 for Cancel.
  PasswordPrompt prompt{fileName, password128};
  return RunDialog(win, "GETPASSWORD1", win.mainDialog, PasswordProc, LPARAM(&prompt));
}

int RunNextVolumeDialog(WinRun& win, char* name1024) {
  return RunDialog(win, "ASKNEXTVOL", win.mainDialog, NextVolumeProc, LPARAM(name1024));
}

int RunRenameDialog(WinRun& win, char* name1024) {
  return RunDialog(win, "RENAMEDLG", win.mainDialog, RenameProc, LPARAM(name1024));
}

// The filter is a list of zero-terminated strings in pairs (name, then pattern), closed by one
// more zero. It holds the volume's own pattern twice when one is given, then all files with "*".
// Returns true only when the open dialog confirmed a file into name1024.
bool BrowseForVolume(const WinRun& win, HWND owner, char* name1024, const char* pattern) {
  MessageText title = win.run->Text(MSG_NEXT_VOLUME);
  char filter[1200];
  size_t n = 0;
  auto add = [&](const char* text) {
    size_t len = strlen(text);
    // len + 1 bytes hold the string and one more byte is reserved for the closing zero; a string
    // that does not fit is left out.
    if (n + len + 2 > sizeof(filter)) return;
    memcpy(filter + n, text, len + 1);
    n += len + 1;
  };
  if (pattern && *pattern) {
    add(pattern);
    add(pattern);
  }
  add(win.run->Text(MSG_ALL_FILES).text);
  add("*");
  filter[n] = 0;
  char folder[1024];
  // A name with neither a backslash nor a drive colon has no folder of its own, so the dialog
  // opens in the current directory.
  bool noFolder = !strchr(name1024, '\\') && !strchr(name1024, ':');
  if (noFolder) GetCurrentDirectoryA(sizeof(folder), folder);
  // The file dialogs' library is loaded when first needed, from the system folder: its own
  // static imports are then looked for there too, never beside the installer.
  using OpenFn = BOOL(WINAPI*)(OPENFILENAMEA*);
  using ErrorFn = DWORD(WINAPI*)();
  static SystemLibrary dialogs = LoadSystemLibrary("comdlg32.dll");  // kept for the process
  auto getOpenFileName = SystemLibraryFunction<OpenFn>(dialogs, "GetOpenFileNameA");
  auto extendedError = SystemLibraryFunction<ErrorFn>(dialogs, "CommDlgExtendedError");
  if (!getOpenFileName || !extendedError) return false;
  // When the dialog rejects the prefilled name as an invalid file name, the name is cleared and
  // the dialog opens once more. Cancel or any other error returns false at once.
  for (int attempt = 0; attempt < 2; attempt++) {
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof(ofn));
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // without the later fields (76 bytes in 32-bit)
    ofn.hwndOwner = owner;
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = name1024;
    ofn.nMaxFile = 1024;
    ofn.lpstrTitle = title.text;
    ofn.lpstrInitialDir = noFolder ? folder : nullptr;
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    if (getOpenFileName(&ofn)) return true;
    if (extendedError() != FNERR_INVALIDFILENAME) break;
    name1024[0] = 0;
  }
  return false;
}
