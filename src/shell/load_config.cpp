// The module's load configuration: it tells the system's loader (where the loader reads the
// field) to look for the libraries the module imports statically in the system folder only, so
// that a library of the same name planted beside the installer is never taken, not even before
// the module's first instruction runs. The linker points the image's load-configuration entry
// at this record by its name.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

// The leading part of the system's load-configuration record, up to the security cookie: the
// version every system reads. The fields of the structured exception handler table (32-bit) and
// of control flow guard that follow are left out, so nothing claims what the module does not
// provide.
struct LoadConfig {
  uint32_t size;
  uint32_t timeDateStamp;
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t globalFlagsClear;
  uint32_t globalFlagsSet;
  uint32_t criticalSectionDefaultTimeout;
  uintptr_t deCommitFreeBlockThreshold;
  uintptr_t deCommitTotalFreeThreshold;
  uintptr_t lockPrefixTable;
  uintptr_t maximumAllocationSize;
  uintptr_t virtualMemoryThreshold;
#if UINTPTR_MAX > 0xFFFFFFFFu
  uintptr_t processAffinityMask;
  uint32_t processHeapFlags;
#else
  uint32_t processHeapFlags;
  uintptr_t processAffinityMask;
#endif
  uint16_t csdVersion;
  uint16_t dependentLoadFlags;
  uintptr_t editList;
  uintptr_t securityCookie;
};

// The field offsets the system's loader expects, on both widths.
static_assert(offsetof(LoadConfig, dependentLoadFlags) == (sizeof(void*) == 8 ? 78 : 54));
static_assert(sizeof(LoadConfig) == (sizeof(void*) == 8 ? 96 : 64));

constexpr uint16_t kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

}  // namespace

extern "C" {
// The name the linker looks for; kept by the link options in src/shell/CMakeLists.txt.
extern const LoadConfig _load_config_used;
const LoadConfig _load_config_used = {sizeof(LoadConfig), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSearchSystem32, 0, 0};
}
