// A user interface for tests: records every line and answers prompts from a script. It comes
// with the run it serves (context), which the engine calls under test are given.
#pragma once
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/run_context.h"

class CaptureUi : public ExtractUi {
 public:
  CaptureUi() { context.SetUi(this); }

  // Every call is counted. With no password queued it writes an empty one, sets cancelRequest and
  // returns false; a queued empty string also returns false, but without cancelling.
  bool AskPassword(int, const char*, char* password128) override {
    passwordPrompts++;
    if (passwords.empty()) {
      password128[0] = 0;
      Run().cancelRequest = 1;
      return false;
    }
    snprintf(password128, 128, "%s", passwords.front().c_str());
    passwords.pop_front();
    return password128[0] != 0;
  }
  // The name is recorded before any answer. With nothing queued, 0 is returned and the name is
  // left as it was.
  int AskNextVolume(char* name) override {
    volumePrompts.push_back(name);
    if (volumeAnswers.empty()) return 0;
    snprintf(name, 1024, "%s", volumeAnswers.front().c_str());
    volumeAnswers.pop_front();
    return 1;
  }
  // Only the first character is the answer. For example, "Rnew.txt" answers 'R' and writes
  // "new.txt" into name, while "C" also requests a cancel.
  void AskReplace(char* answer, char* name, uint32_t, uint32_t) override {
    replacePrompts.push_back(name);
    std::string a = replaceAnswers.empty() ? "N" : replaceAnswers.front();
    if (!replaceAnswers.empty()) replaceAnswers.pop_front();
    *answer = a[0];
    if (a[0] == 'C') Run().cancelRequest = 1;
    if (a[0] == 'R') snprintf(name, 1024, "%s", a.c_str() + 1);
  }
  // Returns false once a cancel has been requested, for example after a "C" replace answer.
  bool ShowFileLine(const char* name, bool passedOver) override {
    fileLines.push_back(std::string(passedOver ? "Skipping " : "Extracting ") + name);
    return Run().cancelRequest == 0;
  }
  void ShowMessage(const char* text) override { messages.push_back(text); }
  void ShowProgress(int64_t, int64_t) override {}
  bool AskRetry(const char*) override { return retryAnswer; }

  bool HasError(const std::string& text) const {
    for (const std::string& e : errors)
      if (e == text) return true;
    return false;
  }
  std::string AllErrors() const {
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    return all;
  }

  RunContext context;
  std::vector<std::string> errors, fileLines, messages, replacePrompts, volumePrompts;
  std::deque<std::string> passwords, replaceAnswers, volumeAnswers;
  int passwordPrompts = 0;
  bool retryAnswer = false;

 protected:
  // Errors reach the vector only here, and HasError compares whole lines.
  void WriteErrorLine(const char* text) override { errors.push_back(text); }
};
