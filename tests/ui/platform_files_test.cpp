// Which file names pass a file dialog's filter.
#include <gtest/gtest.h>

#include <string>

#include "ui/platform/gfx/resources.h"

namespace kelvo::gfx {
namespace {

TEST(FileFilter, NamesPassWhenAnyPatternMatchesWithoutRegardToCase) {
  struct Case {
    const char* filter;
    const char* name;
    bool passes;
  };
  const Case cases[] = {
      {"*.xml", "profile.xml", true},
      {"*.xml", "PROFILE.XML", true},          // case does not matter
      {"*.xml", "profile.xml.bak", false},
      {"*.xml", "xml", false},                 // no dot: no extension
      {"*.xml", "profilexml", false},
      {"*.xml;*.zip", "macros.zip", true},     // each pattern counts
      {"*.xml;*.zip", "Macros.Zip", true},
      {"*.xml;*.zip", "notes.txt", false},
      {"*.xml; *.zip ", "macros.zip", true},   // blanks around patterns
      {"*.xml;;", "a.xml", true},              // empty patterns are skipped
      {"README", "readme", true},              // a name without a dot
      {"README", "README.md", false},
      {"fw_??.bin", "FW_12.BIN", true},
      {"fw_??.bin", "fw_123.bin", false},
      {"[ab]*.xml", "b1.xml", true},
      {"", "anything.dat", true},              // no pattern: everything
      {" ; ", "anything.dat", true},
      {"*", "no_extension", true},
      {"*", ".hidden", false},                 // hidden names stay hidden
      {"*.xml", ".secret.xml", false},
      {"", ".profile", false},
      {".*", ".profile", true},                // unless the pattern names the dot
      {"*.xml;.*.xml", ".secret.xml", true},
      {"*.xml", "a\xc3\xa7\xc3\xa3o.xml", true},  // UTF-8 names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("filter \"") + c.filter + "\" name \"" + c.name + "\"");
    EXPECT_EQ(MatchesFileFilter(c.filter, c.name), c.passes);
  }
}

}  // namespace
}  // namespace kelvo::gfx
