// Placeholders of a text and its translation: the rule that keeps a translated text out of a
// formatting function unless it reads the same arguments.
#include <gtest/gtest.h>

#include "base/messages.h"

namespace {

TEST(SamePlaceholders, SameConversionsInTheSameOrder) {
  struct Case {
    const char* source;
    const char* translated;
    bool same;
  };
  const Case cases[] = {
      {"Extracting %s", "Entpacke %s", true},
      {"Extracting %s", "Extracting %s to %s", false},
      {"Extracting %s", "Extracting", false},
      {"Extracting %s", "%n", false},
      {"Extracting %s", "%x", false},
      {"Extracting %s", "%1$s", false},
      {"Extracting %s", "%ls", false},
      {"Extracting %s", "%-20s", true},       // flags and width read nothing more
      {"Extracting %s", "%*s", false},        // a "*" width reads an argument
      {"%s of %d", "%d von %s", false},       // the order counts
      {"%s of %d", "%s von %d", true},
      {"100%% of %s", "%s zu 100%%", true},   // "%%" is no placeholder
      {"Error", "Fehler 100%", false},        // a lone "%" at the end
      {"Error", "Fehler % s", false},         // "% s" is a conversion
      {"Error", "Fehler", true},
      {"%n", "%n", false},                    // never, even when the text has it
  };
  for (const Case& c : cases) EXPECT_EQ(SamePlaceholders(c.source, c.translated), c.same) << c.source << " / " << c.translated;
}

}  // namespace
