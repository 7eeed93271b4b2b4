/*
 * Wraps a system file handle with the engine's rules for names, error reporting and clean-up. Each
 * opened or created file takes a slot in its run's openFiles. The constructor installs
 * CloseRegisteredFiles as the run's closeOpenFiles hook, so a fatal end can close or remove every
 * registered file. Create, CreateNew and CreateNewBelow mark a file as createdHere, and the
 * destructor and CloseRegisteredFiles then remove it instead of keeping it. When a walk is
 * present, attributes and removal go through the walk rather than the name. Errors are reported
 * through the run only when a run exists and reportErrors is set.
 */
#include "archive/disk_file.h"

#include <cstdio>
#include <cstring>

#include "archive/charset.h"
#include "base/run_context.h"
#include "sys/fileinfo.h"
#include "sys/walk.h"
#include "sys/error_text.h"
#include "sys/unix_entry.h"

DiskFile::DiskFile(RunContext* owner) : run(owner) {
  if (run) run->closeOpenFiles = CloseRegisteredFiles;
}

DiskFile::~DiskFile() {
  // An open file created here is removed (Remove closes it first); any other open file is only
  // closed.
  if (handle != kInvalidHandle) {
    if (createdHere)
      Remove();
    else
      Close();
  }
  DropWalk();
}

void DiskFile::DropWalk() {
  SysWalkClose(walk);
  walk = nullptr;
}

void DiskFile::TakeNames(const char* fileName, const WChar* wideFileName) {
  if (wideFileName && wideFileName[0])
    WideCopyTerminated(wideName, wideFileName, kNameSize);
  else
    wideName[0] = 0;
  if (fileName && fileName[0]) {
    // The narrow name is cut to kNameSize - 1 bytes; when there is no narrow name, it is derived
    // from the wide one.
    size_t n = strnlen(fileName, kNameSize - 1);
    memcpy(name, fileName, n);
    name[n] = 0;
  } else if (wideName[0]) {
    NarrowFromWide(wideName, name, kNameSize);
  } else {
    name[0] = 0;
  }
}

void DiskFile::Register() {
  if (!run) return;
  // Takes the first free slot; when every slot is taken, the file is not recorded.
  for (DiskFile*& slot : run->openFiles)
    if (!slot) {
      slot = this;
      return;
    }
}

void DiskFile::Unregister() {
  if (!run) return;
  for (DiskFile*& slot : run->openFiles)
    if (slot == this) slot = nullptr;
}

int DiskFile::RegisteredCount(RunContext& run) {
  int n = 0;
  for (DiskFile* slot : run.openFiles) n += slot != nullptr;
  return n;
}

bool DiskFile::Open(const char* fileName, const WChar* wideFileName, bool forWrite, bool shared) {
  SysHandle h = SysOpenFile(fileName, wideFileName, forWrite, shared);
  // On failure the object keeps its previous handle, names and walk.
  if (h == kInvalidHandle) return false;
  DropWalk();
  createdHere = false;
  handle = h;
  TakeNames(fileName, wideFileName);
  Register();
  return true;
}

bool DiskFile::OpenOrReport(const char* fileName, const WChar* wideFileName) {
  if (Open(fileName, wideFileName)) return true;
  if (!run) return false;
  run->Errors().NoteSystemError(SysLastError());
  char shown[kNameSize];
  if (fileName && fileName[0])
    snprintf(shown, sizeof(shown), "%s", fileName);
  else if (wideFileName)
    NarrowFromWide(wideFileName, shown, sizeof(shown));
  else
    shown[0] = 0;
  run->Errors().ReportOpenFailure(nullptr, shown);
  return false;
}

bool DiskFile::Create(const char* fileName, const WChar* wideFileName) {
  DropWalk();
  // createdHere and the names are set even when creation fails, so CreateOrReport can still show
  // the name.
  handle = SysCreateFile(fileName, wideFileName);
  createdHere = true;
  TakeNames(fileName, wideFileName);
  if (handle != kInvalidHandle) Register();
  return handle != kInvalidHandle;
}

