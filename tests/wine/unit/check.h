// A small test harness for the Win32 unit tests that run under Wine (GoogleTest is not built for
// Windows here): TEST_CASE(name) { CHECK(...); CHECK_EQ(a, b); } and RunAllTests() in main.
#pragma once
#include <cstdio>
#include <cstring>

namespace check {

// One registered test: its name, its body, and the link to the case registered after it.
struct Case {
  const char* name;
  void (*run)();
  Case* next;
};
// The list head lives in a function-local static, so registrars running during static
// initialisation always find it ready.
inline Case*& Cases() {
  static Case* first = nullptr;
  return first;
}
// Walks to the null link at the tail, so cases run in the order they were registered.
inline Case** LastLink() {
  Case** link = &Cases();
  while (*link) link = &(*link)->next;
  return link;
}
// Holds the list node itself, so it must live as long as the list; TEST_CASE makes it a static
// object.
struct Registrar {
  Case entry;
  Registrar(const char* name, void (*run)()) : entry{name, run, nullptr} { *LastLink() = &entry; }
};
// Failed checks across all cases; never reset between cases.
inline int& Failures() {
  static int failures = 0;
  return failures;
}
inline void Fail(const char* file, int line, const char* what) {
  printf("  FAIL %s:%d: %s\n", file, line, what);
  fflush(stdout);
  Failures()++;
}
// A case counts as failed when the failure total rose while it ran; returns 1 if any case failed,
// else 0.
inline int RunAllTests() {
  int failedCases = 0;
  for (Case* c = Cases(); c; c = c->next) {
    int before = Failures();
    printf("[ RUN  ] %s\n", c->name);
    fflush(stdout);
    c->run();
    bool ok = Failures() == before;
    if (!ok) failedCases++;
    printf("[ %s ] %s\n", ok ? " OK " : "FAIL", c->name);
    fflush(stdout);
  }
  printf("%d case(s) failed, %d check(s) failed\n", failedCases, Failures());
  return failedCases ? 1 : 0;
}

}  // namespace check

// Declares the function, registers it under its own name, then the braces after the macro become
// its body.
#define TEST_CASE(name)                                          \
  static void name();                                            \
  static check::Registrar name##Registrar(#name, name);          \
  static void name()
#define CHECK(cond) ((cond) ? (void)0 : check::Fail(__FILE__, __LINE__, #cond))
// Each side is evaluated once, and both are printed as long long, so operands must convert to it.
#define CHECK_EQ(a, b)                                                                              \
  do {                                                                                              \
    auto checkA_ = (a);                                                                             \
    auto checkB_ = (b);                                                                             \
    if (!(checkA_ == checkB_)) {                                                                    \
      char checkText_[160];                                                                         \
      snprintf(checkText_, sizeof(checkText_), "%s == %s (%lld vs %lld)", #a, #b,                   \
               (long long)checkA_, (long long)checkB_);                                             \
      check::Fail(__FILE__, __LINE__, checkText_);                                                  \
    }                                                                                               \
  } while (0)
// Needs std::string, which this header does not include; the caller must include <string>.
#define CHECK_STR(a, b)                                                                             \
  do {                                                                                              \
    std::string checkA_ = (a);                                                                      \
    std::string checkB_ = (b);                                                                      \
    if (checkA_ != checkB_) {                                                                       \
      check::Fail(__FILE__, __LINE__, #a " == " #b);                                                \
      printf("    got:      [%s]\n    expected: [%s]\n", checkA_.c_str(), checkB_.c_str());         \
    }                                                                                               \
  } while (0)
