/*
 * Shows the script's license text in a dialog and returns 1 when it is accepted, or when the
 * script has no license, and 0 when it is cancelled.
 */
#include <cstdlib>

#include "shell/script.h"
#include "shell/shell.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/win_ui.h"

namespace {

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      Installer& w = DialogInstaller(dialog);
      ShowPicture(GetDlgItem(dialog, IDC_LICENSE_BITMAP), w.dialogBitmap);
      if (w.dialogIcon) SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(w.dialogIcon));
      // In RunScript the License command fills licenseText during this phase, so the test that
      // follows has to come after it.
      w.RunPhase(dialog, PhaseLicense);
      SfxScript& s = w.script;
      if (!s.licenseText) {
        EndDialog(dialog, 1);  // no License command: nothing to accept
        return TRUE;
      }
      if (HtmlView* view = w.licenseView) ShowHtmlText(*view, w.instance, GetDlgItem(dialog, IDC_LICENSE_TEXT), s.licenseText);
      // The text is freed once it is shown, and also when there is no view, so it serves this one
      // dialog only.
      free(s.licenseText);
      s.licenseText = nullptr;
      SetFocus(GetDlgItem(dialog, IDOK));
      // FALSE because the focus was just set to the OK button here; TRUE would let the dialog move
      // the focus to its default control.
      return FALSE;
    }
    case WM_DESTROY:
      ReleasePicture(GetDlgItem(dialog, IDC_LICENSE_BITMAP), DialogRun(dialog).dialogBitmap);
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

int RunLicenseDialog(Installer& installer, HWND owner) {
  return RunDialog(installer, "LICENSEDLG", owner, LicenseProc, 0);
}
