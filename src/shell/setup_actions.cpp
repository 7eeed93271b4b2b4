#include "shell/setup_actions.h"

#include <cstdio>
#include <cstring>

#include "fs/file_attributes.h"
#include "fs/file_search.h"
#include "fs/path_names.h"
#include "sys/fileinfo.h"
#include "sys/tick.h"
#include "sys/tree.h"

namespace {


void CopyCut(char* out, size_t size, const char* text, size_t length) {
  if (length >= size) length = size - 1;
  memcpy(out, text, length);
  out[length] = 0;
}

void Copy(char* out, size_t size, const char* text) { CopyCut(out, size, text, strlen(text)); }

bool EndsWithSeparator(const char* path) { return path[0] && IsPathSeparator(*LastCharOf(path)); }

bool IsPlainFile(const char* name) {
  uint32_t a = GetFileAttr(name, nullptr);
  return a != kInvalidAttributes && !IsDirectoryAttr(a);
}

bool HasExtensionNoCase(const char* path, const char* extension) {
  const char* e = GetExtension(path);
  return e && CompareNoCase(e, extension) == 0;
}

}  // namespace

void AppendCommandTail(char* command, size_t size, const char* tail) {
  if (!tail || !tail[0]) return;
  size_t used = strlen(command);
  if (used + 1 >= size) return;
  snprintf(command + used, size - used, "%s%s", tail[0] == ' ' ? "" : " ", tail);
}

bool PrepareLaunch(char* command, bool presetup, ProgramLaunch* launch, SystemProgramFinder findSystem) {
  char* fileStart = command + (command[0] == '"' ? 1 : 0);
  char* fileEnd = nullptr;  // where the file ends when the parameters do not simply follow it
  launch->parameters = nullptr;
  for (char* p = command; *p; p = const_cast<char*>(AdvancePathChar(p))) {
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      if (!close) break;  // an unclosed quote: the whole rest is the file
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      *p = 0;
      launch->parameters = p + 1;
      break;
    }
    if (p[1] == '/') {
      // Switches written right after the program ("setup.exe/s"): the parameters begin at the
      // slash, and the file ends there when what precedes it is an existing file.
      launch->parameters = p + 1;
      fileEnd = p + 1;
      break;
    }
  }
  if (fileEnd) {
    CopyCut(launch->file, sizeof(launch->file), fileStart, size_t(fileEnd - fileStart));
    if (!IsPlainFile(launch->file)) Copy(launch->file, sizeof(launch->file), fileStart);
  } else {
    Copy(launch->file, sizeof(launch->file), fileStart);
  }
  Copy(launch->writtenFile, sizeof(launch->writtenFile), launch->file);
  launch->installVerb = HasExtensionNoCase(launch->file, ".inf");
  bool exists = FileExists(launch->file, nullptr);
  if (exists) {
    char full[kMaxPath];
    FullPathName(launch->file, full, sizeof(full));
    Copy(launch->file, sizeof(launch->file), full);
  }
  if (!exists) {
    char withExe[kScriptLineSize + 8];
    snprintf(withExe, sizeof(withExe), "%s.exe", launch->file);
    if (FileExists(withExe, nullptr)) return true;
    // "Setup=cmd /c ...": a bare name that the destination does not hold may be the system's,
    // taken from the system's folders by its full path (never from beside the installer).
    bool bare = !strchr(launch->file, '\\') && !strchr(launch->file, '/') && !strchr(launch->file, ':');
    char full[kScriptLineSize];
    if (bare && findSystem && findSystem(launch->file, full)) {
      Copy(launch->file, sizeof(launch->file), full);
      return true;
    }
    if (presetup) return false;
  }
  return true;
}

int PauseAfterProgram(const char* writtenFile, bool tempMode, bool presetup) {
  if (HasExtensionNoCase(writtenFile, ".exe")) return 0;
  if (presetup) return 200;
  return tempMode ? 7000 : 1000;
}

