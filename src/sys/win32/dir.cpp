/*
 * Wraps the system's directory search so callers see one entry type that carries both a narrow and
 * a wide name. SysFindFirst allocates a small record that remembers whether the wide or the narrow
 * calls were chosen. SysFindNext keeps to that choice, and SysFindClose ends the search and frees
 * the record. Each found entry is filled from scratch, and the form of the name the system did not
 * supply is produced by conversion.
 */
#include "sys/dir.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// One open search: the system's handle, and whether it was opened with the wide calls, which every
// later call on it must match.
struct Search {
  HANDLE handle;
  bool wide;
};

// Joins the two 32-bit halves into the single 100-nanosecond count that SysFoundEntry holds.
uint64_t FromFt(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void FillWide(const WIN32_FIND_DATAW& d, SysFoundEntry* e) {
  // Zeroing first leaves every field not set below empty, and so also any name that fails to
  // convert.
  memset(e, 0, sizeof(*e));
  size_t i = 0;
  // At most 1023 characters are copied, so the terminator still fits in the 1024-character buffer.
  for (; d.cFileName[i] && i < 1023; i++) e->wideName[i] = WChar(d.cFileName[i]);
  e->wideName[i] = 0;
  if (!SysNarrowFromWide(e->wideName, e->name, sizeof(e->name))) e->name[0] = 0;
  WChar shortWide[14];
  // At most 13 characters are copied, leaving room for the terminator in shortWide's 14.
  for (i = 0; d.cAlternateFileName[i] && i < 13; i++) shortWide[i] = WChar(d.cAlternateFileName[i]);
  shortWide[i] = 0;
  if (!SysNarrowFromWide(shortWide, e->shortName, sizeof(e->shortName))) e->shortName[0] = 0;
  e->size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  e->attributes = d.dwFileAttributes;
  e->creationTime = FromFt(d.ftCreationTime);
  e->accessTime = FromFt(d.ftLastAccessTime);
  e->writeTime = FromFt(d.ftLastWriteTime);
}

void FillNarrow(const WIN32_FIND_DATAA& d, SysFoundEntry* e) {
  memset(e, 0, sizeof(*e));
  // Copying size - 1 bytes leaves the last byte from the memset as the terminator, even when the
  // name is longer.
  strncpy(e->name, d.cFileName, sizeof(e->name) - 1);
  if (!SysWideFromNarrow(e->name, e->wideName, 1024)) e->wideName[0] = 0;
  strncpy(e->shortName, d.cAlternateFileName, sizeof(e->shortName) - 1);
  e->size = (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  e->attributes = d.dwFileAttributes;
  e->creationTime = FromFt(d.ftCreationTime);
  e->accessTime = FromFt(d.ftLastAccessTime);
  e->writeTime = FromFt(d.ftLastWriteTime);
}

}  // namespace

SysSearch SysFindFirst(const char* mask, const WChar* wideMask, SysFoundEntry* entry,
                       uint32_t* error, bool* usedWide) {
  // The record lives on the heap because the caller holds it only as an opaque SysSearch; every
  // failure below frees it again.
  Search* search = static_cast<Search*>(calloc(1, sizeof(Search)));
  if (!search) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  search->wide = SysUseWideCalls();
  if (usedWide) *usedWide = search->wide;
  if (search->wide) {
    WChar widened[1024];
    const WChar* m = wideMask;
    // When no wide mask is given, the narrow one is converted instead; a failed conversion leaves
    // an empty mask.
    if (!m || !m[0]) {
      if (!SysWideFromNarrow(mask ? mask : "", widened, 1024)) widened[0] = 0;
      m = widened;
    }
    WIN32_FIND_DATAW d;
    search->handle = FindFirstFileW(reinterpret_cast<const wchar_t*>(m), &d);
    if (search->handle != INVALID_HANDLE_VALUE) FillWide(d, entry);
  } else {
    char converted[1024];
    const char* m = mask;
    // In narrow mode the wide mask serves only as a fallback when the narrow one is empty.
    if ((!m || !m[0]) && wideMask && wideMask[0]) {
      if (!SysNarrowFromWide(wideMask, converted, sizeof(converted))) converted[0] = 0;
      m = converted;
    }
    WIN32_FIND_DATAA d;
    search->handle = FindFirstFileA(m ? m : "", &d);
    if (search->handle != INVALID_HANDLE_VALUE) FillNarrow(d, entry);
  }
  // On failure the system's error goes back with null, so the caller never receives a record to
  // close.
  if (search->handle == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    free(search);
    return nullptr;
  }
  return search;
}

bool SysFindNext(SysSearch handle, SysFoundEntry* entry, uint32_t* error) {
  Search* search = static_cast<Search*>(handle);
  if (search->wide) {
    WIN32_FIND_DATAW d;
    // The end of the listing also returns false, with the system's "no more files" error in
    // *error.
    if (!FindNextFileW(search->handle, &d)) {
      *error = GetLastError();
      return false;
    }
    FillWide(d, entry);
  } else {
    WIN32_FIND_DATAA d;
    if (!FindNextFileA(search->handle, &d)) {
      *error = GetLastError();
      return false;
    }
    FillNarrow(d, entry);
  }
  return true;
}

void SysFindClose(SysSearch handle) {
  Search* search = static_cast<Search*>(handle);
  // A null search is accepted, so callers may close without checking.
  if (!search) return;
  FindClose(search->handle);
  free(search);
}
