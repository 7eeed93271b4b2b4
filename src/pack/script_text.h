// Texts that go into an installer's script: the Windows code page the module reads them in, line
// ends, and text files made into script text blocks.
#pragma once
#include <string>
#include <vector>

// True when every byte is 7-bit ASCII.
bool IsAsciiText(const std::string& text);
// True when the text is well-formed UTF-8 (ASCII included).
bool IsUtf8Text(const std::string& text);
// The Windows code pages the converter knows (1250 to 1258).
bool IsKnownCodePage(int codePage);
// Converts UTF-8 text (a leading byte order mark is dropped) to the Windows code page. False when
// a character has no form in that code page or the text is no UTF-8; *problem then tells which.
bool Utf8ToCodePage(const std::string& text, int codePage, std::string* out, std::string* problem);
// Every line end (CR LF, LF, lone CR) becomes CR LF.
std::string ToCrLf(const std::string& text);

// Lines of a file for a script text block ("{" ... "}"): CR LF line ends, trailing blanks and a
// last empty line dropped. A text line that the module would also read as a command, or that
// would end or open the block ("}" or "{" at its start), gets one blank in front so that it stays
// text; the numbers of those lines (1-based) go to *guarded.
std::string TextBlockFromFile(const std::string& text, std::vector<int>* guarded);
