// The installation's one extraction run over the module's own archive.
#pragma once

class RunContext;

// Extracts everything the module holds with run's options (its password kept).
void ExtractAll(RunContext& run);
