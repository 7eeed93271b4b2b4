/*
 * Draws kiv a's packing line on stderr and formats the byte counts for it. Start decides once
 * whether the meter is on. Add always counts bytes, draws at once the first time, and then redraws
 * at most every 250 ms. Clear erases the line so other output starts at column zero.
 */
#include "cli/pack_meter.h"

#include "cli/terminal.h"
#include "sys/tick.h"

namespace {
constexpr uint32_t kRedrawMs = 250;
}

void FormatBytes(uint64_t bytes, char* text, size_t size) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes);
  int unit = 0;
  // Divides by 1024 up to TiB; for example, 1310720 bytes becomes 1.25 MiB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    unit++;
  }
  if (unit == 0) snprintf(text, size, "%llu B", (unsigned long long)bytes);
  else snprintf(text, size, "%.*f %s", value < 10 ? 2 : value < 100 ? 1 : 0, value, units[unit]);
}

void PackMeter::Start(uint64_t totalBytes, bool enabled) {
  on = enabled && IsTerminal(2);
  total = totalBytes;
  done = 0;
  started = lastDrawn = TickCount();
}

void PackMeter::Add(uint64_t count) {
  done += count;
  if (!on) return;
  uint32_t now = TickCount();
  // Because the tick values are unsigned, the difference stays right across a wraparound.
  if (shown && now - lastDrawn < kRedrawMs) return;
  Draw(now);
}

void PackMeter::Draw(uint32_t now) {
  lastDrawn = now;
  uint32_t elapsed = now - started;
  char doneText[32], totalText[32], rateText[48] = "", leftText[48] = "";
  FormatBytes(done, doneText, sizeof(doneText));
  FormatBytes(total, totalText, sizeof(totalText));
  // A total of 0 shows 100%.
  int percent = total ? int(done * 100 / total) : 100;
  if (percent > 100) percent = 100;
  // Rate and time left wait for 500 ms and some bytes done, so the division below never divides by
  // a zero rate.
  if (elapsed >= 500 && done > 0) {
    double rate = double(done) * 1000.0 / elapsed;
    char r[32];
    FormatBytes(uint64_t(rate), r, sizeof(r));
    snprintf(rateText, sizeof(rateText), "  %s/s", r);
    if (total > done) {
      // For example, 300 MiB left at 10 MiB/s gives 30 seconds, shown as "0:30 left".
      uint64_t seconds = uint64_t(double(total - done) / rate);
      if (seconds >= 3600)
        snprintf(leftText, sizeof(leftText), "  %llu:%02u:%02u left", (unsigned long long)(seconds / 3600),
                 unsigned(seconds / 60 % 60), unsigned(seconds % 60));
      else
        snprintf(leftText, sizeof(leftText), "  %u:%02u left", unsigned(seconds / 60), unsigned(seconds % 60));
    }
  }
  fprintf(stderr, "\r%3d%%  %s / %s%s%s\x1b[K", percent, doneText, totalText, rateText, leftText);
  fflush(stderr);
  shown = true;
}

void PackMeter::Clear() {
  if (!shown) return;
  fputs("\r\x1b[K", stderr);
  fflush(stderr);
  shown = false;
}
