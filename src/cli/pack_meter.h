// The packing meter of kiv a: one line on standard error, redrawn at most four times a second,
// with the bytes done and in all, the rate and the time left. Shown only on a terminal.
#pragma once
#include <cstdint>
#include <cstdio>

class PackMeter {
 public:
  // enabled: not quiet; the meter still stays off when standard error is not a terminal.
  void Start(uint64_t totalBytes, bool enabled);
  void Add(uint64_t count);
  // Removes the line (before other output, and at the end).
  void Clear();

 private:
  void Draw(uint32_t now);
  bool on = false;
  bool shown = false;
  uint64_t total = 0;
  uint64_t done = 0;
  uint32_t started = 0;
  uint32_t lastDrawn = 0;
};

// "1.25 GiB", "512 KiB", "37 B".
void FormatBytes(uint64_t bytes, char* text, size_t size);
