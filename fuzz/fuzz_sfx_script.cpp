// The installer script and command line from arbitrary bytes: every phase runs over the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shell/command_line.cpp"
#include "shell/script.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = 0;
  static SfxScript s;
  ScriptHost host;  // expands %NAME% and does nothing else
  s.Reset();
  s.commentText = text;
  s.commentLength = int(size);
  for (int phase = 0; phase <= PhaseEarly; phase++) RunScript(s, host, nullptr, phase);
  char param[kScriptLineSize];
  const char* p = text;
  for (int i = 0; i < 8 && p; i++) p = SplitParameter(p, param);
  char tail[1024];
  ParseCommandLine(text, tail);
  s.Reset();
  return 0;
}
