// The archive reader's block walk over arbitrary bytes: marker search, every block type, names,
// extended times, comments and service data. Must never read outside its buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "base/run_context.h"

namespace {
void NoExit(int) { abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char name[] = "/tmp/fuzz_archive_reader.XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    return std::string(name);
  }();
  RunContext run;
  run.SetExitHook(NoExit);  // a fatal end would be a finding
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  char password[128] = "pw";
  ArchiveReader reader(run, password);
  if (!reader.Open(path.c_str())) return 0;
  ByteBuffer comment;
  reader.ReadComment(&comment);
  for (int blocks = 0; blocks < 1000 && reader.IsOpen(); blocks++) {
    if (reader.ReadBlock() == 0) break;
    if (reader.CurrentType() == BlockService) {
      ByteBuffer serviceData;
      if (reader.ServiceHeader().unpackedSize < (1u << 20)) reader.LoadServiceData(&serviceData, nullptr);
    }
    reader.SkipBlock();
  }
  return 0;
}