bool DiskFile::CreateNew(const char* fileName, const WChar* wideFileName) {
  DropWalk();
  handle = SysCreateNewFile(fileName, wideFileName);
  createdHere = true;
  TakeNames(fileName, wideFileName);
  if (handle != kInvalidHandle) Register();
  return handle != kInvalidHandle;
}

bool DiskFile::CreateNewBelow(SysWalk* below, const char* fileName, const WChar* wideFileName,
                              uint32_t unixMode) {
  DropWalk();
  // The walk is owned from here: it is closed on failure, and on success it is kept for
  // SetAttributes and Remove.
  handle = SysWalkCreateFile(below, unixMode);
  createdHere = true;
  TakeNames(fileName, wideFileName);
  if (handle == kInvalidHandle) {
    SysWalkClose(below);
    return false;
  }
  walk = below;
  Register();
  return true;
}

bool DiskFile::SetUnixMode(uint32_t mode) { return handle != kInvalidHandle && SysSetHandleUnixMode(handle, mode); }

bool DiskFile::SetAttributes(uint32_t attributes) {
  if (walk) return SysWalkSetLeafAttributes(walk, attributes);
  // This works after Close because the names stay set; an empty wide name is passed as null.
  return SysSetFileAttributes(name, wideName[0] ? wideName : nullptr, attributes);
}

bool DiskFile::CreateOrReport(const char* fileName, const WChar* wideFileName) {
  if (Create(fileName, wideFileName)) return true;
  if (!run) return false;
  run->Errors().NoteSystemError(SysLastError());
  run->Errors().Record(ExitCreateFailed);
  run->Errors().ReportCreateFailure(nullptr, name);
  return false;
}

bool DiskFile::Close() {
  bool ok = true;
  if (handle != kInvalidHandle) {
    ok = SysCloseFile(handle);
    // During CloseRegisteredFiles, a failed close leaves the slot for that loop to handle; in
    // every other case the file is unregistered.
    if (ok || !closingAll) Unregister();
    handle = kInvalidHandle;
    if (!ok && Reporting()) run->Errors().ReportCloseFailure(name);
  }
  // closeCalls counts every call, including calls made when no handle is open.
  closeCalls++;
  return ok;
}

void DiskFile::UseStandardOutput() {
  // The handle is neither registered nor marked as created here; without Detach, the destructor
  // closes it.
  handle = SysStdout();
  createdHere = false;
  TakeNames("-", nullptr);
}

void DiskFile::Detach() { handle = kInvalidHandle; }

bool DiskFile::Flush() { return handle != kInvalidHandle && SysFlushFile(handle); }

bool DiskFile::Remove() {
  if (handle != kInvalidHandle) Close();
  if (walk) return SysWalkDeleteLeaf(walk);
  return SysDeleteFile(name, wideName);
}

int DiskFile::ReadOnce(void* buffer, size_t count) {
  int64_t n = SysReadFile(handle, buffer, count);
  // A failed large read from a stream device is retried once with 20000 bytes; for example, count
  // 65536 leads to one 20000-byte attempt.
  if (n < 0 && count > 20000 && SysIsStreamDevice(handle)) n = SysReadFile(handle, buffer, 20000);
  return int(n);
}

int DiskFile::Read(void* buffer, size_t count) {
  // Once a reporting file's run has stopped, reads return -1 without touching the handle.
  if (Reporting() && run->Errors().Stopped()) return -1;
  int n = ReadOnce(buffer, count);
  if (n < 0 && Reporting()) {
    run->Errors().NoteSystemError(SysLastError());
    run->Errors().ReportReadFailure(name);
  }
  return n;
}

uint8_t DiskFile::ReadOneByte() {
  uint8_t b = 0;
  return Read(&b, 1) == 1 ? b : 0;
}

