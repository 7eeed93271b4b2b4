// The common controls (progress bar, list views, the themed buttons) come from a library that is
// not among the system's known libraries, so it is loaded at run time from the system folder (or
// the side-by-side assembly the manifest names) instead of being a static import that the loader
// would look for in the program's own folder first.
#pragma once

// Loads the library once for the rest of the process and registers its window classes; true when
// they are registered. Later calls only report the first call's result.
bool InitCommonControlClasses();
