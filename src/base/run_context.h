// One run of the engine (an extraction, a listing, a packing): its error record, its user
// interface and cancel flag, its options with the run's one password, and the files it has open.
// Everything below a run's top level gets the run through a reference, so that two runs can share
// a process (threads, tests) without seeing each other.
#pragma once
#include <cstddef>

#include "base/error_state.h"
#include "base/extract_options.h"
#include "base/extract_ui.h"
#include "base/messages.h"

class DiskFile;
struct SysWalkChain;

class RunContext {
 public:
  // ui: the run's user interface; none: a silent one that answers no to everything.
  explicit RunContext(ExtractUi* ui = nullptr);
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  ErrorState& Errors() { return errors; }
  const ErrorState& Errors() const { return errors; }
  RunState& State() { return state; }
  // The run's user interface. A stopped run winds down to its top level without a word: from
  // the stop on a silent stand-in shows and asks nothing.
  ExtractUi& Ui();
  // The interface itself, muted or not (the fatal end lets it finish).
  ExtractUi& InstalledUi() { return *ui; }
  void SetUi(ExtractUi* newUi);

  // What is extracted and how; its password is the run's only one (asked for once, used for
  // headers and data, wiped when the run's owner is done and by a fatal end).
  ExtractOptions options;

  // Where the run's texts come from (the module's string table, its translation).
  MessageSource messages;
  MessageText Text(int id) const { return messages.Text(id); }

  // The final step of a fatal end: ends the process with the code. Replaceable so that tests can
  // observe the end; a hook that returns is followed by the process exit anyway.
  using ExitHook = void (*)(int code);
  void SetExitHook(ExitHook hook);
  ExitHook exitHook;

  // The files the run has open (the archive layer's DiskFile registers them), so that a fatal end
  // can close them and remove unfinished outputs.
  static constexpr int kOpenFiles = 256;
  DiskFile* openFiles[kOpenFiles] = {};
  // Set by the archive layer when it registers a file: closes every registered file.
  bool (*closeOpenFiles)(RunContext& run) = nullptr;

  // The folders the run's output walks keep held for the next one (sys/walk.h); made at the
  // first walk, null when there was no memory for it (the walks then hold nothing).
  SysWalkChain* Walks();
  // Lets the held folders go (the end of an extraction: the setup program may move them).
  void ReleaseWalks();

 private:
  SysWalkChain* walks = nullptr;
  ErrorState errors;
  RunState state;
  SilentUi silent;
  ExtractUi* ui;
};

// Installs a user interface in a run for a scope (a command's console, a test's recorder).
class UiInstalled {
 public:
  UiInstalled(RunContext& owner, ExtractUi* ui) : run(owner) { run.SetUi(ui); }
  ~UiInstalled() { run.SetUi(nullptr); }
  UiInstalled(const UiInstalled&) = delete;
  UiInstalled& operator=(const UiInstalled&) = delete;

 private:
  RunContext& run;
};

// The process's end after an allocation too small to deserve a way back failed (and the
// allocator's new-handler): the out-of-memory line in every live run, their fatal end, exit
// code 8. The runs alive in the process are known for this purpose only.
[[noreturn]] void EndOutOfMemory();
