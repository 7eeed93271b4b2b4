#include <gtest/gtest.h>

#include <csetjmp>
#include <thread>

#include "base/error_state.h"
#include "support/capture_ui.h"

TEST(ErrorState, CombiningRule) {
  struct Case { std::vector<int> recorded; int expected; } cases[] = {
      {{3, 1}, 3},   {{1, 2}, 2},     {{9, 2}, 9},   {{3, 9}, 9},      {{1, 255}, 1},
      {{255, 1}, 255}, {{0}, 0},      {{2, 3}, 3},   {{5, 9, 3}, 3},   {{255, 2}, 255},
  };
  for (const Case& c : cases) {
    ErrorState s;
    for (int code : c.recorded) s.Record(code);
    EXPECT_EQ(s.Code(), c.expected);
  }
}

namespace {
int gExitCode = -1;
std::jmp_buf gJump;
void CatchExit(int code) {
  gExitCode = code;
  std::longjmp(gJump, 1);
}
}  // namespace

// Fail ends through the replaceable hook with the code passed, not the combined one, and the
// out-of-memory line is written even while a cancel is pending.
TEST(ErrorState, FailExitsWithRaisedCodeThroughHook) {
  CaptureUi ui;
  ErrorState::SetExitHook(CatchExit);
  ErrorState s;
  s.Record(ExitCreateFailed);
  if (setjmp(gJump) == 0) s.Fail(ExitUserCancel);
  EXPECT_EQ(gExitCode, 255);
  EXPECT_EQ(s.Code(), ExitCreateFailed);

  ::Run().cancelRequest = 1;
  if (setjmp(gJump) == 0) s.ReportOutOfMemory();
  EXPECT_EQ(gExitCode, ExitOutOfMemory);
  EXPECT_TRUE(ui.HasError("Not enough memory"));
  ui.errors.clear();
  // ShowError stays silent while a cancel is pending; a seek failure never shows a line.
  if (setjmp(gJump) == 0) s.ReportReadFailure("x");
  EXPECT_TRUE(ui.errors.empty());
  ::Run().cancelRequest = 0;
  if (setjmp(gJump) == 0) s.ReportSeekFailure("x");
  EXPECT_EQ(gExitCode, ExitFatal);
  EXPECT_TRUE(ui.errors.empty());
  ErrorState::SetExitHook(nullptr);
}

TEST(ErrorState, PollCancelWaits100MsThenBreaks) {
  CaptureUi ui;
  ErrorState::SetExitHook(CatchExit);
  ErrorState s;
  ::Run().cancelRequest = 1;
  gExitCode = -1;
  if (setjmp(gJump) == 0) {
    s.PollCancel();  // first call: starts the clock
    s.PollCancel();  // within 100 ms: returns at once
    EXPECT_EQ(gExitCode, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.PollCancel();
  }
  EXPECT_EQ(gExitCode, ExitUserCancel);
  EXPECT_EQ(s.Code(), ExitUserCancel);
  ErrorState::SetExitHook(nullptr);
}
