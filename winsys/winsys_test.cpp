/*
 * Checks how text is quoted for a command line and how the end of a child program is reported. The
 * run tests start small helper programs through RunAndWait and compare what it returns; some also
 * look in a scratch folder for a file that the helper leaves there.
 */
#include "winsys/winsys.h"

#include <gtest/gtest.h>

#include "conlib/unicode.h"
#include "helperpath.h"
#include "tests/support/scratch.h"

namespace {

struct TQuoteCase {
  std::u16string Text;
  std::u16string Quoted;
};

TEST(QuoteIfSpaced, QuotesOnlyTextWithABlank) {
  // A space triggers the quoting; a tab or a quote alone does not. Once text is quoted its inner
  // quotes are doubled, so a "b" becomes "a ""b""".
  const TQuoteCase cases[] = {
      {u"", u""},
      {u"C:\\Tools\\WordPad.exe", u"C:\\Tools\\WordPad.exe"},
      {u"a\"b", u"a\"b"},
      {u"a\tb", u"a\tb"},
      {u"C:\\Program Files\\x.exe", u"\"C:\\Program Files\\x.exe\""},
      {u"a \"b\"", u"\"a \"\"b\"\"\""},
      {u" ", u"\" \""},
  };
  for (const TQuoteCase& c : cases) EXPECT_EQ(EncodeUtf8(QuoteIfSpaced(c.Text)), EncodeUtf8(c.Quoted));
}

struct TExitCase {
  std::u16string Document;
  bool Result;
  std::int32_t Code;
};

TEST(RunAndWait, ReportsTheExitCode) {
  const TExitCase cases[] = {{u"0", true, 0}, {u"3", false, 3}, {u"200", false, 200}};
  for (const TExitCase& c : cases) {
    std::int32_t code = -1;
    EXPECT_EQ(RunAndWait(c.Document, code, HelperPath(u"kvx_exit"), u"", u"", true, kInfinite), c.Result);
    EXPECT_EQ(code, c.Code);
  }
}

TEST(RunAndWait, MissingProgramGivesTheSystemError) {
  TScratchFolder scratch;
  std::int32_t code = -1;
  EXPECT_FALSE(RunAndWait(u"0", code, scratch.Text(u"missing.exe"), u"", u"", true, kInfinite));
  // The start itself fails, so code holds the system's file-not-found error, 2, and no exit code.
  EXPECT_EQ(code, 2);
}

TEST(RunAndWait, TimeOutLeavesTheProgramRunning) {
  TScratchFolder scratch;
  const std::u16string record = scratch.Text(u"done");
  std::int32_t code = -1;
  EXPECT_FALSE(RunAndWait(u"500", code, HelperPath(u"kvx_sleep"), record, u"", true, 0));
  // RunAndWait sets 32 before the start, and a time-out returns before an exit code replaces it.
  EXPECT_EQ(code, 32);
  // The helper writes the file only after its sleep: it was not ended by the time-out.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(scratch.Path() / u"done"); }));
}

TEST(RunAndWait, RunsInTheGivenFolder) {
  TScratchFolder scratch;
  std::int32_t code = -1;
  EXPECT_TRUE(RunAndWait(u"doc", code, HelperPath(u"kvx_record"), u"", scratch.Text(), true, kInfinite));
  EXPECT_TRUE(std::filesystem::exists(scratch.Path() / u"record.txt"));
}

}  // namespace
