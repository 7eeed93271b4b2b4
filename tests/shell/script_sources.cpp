// The script parser lives with the module, which only the Windows build makes; its portable
// source is compiled into the native tests here.
#include "shell/script.cpp"
#include "shell/command_line.cpp"
#include "shell/setup_actions.cpp"
#include "shell/destination.cpp"
