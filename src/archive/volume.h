// Names of the volumes of a split archive and the switch from one volume to the next.
#pragma once
#include <cstddef>

// Advances a volume name in place (the buffer must have room for one more character).
// oldScheme: the extension numbering (.kiv, .k00, .k01 ...); otherwise the number before the
// extension (name.part1.kiv, name.part2.kiv ...).
void AdvanceVolumeName(char* name, bool oldScheme);
// Index of the last digit of the volume number.
size_t FindVolumeNumberEnd(const char* name);
