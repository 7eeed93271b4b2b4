// The module's first step: nothing it or the system loads later may come from the folder the
// installer was started from (a download folder where a library of a system library's name may
// wait).
#include "shell/shell.h"
#include "sys/system_library.h"

namespace {

// Libraries that are not on the system's known-libraries list and that the system's own
// libraries load by plain name while the module runs (themes, window composition, drawing,
// version resources, cryptography, profiles, property stores, access lists). Taken from the
// system folder now, they are the copies a later load of the same name finds already loaded:
// that keeps loads safe that a system library makes without the default directories (delayed
// imports on some loaders) and on systems that cannot restrict the search at all.
constexpr const char* kPinned[] = {
    "uxtheme.dll", "dwmapi.dll",  "msimg32.dll", "version.dll", "cryptbase.dll", "cryptsp.dll",
    "rsaenh.dll",  "userenv.dll", "profapi.dll", "propsys.dll", "ntmarta.dll",   "textshaping.dll",
};

}  // namespace

void SecureLibraryLoading() {
  RestrictLibrarySearch();
  // Never freed: they stay for the process, as the system libraries would keep them.
  for (const char* name : kPinned) LoadSystemLibrary(name);
}