bool DiskFile::Write(const void* data, size_t count) {
  if (count == 0) return true;
  if (Reporting() && run->Errors().Stopped()) return false;
  for (;;) {
    size_t written = 0;
    if (SysWriteFile(handle, data, count, &written)) return true;
    if (!Reporting()) return false;
    int error = SysLastError();
    if (!run->Errors().AskRetryAfterWriteFailure(name)) {
      run->Errors().NoteSystemError(error);
      run->Errors().ReportWriteFailure(name);
      return false;
    }
    // Before a retry, the position moves back over any partial write, so the whole buffer is
    // written again from the same place.
    if (written > 0) SysSeekFile(handle, -int64_t(written), SeekCurrent);
  }
}

bool DiskFile::TrySeek(int64_t offset, SeekOrigin origin) {
  // With no handle, a seek succeeds and does nothing.
  if (handle == kInvalidHandle) return true;
  // A negative relative offset is made absolute first: at position 100, offset -30 from the
  // current position seeks to 70, while -130 fails.
  if (offset < 0 && origin != SeekBegin) {
    int64_t base = origin == SeekCurrent ? Tell() : GetLength();
    offset += base;
    origin = SeekBegin;
    if (offset < 0) return false;
  }
  return SysSeekFile(handle, offset, origin);
}

bool DiskFile::Seek(int64_t offset, SeekOrigin origin) {
  if (TrySeek(offset, origin)) return true;
  if (Reporting()) run->Errors().ReportSeekFailure(name);
  return false;
}

int64_t DiskFile::Tell() {
  int64_t pos = SysTellFile(handle);
  if (pos < 0 && Reporting()) run->Errors().ReportSeekFailure(name);
  return pos;
}

int64_t DiskFile::GetLength() {
  // The current position is restored after the end is read; the result is -1 when the position
  // cannot be read.
  int64_t pos = SysTellFile(handle);
  if (pos < 0) return -1;
  SysSeekFile(handle, 0, SeekEnd);
  int64_t end = SysTellFile(handle);
  SysSeekFile(handle, pos, SeekBegin);
  return end;
}

bool DiskFile::SetEndHere() { return SysSetEndOfFile(handle); }

void DiskFile::Reserve(int64_t size) { SysReserveFileSpace(handle, size); }

bool DiskFile::ApplyFileTimes(uint64_t modification, uint64_t creation, uint64_t lastAccess) {
  // Zero times are passed as null, which leaves those times unchanged.
  return SysSetFileTimes(handle, creation ? &creation : nullptr, lastAccess ? &lastAccess : nullptr,
                         modification ? &modification : nullptr);
}

bool DiskFile::ApplyTimesAndAttributes(uint64_t modification, uint64_t creation, uint64_t lastAccess,
                                       uint32_t attributes) {
  return handle != kInvalidHandle &&
         SysSetFileTimesAndAttributes(handle, creation ? &creation : nullptr, lastAccess ? &lastAccess : nullptr,
                                      modification ? &modification : nullptr, attributes);
}

bool DiskFile::IsStreamDevice() const { return SysIsStreamDevice(handle); }

bool DiskFile::CloseRegisteredFiles(RunContext& run) {
  bool ok = true;
  for (DiskFile*& slot : run.openFiles) {
    DiskFile* f = slot;
    if (!f) continue;
    // Reporting is turned off first so that failures during this loop report nothing; files
    // created here are removed instead of closed.
    f->reportErrors = false;
    f->closingAll = true;
    bool done = f->createdHere ? f->Remove() || !f->IsOpen() : f->Close();
    // The slot is freed when the close or removal worked or the handle is gone; otherwise the
    // overall result becomes false.
    if (done || !f->IsOpen())
      slot = nullptr;
    else
      ok = false;
    f->closingAll = false;
  }
  return ok;
}
