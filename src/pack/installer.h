// Installer assembly: the module, an optional translation block, then the archive (written by the
// archive writer after the prefix this builds).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The marker that opens a translation block ("***messages**" and the rest of its line).
std::string TranslationBlockMarker();

// Builds the bytes in front of an installer's archive: the module, then the translation block
// (when translation is not empty) ending in a NUL byte. A block that does not begin with the
// marker gets a marker line in front. False, with a reason in *error, when the module is not a
// Windows program, holds an archive marker, or the block is too large or lies too far into the file
// for the module to find it.
bool BuildInstallerPrefix(const std::vector<uint8_t>& module, const std::vector<uint8_t>& translation,
                          std::vector<uint8_t>* prefix, std::string* error);

// A translation block listing every text of the module (messages and dialog texts) with its
// key, ready for a translator to edit.
std::string TranslationTemplate();
// The entries of a translation block that the module would not use because their placeholders
// differ from the text they translate ("%s" twice for one, "%n", "%x" for "%s"...): one line
// per entry, naming its key, the text and the translation.
std::vector<std::string> TranslationPlaceholderProblems(const std::vector<uint8_t>& block);
