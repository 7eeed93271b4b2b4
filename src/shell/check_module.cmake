# Prints the module's size and fails when its bytes hold the archive marker: an installer's marker
# search must find only the appended archive.
file(SIZE "${MODULE}" size)
math(EXPR kb "(${size} + 1023) / 1024")
message(STATUS "zolvexsfx: ${size} bytes (${kb} KB) stripped; goal 160 KB")
file(READ "${MODULE}" hex HEX)
string(REGEX REPLACE "(..)" " \\1" spaced "${hex}")
string(FIND "${spaced}" " 4b 69 76 21 1a 07 00" at)
if(NOT at EQUAL -1)
  math(EXPR offset "${at} / 3")
  message(FATAL_ERROR "zolvexsfx holds the archive marker at byte offset ${offset}")
endif()
