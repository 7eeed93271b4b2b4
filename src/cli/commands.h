// The kiv commands; each returns the process exit code.
#pragma once

int RunAddCommand(int argc, char** argv);
int RunListCommand(int argc, char** argv);
int RunExtractCommand(int argc, char** argv, bool test);
int RunSfxCommand(int argc, char** argv);
// Help text of kiv.
void PrintUsage();
