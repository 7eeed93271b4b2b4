// E8/E8E9 and Delta written as ordinary filter-machine programs. They compute exactly what the
// built-in transforms compute, but are not recognised as standard filters, so the decoder
// interprets them: they exercise the interpreter on real work and serve as assembler examples.
#pragma once
#include <cstdint>
#include <vector>

bool AssembleE8Program(bool e9, std::vector<uint8_t>* code);
bool AssembleDeltaProgram(std::vector<uint8_t>* code);
