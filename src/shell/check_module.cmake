# Checks the linked module: prints its size and fails when it is larger than LIMIT bytes (when
# given: the shipped 32-bit module) or when its bytes hold the archive marker (an installer's
# marker search must find only the appended archive).
file(SIZE "${MODULE}" size)
math(EXPR kb "(${size} + 1023) / 1024")
if(DEFINED LIMIT)
  math(EXPR limit_kb "${LIMIT} / 1024")
  message(STATUS "zolvexsfx: ${size} bytes (${kb} KB) stripped; limit ${LIMIT} bytes (${limit_kb} KB)")
  if(size GREATER LIMIT)
    file(REMOVE "${MODULE}")
    message(FATAL_ERROR "zolvexsfx is ${size} bytes, over its limit of ${LIMIT} bytes (${limit_kb} KB); "
                        "see the size notes in src/shell/CMakeLists.txt")
  endif()
else()
  message(STATUS "zolvexsfx: ${size} bytes (${kb} KB) stripped")
endif()
file(READ "${MODULE}" hex HEX)
string(REGEX REPLACE "(..)" " \\1" spaced "${hex}")
string(FIND "${spaced}" " 4b 69 76 21 1a 07 00" at)
if(NOT at EQUAL -1)
  math(EXPR offset "${at} / 3")
  file(REMOVE "${MODULE}")
  message(FATAL_ERROR "zolvexsfx holds the archive marker at byte offset ${offset}")
endif()
