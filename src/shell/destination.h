// The destination folder as the start dialog shows it and as the folder browser changes it.
#pragma once
#include <cstddef>

// The folder the user picked in the browser, as the new destination. When the proposed
// destination ends in an application folder of the script's (for example "Games\App"), picking
// "D:\Tools" gives "D:\Tools\App", as installers do; a pick that already ends in that name, or a
// proposal without a script path, is taken as it is. out holds outSize bytes.
void JoinChosenFolder(const char* proposed, bool fromScript, const char* chosen, char* out, size_t outSize);
