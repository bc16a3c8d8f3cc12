#include "driver/editor_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// A WordPad.exe planted in the current folder is a decoy, found only where the list names that
// folder.
TEST(SearchFile, SearchesTheCurrentFolderOnlyWhereTheListNamesIt) {
  TScratchFolder scratch;
  fs::create_directory(scratch.Path() / "tools");
  std::ofstream(scratch.Path() / "WordPad.exe") << "Köder";
  std::ofstream(scratch.Path() / "tools" / "WordPad.exe") << "x";
  const fs::path old = fs::current_path();
  fs::current_path(scratch.Path());
  const std::u16string tools = scratch.Text(u"tools");
  EXPECT_EQ(SearchFile(u"WordPad.exe", u""), u"");
  EXPECT_EQ(SearchFile(u"WordPad.exe", u";;C:\\nonexistent;"), u"");
  EXPECT_EQ(SearchFile(u"WordPad.exe", u"C:\\nonexistent;" + tools), tools + u"\\WordPad.exe");
  EXPECT_EQ(SearchFile(u"WordPad.exe", u".;" + tools), u".\\WordPad.exe");
  fs::current_path(old);
}

}  // namespace
