#include <gtest/gtest.h>

#include <csetjmp>
#include <thread>

#include "base/error_state.h"
#include "base/run_context.h"
#include "crypt/cipher.h"
#include "crypt/derived_key_cache.h"
#include "sys/secure_wipe.h"
#include "support/capture_ui.h"

TEST(ErrorState, CombiningRule) {
  struct Case { std::vector<int> recorded; int expected; } cases[] = {
      {{3, 1}, 3},   {{1, 2}, 2},     {{9, 2}, 9},   {{3, 9}, 9},      {{1, 255}, 1},
      {{255, 1}, 255}, {{0}, 0},      {{2, 3}, 3},   {{5, 9, 3}, 3},   {{255, 2}, 255},
  };
  for (const Case& c : cases) {
    RunContext run;
    ErrorState& s = run.Errors();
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
  ui.context.SetExitHook(CatchExit);
  ErrorState& s = ui.context.Errors();
  s.Record(ExitCreateFailed);
  if (setjmp(gJump) == 0) s.Fail(ExitUserCancel);
  EXPECT_EQ(gExitCode, 255);
  EXPECT_EQ(s.Code(), ExitCreateFailed);

  ui.context.State().cancelRequest = 1;
  if (setjmp(gJump) == 0) s.ReportOutOfMemory();
  EXPECT_EQ(gExitCode, ExitOutOfMemory);
  EXPECT_TRUE(ui.HasError("Not enough memory"));
}

// Read, write, close and seek failures are reported where they happen and stop the run: the
// process goes on until the run's top level ends it with the first stop's code, which may
// differ from the combined one. A seek failure never shows a line; nothing shows while a
// cancel is pending.
TEST(ErrorState, FailuresStopTheRunAndTheTopLevelEndsIt) {
  struct Case {
    const char* what;
    void (ErrorState::*report)(const char*);
    int code;
    bool shown;
    bool cancelPending;
  } cases[] = {
      {"read", &ErrorState::ReportReadFailure, ExitFatal, true, false},
      {"read while cancelling", &ErrorState::ReportReadFailure, ExitFatal, false, true},
      {"write", &ErrorState::ReportWriteFailure, ExitWriteFailed, true, false},
      {"close", &ErrorState::ReportCloseFailure, ExitFatal, true, false},
      {"seek", &ErrorState::ReportSeekFailure, ExitFatal, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureUi ui;
    ui.context.SetExitHook(CatchExit);
    ui.context.State().cancelRequest = c.cancelPending ? 1 : 0;
    ErrorState& s = ui.context.Errors();
    s.Record(ExitBadChecksum);
    (s.*c.report)("x");
    EXPECT_TRUE(s.Stopped());
    EXPECT_EQ(ui.errors.empty(), !c.shown);
    s.Stop(ExitUserCancel);  // what follows a stop does not change its code
    EXPECT_EQ(s.StopCode(), c.code);
    gExitCode = -1;
    if (setjmp(gJump) == 0) s.EndIfStopped();
    EXPECT_EQ(gExitCode, c.code);
  }
  RunContext run;
  run.SetExitHook(CatchExit);
  gExitCode = -1;
  run.Errors().EndIfStopped();  // not stopped: returns
  EXPECT_EQ(gExitCode, -1);
}

// While the run winds down after a stop, the user interface hears nothing more: lines are not
// shown and questions are not asked (the silent stand-in answers them).
TEST(ErrorState, AStoppedRunIsMute) {
  CaptureUi ui;
  RunContext& run = ui.context;
  run.Errors().ReportWriteFailure("out.bin");
  ASSERT_EQ(ui.errors.size(), 1u);
  run.Ui().ShowError("a.kiv", "CRC failed in %s", "out.bin");
  char password[128] = "x";
  EXPECT_FALSE(run.Ui().AskPassword(PasswordForData, "a.txt", password));
  EXPECT_FALSE(run.Ui().ShowFileLine("b.txt", false));
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.passwordPrompts, 0);
  run.Errors().Reset();
  EXPECT_EQ(&run.Ui(), static_cast<ExtractUi*>(&ui));
}

// The fatal end skips destructors, so it wipes the registered password buffers and the derived
// keys itself.
TEST(ErrorState, FailWipesPasswordsAndDerivedKeys) {
  CaptureUi ui;
  ui.context.SetExitHook(CatchExit);
  char password[128] = "hunter2";
  ASSERT_TRUE(RegisterSecret(password, sizeof(password)));
  static const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CipherContext cipher;
  cipher.PrepareKey(password, kSalt, true, false);
  size_t size = 0;
  const uint8_t* cache = static_cast<const uint8_t*>(DerivedKeyCache::Memory(&size));
  auto cacheIsEmpty = [&] {
    for (size_t i = 0; i < size; i++)
      if (cache[i]) return false;
    return true;
  };
  EXPECT_FALSE(cacheIsEmpty());
  ErrorState& s = ui.context.Errors();
  if (setjmp(gJump) == 0) s.Fail(ExitFatal);
  EXPECT_EQ(gExitCode, ExitFatal);
  EXPECT_EQ(password[0], 0);
  EXPECT_TRUE(cacheIsEmpty());
  UnregisterSecret(password);
}

TEST(ErrorState, PollCancelWaits100MsThenStops) {
  CaptureUi ui;
  ErrorState& s = ui.context.Errors();
  ui.context.State().cancelRequest = 1;
  EXPECT_TRUE(s.PollCancel());  // first call: starts the clock
  EXPECT_TRUE(s.PollCancel());  // within 100 ms: returns at once
  EXPECT_FALSE(s.Stopped());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(s.PollCancel());
  EXPECT_TRUE(s.Stopped());
  EXPECT_EQ(s.StopCode(), ExitUserCancel);
  EXPECT_EQ(s.Code(), ExitUserCancel);
  EXPECT_FALSE(s.PollCancel());
}

// The poll hands the window its messages again and again while a long extraction runs, but not
// on every read: a million polls over a quarter of a second pump a handful of times.
TEST(ErrorState, PollCancelPumpsMessagesThrottledAndRearmed) {
  struct PumpCounter : CaptureUi {
    int pumps = 0;
    void PumpMessages() override { pumps++; }
  } ui;
  ErrorState& s = ui.context.Errors();
  auto start = std::chrono::steady_clock::now();
  long polls = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)) {
    s.PollCancel();
    polls++;
  }
  EXPECT_GE(ui.pumps, 2);  // re-armed after the first pump
  EXPECT_LE(ui.pumps, 400 / int(ErrorState::kPumpIntervalMs) + 2);
  EXPECT_GT(polls, 100 * ui.pumps);
}