void TempModeQuestion(char* value, const char* first, const char* second, char* question, char* title) {
  title[0] = 0;
  if (!strchr(value, ',')) {
    if (char* at = strchr(value, '@')) {
      Copy(title, kScriptLineSize, at + 1);
      *at = 0;
    }
  }
  if (title[0]) {
    Copy(question, kScriptLineSize, value);
  } else {
    Copy(question, kScriptLineSize, first);
    Copy(title, kScriptLineSize, second);
  }
  char* out = question;
  for (const char* p = question; *p; p++) {
    if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

bool TempFolder::Create(char* out, size_t outSize) {
  char base[kMaxPath];
  out[0] = 0;
  if (!SysTempFolder(base, sizeof(base) - 1)) return false;
  if (!EndsWithSeparator(base)) {
    size_t n = strlen(base);
    base[n] = kSysSeparator;
    base[n + 1] = 0;
  }
  // The folder is made here, when its name is chosen, and fails on any name that exists, so
  // nobody can put a folder or a link there first and have the installation use it.
  for (int n = 0; n < 100000; n++) {
    char name[kMaxPath];
    int written = snprintf(name, sizeof(name), "%s%s%d", base, kTempFolderPrefix, n);
    if (written < 0 || size_t(written) >= sizeof(name)) return false;
    SysCreateResult r = SysCreatePrivateFolder(name, nullptr);
    if (r == SysNameExists) continue;
    if (r != SysCreated) return false;
    FullPathName(name, path, sizeof(path));
    Copy(out, outSize, path);
    return true;
  }
  return false;
}

void TempFolder::Remove() {
  if (!path[0]) return;
  // A folder cannot go while it is the current one: step out to its parent first.
  char current[kMaxPath];
  size_t n = strlen(path);
  if (SysGetCurrentFolder(current, sizeof(current)) && CompareNoCaseN(current, path, n) == 0 &&
      (current[n] == 0 || IsPathSeparator(current[n]))) {
    char parent[kMaxPath];
    Copy(parent, sizeof(parent), path);
    RemoveNameComponent(parent);
    SysSetCurrentFolder(parent);
  }
  // A program that has just ended, or a scanner looking at its files, may hold the folder for a
  // moment longer: a few more tries before giving up.
  for (int attempt = 0; attempt < 30 && !SysRemoveTree(path, nullptr); attempt++) SysSleep(100);
  path[0] = 0;
}

bool IsRootFolder(const char* folder) {
  size_t length = strlen(folder);
  if (length < 4) return true;
  char root[kMaxPath];
  PathRootOf(folder, root, sizeof(root));
  size_t rootLength = strlen(root);
  if (rootLength == 0) return false;
  if (!EndsWithSeparator(root)) rootLength++;
  return rootLength >= length;
}

namespace {

// The Delete mask below folder, its parts joined again by the system's separator after "." and
// ".." are taken out. Refused when it is empty, absolute, names a drive or stream, climbs above
// folder, or passes through anything but a real folder (a link or junction to a folder would
// take the deletion to what it names). Missing: a folder on the way does not exist (nothing to
// delete).
enum class DeleteMask { Ready, Missing, Refused };

DeleteMask ConfinedDeleteMask(const char* folder, const char* value, char* mask, size_t size) {
  if (!value[0] || IsPathSeparator(value[0])) return DeleteMask::Refused;
  for (const char* p = value; *p; p = AdvancePathChar(p))
    if (IsDriveColon(*p)) return DeleteMask::Refused;
  int written = snprintf(mask, size, "%s%s", folder, EndsWithSeparator(folder) ? "" : (kSysSeparator == '/' ? "/" : "\\"));
  if (written < 0 || size_t(written) >= size) return DeleteMask::Refused;
  size_t top = size_t(written), length = top;
  const char* end = value + strlen(value);
  for (const char* part = value; part < end;) {
    const char* stop = part;
    while (stop < end && !IsPathSeparator(*stop)) stop = AdvancePathChar(stop);
    size_t n = size_t(stop - part);
    if (n == 2 && part[0] == '.' && part[1] == '.') {
      if (length == top) return DeleteMask::Refused;
      while (length > top && !IsPathSeparator(mask[length - 1])) length--;
      if (length > top) length--;
    } else if (n != 0 && !(n == 1 && part[0] == '.')) {
      if (length + 1 + n >= size) return DeleteMask::Refused;
      if (length > top) mask[length++] = kSysSeparator;
      memcpy(mask + length, part, n);
      length += n;
    }
    mask[length] = 0;
    part = stop < end ? stop + 1 : stop;
  }
  if (length == top) return DeleteMask::Refused;
  // Every folder on the way must be a real folder (the last part is the mask itself).
  for (size_t at = top; at < length; at++) {
    if (!IsPathSeparator(mask[at])) continue;
    mask[at] = 0;
    FoundFileInfo found;
    bool there = LookUpFile(mask, nullptr, &found);
    bool wildcards = HasWildcards(mask, nullptr);  // (a folder part with wildcards is never looked up)
    mask[at] = kSysSeparator;
    if (!there) return wildcards ? DeleteMask::Refused : DeleteMask::Missing;
    if ((found.attributes & kAttrReparsePoint) != 0 || !found.isDirectory) return DeleteMask::Refused;
  }
  return DeleteMask::Ready;
}

}  // namespace

bool DeleteMatching(const char* value) {
  char folder[kMaxPath];
  if (!SysGetCurrentFolder(folder, sizeof(folder))) return true;
  char mask[kMaxPath];
  DeleteMask confined = ConfinedDeleteMask(folder, value, mask, sizeof(mask));
  if (confined != DeleteMask::Ready) return confined == DeleteMask::Missing;
  int written = 0;
  bool wildcardInRoot = IsRootFolder(folder) && HasWildcards(value, nullptr);
  DirectoryScanner scanner;
  scanner.SetPattern(mask);
  FoundFileInfo found;
  while (scanner.Next(&found)) {
    const WChar* wide = found.wideName[0] ? found.wideName : nullptr;
    bool link = (found.attributes & kAttrReparsePoint) != 0;
    if (!link) ClearAttributes(found.name, wide);  // (a link's target keeps its attributes)
    if (found.isDirectory) {
      if (wildcardInRoot) return true;
      SysRemoveTree(found.name, wide);  // a linked folder loses the link, not what it names
    }
    if (GetFileAttr(found.name, wide) == kInvalidAttributes) continue;
    if (DeleteFileByName(found.name, wide)) continue;
    // A link that stays is left alone: moving it aside could move what it names instead (some
    // systems resolve links before renaming).
    if (link) continue;
    // In use: move it aside to a free name and let the system delete it at the next restart.
    char aside[kMaxPath];
    bool free = false;
    for (int n = 0; n < 10000 && !free; n++) {
      written = snprintf(aside, sizeof(aside), "%s.%d.tmp", found.name, n);
      if (written < 0 || size_t(written) >= sizeof(aside)) break;
      free = GetFileAttr(aside, nullptr) == kInvalidAttributes;
    }
    if (free && RenameFileByName(found.name, aside)) SysDeleteAtRestart(aside);
  }
  return true;
}

int ShortcutFolderId(const char* kind) {
  switch (kind[0]) {
    case 'p': case 'P': return 2;   // programs menu
    case 's': case 'S': return 11;  // start menu
    case 't': case 'T': return 7;   // startup
    default: return 16;             // desktop
  }
}

void SplitShortcutTarget(const char* text, char* target, char* arguments) {
  arguments[0] = 0;
  if (text[0] == '"') {
    const char* p = text + 1;
    while (*p && *p != '"') p = AdvancePathChar(p);
    CopyCut(target, kScriptLineSize, text + 1, size_t(p - text - 1));
    if (*p) Copy(arguments, kScriptLineSize, p + 1);
    return;
  }
  Copy(target, kScriptLineSize, text);
  if (FileExists(text, nullptr)) return;
  for (const char* p = text; *p; p = AdvancePathChar(p)) {
    if (*p != ' ' && *p != '/') continue;
    char prefix[kScriptLineSize];
    CopyCut(prefix, sizeof(prefix), text, size_t(p - text));
    if (!prefix[0] || !FileExists(prefix, nullptr)) continue;
    Copy(target, kScriptLineSize, prefix);
    const char* rest = p;
    if (*p == ' ')
      while (*rest == ' ') rest++;
    Copy(arguments, kScriptLineSize, rest);
  }
}

bool ShortcutFilePath(const char* specialFolder, const char* subfolder, const char* name,
                      const char* targetAsWritten, char* path, char* folder, size_t size) {
  // The subfolder stays below the special folder: relative, and its ".." never climbs out.
  if (subfolder[0] && !IsContainedPath(subfolder, true)) return false;
  int written = snprintf(folder, size, "%s\\", specialFolder);
  if (written >= 0 && subfolder[0]) written = snprintf(folder, size, "%s\\%s\\", specialFolder, subfolder);
  if (written < 0 || size_t(written) >= size) return false;
  const char* leaf = NamePart(name[0] ? name : targetAsWritten);
  written = snprintf(path, size, "%s%s", folder, leaf);
  if (written < 0 || size_t(written) >= size) return false;
  if (!HasExtensionNoCase(path, ".lnk")) {
    written = snprintf(path, size, "%s%s.lnk", folder, leaf);
    if (written < 0 || size_t(written) >= size) return false;
  }
  return true;
}

void SavedPathValueName(const char* scriptPath, char* out, size_t outSize) {
  Copy(out, outSize, scriptPath);
  for (char* p = out; *p; p = const_cast<char*>(AdvancePathChar(p)))
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}
