#include <cstdlib>

#include "shell/script.h"
#include "shell/shell.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

namespace {

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogHook(dialog, message, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      ShowPicture(GetDlgItem(dialog, IDC_LICENSE_BITMAP), Win().dialogBitmap);
      if (Win().dialogIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(Win().dialogIcon));
      RunScript(dialog, PhaseLicense);
      SfxScript& s = Script();
      if (!s.licenseText) {
        EndDialog(dialog, 1);  // no License command: nothing to accept
        return TRUE;
      }
      if (HtmlView* view = Win().licenseView) ShowHtmlText(*view, Win().instance, GetDlgItem(dialog, IDC_LICENSE_TEXT), s.licenseText);
      free(s.licenseText);
      s.licenseText = nullptr;
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    }
    case WM_DESTROY:
      ReleasePicture(GetDlgItem(dialog, IDC_LICENSE_BITMAP));
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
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

int RunLicenseDialog(HWND owner) {
  return int(DialogBoxParamA(Win().instance, "LICENSEDLG", owner, LicenseProc, 0));
}
