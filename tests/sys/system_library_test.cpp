/*
 * Checks that a library loads by its bare name and gives functions by name, and that a name with a
 * folder, an empty name, null or an absent library is refused with null.
 */
#include "sys/system_library.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SystemLibrary, LoadsByPlainNameAndFindsFunctions) {
  SystemLibrary c = LoadSystemLibrary("libc.so.6");
  ASSERT_NE(c, nullptr);
  auto length = SystemLibraryFunction<size_t (*)(const char*)>(c, "strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(SystemLibraryFunction(c, "no_such_function_here"), nullptr);
  FreeSystemLibrary(c);
}

TEST(SystemLibrary, RefusesNamesWithAFolderAndMissingLibraries) {
  // Both a relative and an absolute path count as names with a folder.
  for (const char* name : {"./libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6", "", "libnot-there-at-all.so.7"})
    EXPECT_EQ(LoadSystemLibrary(name), nullptr) << name;
  EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
  EXPECT_EQ(SystemLibraryFunction(nullptr, "strlen"), nullptr);
  FreeSystemLibrary(nullptr);  // ignored
}
