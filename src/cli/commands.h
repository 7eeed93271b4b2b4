// The kiv commands; each returns the process exit code.
#pragma once

class RunContext;

// run: the process's one run (its top level, main, ends it after a stop).
int RunAddCommand(RunContext& run, int argc, char** argv);
int RunListCommand(RunContext& run, int argc, char** argv);
int RunExtractCommand(RunContext& run, int argc, char** argv, bool test);
int RunSfxCommand(RunContext& run, int argc, char** argv);
// Help text of kiv.
void PrintUsage();
