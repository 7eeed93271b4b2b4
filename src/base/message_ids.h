/* Message ids: the module's string table (src/resources/sfx.rc) and the built-in table
   (base/messages.cpp) both use these names, and so does every call for a text. Plain
   preprocessor constants, because the resource compiler reads this file too.
   Ids named MSG_SILENT_... have no text on purpose: their error lines are counted but show
   nothing (ExtractUi::ShowError writes no line for an empty format). */
#pragma once

#define MSG_SELECT_FOLDER 100
#define MSG_EXTRACTING 101
#define MSG_SKIPPING 102
#define MSG_UNEXPECTED_END 103
#define MSG_FILE_HEADER_CORRUPT 104
#define MSG_COMMENT_HEADER_CORRUPT 105
#define MSG_COMMENT_CORRUPT 106
#define MSG_OUT_OF_MEMORY 107
#define MSG_UNKNOWN_METHOD 108
#define MSG_CANNOT_OPEN 109
#define MSG_CANNOT_CREATE 110
#define MSG_CANNOT_CREATE_FOLDER 111
#define MSG_ENCRYPTED_CRC_FAILED 112
#define MSG_CRC_FAILED 113
#define MSG_PACKED_CRC_FAILED 114
#define MSG_WRONG_PASSWORD 115
#define MSG_WRITE_ERROR 116
#define MSG_READ_ERROR 117
#define MSG_CLOSE_ERROR 118
#define MSG_VOLUME_ABSENT 119
#define MSG_UNKNOWN_FORMAT 120
#define MSG_EXTRACTING_FROM 121
#define MSG_NEXT_VOLUME 123
#define MSG_ARCHIVE_HEADER_CORRUPT 124
#define MSG_CLOSE 125
#define MSG_ERROR 126
#define MSG_ERRORS_ENCOUNTERED 127
#define MSG_BYTES 128
#define MSG_MODIFIED_ON 129
#define MSG_FOLDER_NOT_ACCESSIBLE 130
#define MSG_FILES_NOT_CREATED 131
#define MSG_FILES_CORRUPT 132
#define MSG_ALL_FILES 133
#define MSG_INSTALL_CANCELLED 134
#define MSG_INSTALL_STOPPED 135
#define MSG_INSTALLER_DAMAGED 136
#define MSG_PASSWORD_MAY_BE_WRONG 137
#define MSG_INVALID_STREAM_NAME 140
/* The start dialog's default introduction, six pieces joined in order. */
#define MSG_INTRO_1 150
#define MSG_INTRO_2 151
#define MSG_INTRO_3 152
#define MSG_INTRO_4 153
#define MSG_INTRO_5 154
#define MSG_INTRO_6 155

/* Without text. */
#define MSG_SILENT_SEEK_FAILED 516
#define MSG_SILENT_NOTHING_EXTRACTED 835
#define MSG_SILENT_STREAM_DEVICE 1030
#define MSG_SILENT_INVALID_NAME 1110
