#include "ui/win32/common_controls.h"

#include <windows.h>
// (commctrl.h needs windows.h first)
#include <commctrl.h>

#include "sys/system_library.h"

bool InitCommonControlClasses() {
  static int state = 0;  // 0 not tried, 1 registered, 2 failed
  if (state == 0) {
    state = 2;
    // Never freed: the classes it registers live as long as the library.
    SystemLibrary library = LoadSystemLibrary("comctl32.dll");
    using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    using InitFn = void(WINAPI*)();
    if (auto initEx = SystemLibraryFunction<InitExFn>(library, "InitCommonControlsEx")) {
      INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), 0x7FF};
      if (initEx(&classes)) state = 1;
    } else if (auto init = SystemLibraryFunction<InitFn>(library, "InitCommonControls")) {
      init();
      state = 1;
    }
  }
  return state == 1;
}
