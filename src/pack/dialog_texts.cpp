/*
 * A fixed table of the module's dialog titles and control texts, each paired with the resource
 * name of its dialog, plus the list of dialog names. The accessors hand out the static arrays
 * together with their element counts.
 */
#include "pack/dialog_texts.h"

namespace {

// Kept in step with src/resources/sfx.rc (a test compares them).
const DialogText kTexts[] = {
    {"STARTDLG", "Zolvex self-extracting archive"},
    {"STARTDLG", "&Destination folder"},
    {"STARTDLG", "Bro&wse..."},
    {"STARTDLG", "Installation progress"},
    {"STARTDLG", "Install"},
    {"STARTDLG", "Cancel"},
    {"LICENSEDLG", "License"},
    {"LICENSEDLG", "Accept"},
    {"LICENSEDLG", "Decline"},
    {"GETPASSWORD1", "Enter password"},
    {"GETPASSWORD1", "&Enter password for the encrypted file:"},
    {"GETPASSWORD1", "OK"},
    {"GETPASSWORD1", "Cancel"},
    {"ASKNEXTVOL", "Next volume is required"},
    {"ASKNEXTVOL", "You need to have the following volume to continue extraction:"},
    {"ASKNEXTVOL", "&Browse..."},
    {"ASKNEXTVOL",
     "Insert a disk with this volume and press \"OK\" to try again or press \"Cancel\" to break extraction"},
    {"ASKNEXTVOL", "OK"},
    {"ASKNEXTVOL", "Cancel"},
    {"REPLACEFILEDLG", "Confirm file replace"},
    {"REPLACEFILEDLG", "The following file already exists"},
    {"REPLACEFILEDLG", "Would you like to replace the existing file"},
    {"REPLACEFILEDLG", "with this one ?"},
    {"REPLACEFILEDLG", "&Yes"},
    {"REPLACEFILEDLG", "Yes to &All"},
    {"REPLACEFILEDLG", "&Rename"},
    {"REPLACEFILEDLG", "&No"},
    {"REPLACEFILEDLG", "No to A&ll"},
    {"REPLACEFILEDLG", "&Cancel"},
    {"RENAMEDLG", "Rename"},
    {"RENAMEDLG", "Rename file"},
    {"RENAMEDLG", "to"},
    {"RENAMEDLG", "OK"},
    {"RENAMEDLG", "Cancel"},
};

// Listed in the order the dialogs first appear in kTexts. The translation template walks the
// dialogs by this list, so a dialog left out here has no texts in the template.
const char* const kNames[] = {"STARTDLG", "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG"};

}  // namespace

// The count comes from sizeof, and the array is static, so the pointer stays valid for the life of
// the program.
const DialogText* ModuleDialogTexts(int* count) {
  *count = int(sizeof(kTexts) / sizeof(kTexts[0]));
  return kTexts;
}

const char* const* ModuleDialogNames(int* count) {
  *count = int(sizeof(kNames) / sizeof(kNames[0]));
  return kNames;
}
