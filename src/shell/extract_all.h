// The installation's one extraction run over the module's own archive.
#pragma once

void ExtractAll();
