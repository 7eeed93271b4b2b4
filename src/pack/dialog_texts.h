// The texts of the module's dialogs, as its resources hold them: what a translator translates.
#pragma once

struct DialogText {
  const char* dialog;  // resource name, the scope of the translation key
  const char* text;    // the window text of the dialog or of one of its controls
};

// All dialog titles and control texts of the module, in resource order.
const DialogText* ModuleDialogTexts(int* count);
// The names of the module's dialogs.
const char* const* ModuleDialogNames(int* count);
