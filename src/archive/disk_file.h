// A file handle with the engine's policy for names, errors and clean-up: files created here and
// not closed are deleted when the object dies or the run is aborted; every open file is registered
// with its run so that a fatal end can close them all; write errors offer a retry; read, seek and
// close errors end the run. A file without a run reports nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sys/codepage.h"
#include "sys/file.h"

class RunContext;
struct SysWalk;
struct TimeRecord;

class DiskFile {
 public:
  static constexpr size_t kNameSize = 1024;

  explicit DiskFile(RunContext* run);
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool Open(const char* fileName, const WChar* wideFileName = nullptr, bool forWrite = false,
            bool shared = false);
  bool OpenOrReport(const char* fileName, const WChar* wideFileName = nullptr);
  bool Create(const char* fileName, const WChar* wideFileName = nullptr);
  bool CreateOrReport(const char* fileName, const WChar* wideFileName = nullptr);
  // Creates a new file, failing when anything exists under the name (no truncation, no links).
  bool CreateNew(const char* fileName, const WChar* wideFileName = nullptr);
  // Creates a new file as the leaf of walk (sys/walk.h), which the file then owns: removing the
  // file and setting its attributes go through the walk, never through a link. The names are
  // the ones shown in messages. On failure the walk is closed.
  // unixMode: where files have Unix modes, what the file is made with (less the umask).
  bool CreateNewBelow(SysWalk* walk, const char* fileName, const WChar* wideFileName = nullptr,
                      uint32_t unixMode = 0666);
  // Sets the Unix mode of the open file (nothing where there are none).
  bool SetUnixMode(uint32_t mode);
  // Sets the attributes of the file (after Close too), through its walk when it has one.
  bool SetAttributes(uint32_t attributes);
  bool Close();
  // Writes the file's data through to the disk (false on failure).
  bool Flush();
  bool Remove();
  // Writes go to the process's standard output (named "-"); Detach lets go of it unclosed.
  void UseStandardOutput();
  void Detach();
  // With reportErrors a failure is reported and stops the run; once the run is stopped, reads
  // and writes of such files fail at once (the run only winds down).
  int Read(void* buffer, size_t count);
  int ReadOnce(void* buffer, size_t count);
  uint8_t ReadOneByte();
  bool Write(const void* data, size_t count);
  bool Seek(int64_t offset, SeekOrigin origin);
  bool TrySeek(int64_t offset, SeekOrigin origin);
  int64_t Tell();
  int64_t GetLength();
  bool SetEndHere();
  // Asks the system for room for size bytes without changing the file's visible size, so that
  // an interrupted write never leaves a file that claims bytes it does not hold.
  void Reserve(int64_t size);
  // Times as 100 ns units since 1601 (0 = leave alone).
  bool ApplyFileTimes(uint64_t modification, uint64_t creation, uint64_t lastAccess);
  // The times as above and the attributes in one request on the open file; false when that was
  // refused (then set them the separate ways).
  bool ApplyTimesAndAttributes(uint64_t modification, uint64_t creation, uint64_t lastAccess,
                               uint32_t attributes);
  bool IsStreamDevice() const;
  bool IsOpen() const { return handle != kInvalidHandle; }

  // Closes every file registered with run (removing the ones created and not finished).
  static bool CloseRegisteredFiles(RunContext& run);
  // Number of files registered with run (tests).
  static int RegisteredCount(RunContext& run);
  RunContext* Run() const { return run; }

  const char* Name() const { return name; }
  SysHandle Handle() const { return handle; }
  uint32_t CloseCalls() const { return closeCalls; }

  bool reportErrors = true;

 protected:
  RunContext* run;
  SysHandle handle = kInvalidHandle;
  bool createdHere = false;
  char name[kNameSize] = {};
  WChar wideName[kNameSize] = {};
  uint32_t closeCalls = 0;
  SysWalk* walk = nullptr;

 private:
  bool closingAll = false;  // CloseRegisteredFiles is closing it: a failed close keeps its slot
  bool Reporting() const { return run && reportErrors; }
  void DropWalk();
  void TakeNames(const char* fileName, const WChar* wideFileName);
  void Register();
  void Unregister();
};
