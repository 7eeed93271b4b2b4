/*
 * Finds files through the system search calls and turns each entry into a FoundFileInfo whose path
 * is the mask's folder part followed by the found name. LookUpFile keeps only the first entry of a
 * wildcard-free name. DirectoryScanner holds one search across Next calls, restarts it after
 * SetPattern, and closes it when it is replaced or the scanner is destroyed.
 */
#include "fs/file_search.h"

#include <cstring>

namespace {

template <class C>
size_t Len(const C* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

template <class C>
bool PlainAscii(const C* s) {
  for (; *s; s++) {
    if (*s < 32 || *s > 127) return false;
  }
  return true;
}

// The found entry's name in place of the mask's name part, both forms.
void Fill(const char* mask, const WChar* wideMask, bool usedWide, const SysFoundEntry& entry,
          FoundFileInfo* info) {
  *info = FoundFileInfo();
  // ok turns false when the form the caller relies on cannot be built: a path too long for
  // kMaxPath, or no narrow form after a wide search; both names are then emptied.
  bool ok = true;
  if (usedWide) {
    size_t folder = size_t(NamePartW(wideMask) - wideMask);
    size_t n = Len(entry.wideName);
    if (folder + n < kMaxPath) {
      memcpy(info->wideName, wideMask, folder * sizeof(WChar));
      memcpy(info->wideName + folder, entry.wideName, (n + 1) * sizeof(WChar));
      ok = SysNarrowFromWide(info->wideName, info->name, kMaxPath);
    } else {
      ok = false;
    }
  } else {
    size_t folder = size_t(NamePart(mask) - mask);
    size_t n = strlen(entry.name);
    if (folder + n < kMaxPath) {
      memcpy(info->name, mask, folder);
      memcpy(info->name + folder, entry.name, n + 1);
      if (!SysWideFromNarrow(info->name, info->wideName, kMaxPath)) info->wideName[0] = 0;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    // A path that does not fit is not handed out cut: the caller would act on another name.
    info->name[0] = 0;
    info->wideName[0] = 0;
  }
  info->size = entry.size;
  info->attributes = entry.attributes;
  info->isDirectory = (entry.attributes & 0x10) != 0;
  // Copied whole, then cut at its last byte, so shortName is terminated even when the system fills
  // it.
  memcpy(info->shortName, entry.shortName, sizeof(info->shortName));
  info->shortName[sizeof(info->shortName) - 1] = 0;
  info->rawCreation[0] = uint32_t(entry.creationTime);
  info->rawCreation[1] = uint32_t(entry.creationTime >> 32);
  info->rawAccess[0] = uint32_t(entry.accessTime);
  info->rawAccess[1] = uint32_t(entry.accessTime >> 32);
  info->rawWrite[0] = uint32_t(entry.writeTime);
  info->rawWrite[1] = uint32_t(entry.writeTime >> 32);
  info->modificationTime = FromFileTime(entry.writeTime);
  info->creationTime = FromFileTime(entry.creationTime);
  info->accessTime = FromFileTime(entry.accessTime);
  info->dosTime = EncodeDosTime(info->modificationTime);
  // Plain means every character lies from 32 through 127. Narrow names are read as unsigned bytes,
  // so bytes above 127 count as not plain. When the path is plain, callers then go by the narrow
  // name.
  if (usedWide ? PlainAscii(info->wideName) : PlainAscii(reinterpret_cast<unsigned char*>(info->name))) {
    info->wideName[0] = 0;
  }
}

bool IsDotEntry(const SysFoundEntry& entry) {
  return strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0;
}

}  // namespace

bool LookUpFile(const char* name, const WChar* wideName, FoundFileInfo* findData) {
  if (HasWildcards(name, wideName)) return false;
  findData->searchError = false;
  SysFoundEntry entry;
  uint32_t error = 0;
  bool usedWide = false;
  SysSearch search = SysFindFirst(name, wideName, &entry, &error, &usedWide);
  // Not found, path not found and, for a wide search, no more files mean the name is absent; only
  // other codes set searchError.
  if (!search) {
    findData->searchError = !(error == kSearchFileNotFound || error == kSearchPathNotFound ||
                              (usedWide && error == kSearchNoMoreFiles));
    return false;
  }
  SysFindClose(search);
  WChar wideMask[kMaxPath];
  // The system searched in wide form but the caller gave no wide name, and Fill takes the folder
  // part from the wide mask, so one is made from the narrow name.
  if (usedWide && !(wideName && wideName[0])) {
    if (!SysWideFromNarrow(name, wideMask, kMaxPath)) wideMask[0] = 0;
    wideName = wideMask;
  }
  Fill(name, wideName, usedWide, entry, findData);
  // False also when Fill emptied the name because the path did not fit.
  return findData->name[0] != 0;
}

DirectoryScanner::~DirectoryScanner() {
  if (search) SysFindClose(search);
}

void DirectoryScanner::SetPattern(const char* newMask, const WChar* newWideMask) {
  size_t n = strlen(newMask);
  if (n >= kMaxPath) n = 0;  // a mask that does not fit finds nothing
  memcpy(mask, newMask, n);
  mask[n] = 0;
  wideMask[0] = 0;
  // A given wide mask that fits is copied, and one that is too long leaves the wide mask empty;
  // without a given one, the wide mask is made from the narrow.
  if (newWideMask && newWideMask[0]) {
    size_t w = Len(newWideMask);
    if (w < kMaxPath) memcpy(wideMask, newWideMask, (w + 1) * sizeof(WChar));
  } else if (n && !SysWideFromNarrow(mask, wideMask, kMaxPath)) {
    wideMask[0] = 0;
  }
  first = true;
  unusable = 0;
}

bool DirectoryScanner::Next(FoundFileInfo* findData) {
  if (!mask[0] && !wideMask[0]) return false;
  for (;;) {
    SysFoundEntry entry;
    uint32_t error = 0;
    bool usedWide = false;
    findData->searchError = false;
    if (first) {
      if (search) SysFindClose(search);
      search = SysFindFirst(mask, wideMask, &entry, &error, &usedWide);
      // wideSearch keeps the form this search used, so every later entry of it is filled in the
      // same form.
      wideSearch = usedWide;
      first = false;
      if (!search) {
        findData->searchError = !(error == kSearchFileNotFound || error == kSearchPathNotFound ||
                                  (usedWide && error == kSearchNoMoreFiles));
        return false;
      }
    } else {
      if (!search) return false;
      if (!SysFindNext(search, &entry, &error)) {
        findData->searchError = error != kSearchNoMoreFiles;
        return false;
      }
    }
    if (IsDotEntry(entry)) continue;
    Fill(mask, wideMask, wideSearch, entry, findData);
    // An entry whose path Fill could not build is counted in unusable and skipped, and the search
    // goes on.
    if (findData->name[0]) return true;
    unusable++;
  }
}
