// Ctrl+C (and the end signals) while kiv packs: the first one asks the run to stop, so that it
// removes what it wrote and ends with code 255; a second one ends the process at once.
#pragma once

void CatchCancel();
bool CancelAsked();
