/* Control ids of the module's dialogs, shared by the resource script (sfx.rc) and the dialog
   code. Plain preprocessor constants, because the resource compiler reads this file too.
   IDOK (1) and IDCANCEL (2) are the system's own. */
#pragma once

/* STARTDLG */
#define IDC_START_FOLDER 101
#define IDC_START_BROWSE 102
#define IDC_START_LOG 103
#define IDC_START_PROGRESS 104
#define IDC_START_BITMAP 105

/* LICENSEDLG */
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_BITMAP 102

/* GETPASSWORD1 */
#define IDC_PASSWORD_EDIT 101
#define IDC_PASSWORD_FILE 102

/* ASKNEXTVOL */
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102

/* REPLACEFILEDLG */
#define IDC_REPLACE_NAME 101
#define IDC_REPLACE_OLD_ICON 102
#define IDC_REPLACE_NEW_ICON 103
#define IDC_REPLACE_OLD_SIZE 104
#define IDC_REPLACE_NEW_SIZE 105
#define IDC_REPLACE_OLD_TIME 106
#define IDC_REPLACE_NEW_TIME 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113

/* RENAMEDLG */
#define IDC_RENAME_OLD 101
#define IDC_RENAME_NEW 102

/* Icon and bitmap */
#define IDI_MODULE 100
#define IDB_DIALOG 101
