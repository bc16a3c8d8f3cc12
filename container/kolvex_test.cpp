/*
 * Checks the container class from both sides: files it saves are taken apart with small helpers,
 * and files built by hand with zlib are given to it to load. The hand-built files use the empty
 * password, so their bodies stay readable and no second cipher is needed. One test works out the
 * cipher's sums on paper, and another compares a ciphered body with an unciphered one. The failure
 * tests give the object known field values first, then check both the returned status and that
 * those fields survived. Files are written under short names in a scratch folder, apart from the
 * golden ones, which lie beside the test program.
 */
#include "container/kolvex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <zlib.h>

#include "conlib/text.h"
#include "conlib/textutil.h"
#include "helperpath.h"
#include "tests/support/prose.h"
#include "tests/support/scratch.h"
#include "winsys/files.h"

namespace {

// Puts the low byte first by shifting, so the result does not depend on the byte order of the
// machine: U+20AC becomes AC 20.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string ZlibStream(const std::string& raw) {
  // The bound is the most that compress can need. The call then overwrites size with the length
  // really used, and the string is cut to it; without that cut, zero bytes would trail the stream.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// Header and zlib stream of a payload, built without the code under test.
std::string Container(char nr, const std::u16string& payload) {
  return std::string("CDR") + nr + ZlibStream(Utf16Le(payload));
}

// The payload of a container file.
std::u16string PayloadOf(const std::string& file) {
  // Skips the 4-byte header. The file must have at least those 4 bytes, or the subtraction below
  // wraps round to a huge length.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  return DecompressText(std::span(bytes + 4, file.size() - 4));
}

// The ciphered part of a payload, after the hint.
std::u16string BodyOf(const std::string& file) { return PayloadOf(file).substr(1 + PayloadOf(file)[0]); }

// Counts down from 0xFFFF in steps of 251: 0xFFFF, 0xFF04, 0xFE09 and so on. At 255 units the last
// is 65535 - 254 * 251 = 1781, so nothing wraps and no unit occurs twice. The high values make the
// cipher's sums overflow 16 bits.
std::u16string PasswordOfLength(std::size_t length) {
  std::u16string password;
  for (std::size_t i = 0; i < length; ++i) password += static_cast<char16_t>(0xFFFF - i * 251);
  return password;
}

// Units that do not compress well, so a crafted file grows past the minimal size.
std::u16string Varied(std::size_t length) {
  // As 71 is prime, the factor 37 visits all 71 characters from '0' to 'v' before the pattern
  // repeats: '0', 'U', '3' and so on.
  std::u16string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'0' + (i * 37) % 71);
  return text;
}

// A payload whose length unit is given as it is, whatever follows.
std::u16string Payload(char16_t hintLength, std::u16string_view rest) {
  // The length unit is not checked against rest, which lets a test claim a hint of 256 units in
  // front of only 40.
  std::u16string payload(1, hintLength);
  payload += rest;
  return payload;
}

// Ends every ciphered text of the format; spelled out here so that a change fails the tests.
const std::u16string kEndMarker = u"\u27E6Textende\u00B7Pr\u00FCfmarke\u00B7042\u27E7";

// A container readable with the empty password, which leaves the marker as it is.
std::string Plain(char nr, const std::u16string& hint, const std::u16string& text) {
  // With hint "hint" and text "text" the payload is the unit 4, then "hint", "txet" and the 24
  // marker units, 33 in all.
  return Container(nr, Payload(static_cast<char16_t>(hint.size()), hint + ReverseText(text) + kEndMarker));
}

using TKolvexTest = TScratchTest;

// Saver and loader are separate objects, so nothing but the file can carry the text across.
TEST_F(TKolvexTest, RoundTripsTextsUnderPasswordsOfEveryLength) {
  std::u16string longText;
  // The factor 31 is odd, so the first 65536 steps already produce each 16-bit value once, lone
  // surrogates and zero included.
  for (int i = 0; i < 100000; ++i) longText += static_cast<char16_t>(i * 31);
  const std::u16string texts[] = {
      u"", u"Zeile 1\r\nZeile 2 \u00E4\u00F6\u00FC", {0, 0xD800, u'x', 0xDC00, 0xFFFF, 0xFFFE}, longText};
  // Lengths 0 and 1 are special: without a password nothing is added, and the period 2(L-1) would
  // be 0 for a single unit. 255 is the longest password the setter keeps.
  for (const std::size_t length : {0, 1, 2, 3, 255}) {
    for (const std::u16string& text : texts) {
      TKolvex saver;
      saver.SetPasswort(PasswordOfLength(length));
      saver.SetHinweis(u"Hinweis");
      saver.SetText(text);
      ASSERT_EQ(saver.SaveToFile(TextPath("c.kvx")), sesOK);
      TKolvex loader;
      loader.SetPasswort(PasswordOfLength(length));
      ASSERT_EQ(loader.LoadFromFile(TextPath("c.kvx"), false), selOK) << length << " " << text.size();
      EXPECT_EQ(loader.Text(), text) << length;
      EXPECT_EQ(loader.Hinweis(), u"Hinweis");
      EXPECT_EQ(loader.Filename(), TextPath("c.kvx"));
    }
  }
}

// The files kept in tests/golden, written once by a second writer of the format, and what
// they hold (tests/golden/goldens.py).
TEST(GoldenContainers, LoadToTheirKnownTexts) {
  std::u16string manyLines;
  for (int i = 0; i < 6000; ++i) {
    manyLines += AsciiToText("Zeile " + std::to_string(i) + ": " + std::to_string(i * 7919 % 100003)) +
                 u" Grüße\r\n";
  }
  // The loops overshoot to 256 and 260 units, and the cuts below bring both to 255, the most the
  // setters keep.
  std::u16string longHint, longPassword;
  while (longHint.size() < 255) longHint += u"Hinweis-";
  while (longPassword.size() < 255) longPassword += u"abcdefghij0123456789";
  longHint.resize(255);
  longPassword.resize(255);
  struct TGolden {
    const char* name;
    std::u16string password, hint;
    char version;
    std::u16string text;
  };
  const TGolden goldens[] = {
      {"empty-text", u"geheim1", u"leer", '1', u""},
      {"umlauts-crlf", u"Kennwort9", u"Umlaute äöü", '1', u"Grüße aus Köln\r\nÄrger über Öl\r\n"},
      {"lone-surrogate", u"geheim1", u"", '1', u"vor" + std::u16string(1, 0xD800) + u"nach \U0001F600 Ende\r\n"},
      {"long-hint-password", longPassword, longHint, '1', u"Zeile\r\n"},
      {"version-0", u"geheim1", u"null", '0', u"alte Fassung\r\n"},
      {"multi-block", u"Blockweise7", u"viele Zeilen", '1', manyLines},
  };
  for (const TGolden& golden : goldens) {
    // Built from the program's folder, so the test does not depend on the directory it is started
    // in.
    const std::u16string path = TestProgramFolder() + u"tests/golden/" + AsciiToText(golden.name) + u".kvx";
    TKolvex kolvex;
    kolvex.SetPasswort(golden.password);
    ASSERT_EQ(kolvex.LoadFromFile(path, false), selOK) << golden.name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 6000 lines; the name says which
    // file failed.
    EXPECT_TRUE(kolvex.Text() == golden.text) << golden.name;
    EXPECT_TRUE(kolvex.Hinweis() == golden.hint) << golden.name;
    EXPECT_EQ(kolvex.IdNr().Nr, golden.version) << golden.name;
  }
}

// A payload of several MiB is built and compressed a piece at a time on several threads. The
// cipher adds amounts that repeat every 2(L-1) positions, so subtracting the unciphered body
// must leave one period repeated over the whole body, across every piece boundary.
TEST_F(TKolvexTest, LargeTextIsCipheredAsOneStringAcrossPieces) {
  // With the length unit, the 7 hint units and the marker this makes 3,200,032 units, just over
  // the 3,145,728 that the next test counts as one piece. It also passes the size from which
  // loading splits its work across threads.
  const std::u16string text = Varied(3200000);
  std::u16string bodies[2];
  for (const std::size_t length : {0, 4}) {
    TKolvex saver;
    saver.SetPasswort(PasswordOfLength(length));
    saver.SetHinweis(u"Hinweis");
    saver.SetText(text);
    ASSERT_EQ(saver.SaveToFile(TextPath("c.kvx")), sesOK);
    // The save without a password goes to index 0 and is the unciphered reference for the other.
    bodies[length == 0 ? 0 : 1] = BodyOf(ReadBytes("c.kvx"));
    TKolvex loader;
    loader.SetPasswort(PasswordOfLength(length));
    ASSERT_EQ(loader.LoadFromFile(TextPath("c.kvx"), false), selOK);
    EXPECT_TRUE(loader.Text() == text) << length;
  }
  // Has to hold before the subtraction below means anything: if the reference were itself altered,
  // the differences would not be the cipher's amounts.
  ASSERT_EQ(bodies[0], ReverseText(text) + kEndMarker);
  ASSERT_EQ(bodies[1].size(), bodies[0].size());
  // 2 * (4 - 1) for the password of 4 units.
  const std::size_t period = 6;
  std::size_t broken = 0;
  // Position 20, say, must have the same amount as position 20 % 6 = 2. The cast to char16_t
  // undoes sums that wrapped past 0xFFFF. Mismatches are counted so that a broken cipher gives one
  // failure, not millions.
  for (std::size_t i = period; i < bodies[0].size(); ++i) {
    const auto amount = [&](std::size_t k) { return static_cast<char16_t>(bodies[1][k] - bodies[0][k]); };
    if (amount(i) != amount(i % period)) ++broken;
  }
  EXPECT_EQ(broken, 0u);
}

// Pieces that start afresh lose the window of the piece before them, which costs a ciphered
// text the most: its stream must stay hardly larger than one zlib call over the same payload.
// A payload of a unit more than two pieces' worth goes in four pieces, the most for its size.
TEST_F(TKolvexTest, StreamIsHardlyLargerThanOneZlibCallOfItsPayload) {
  constexpr std::size_t kPieceUnits = std::size_t{3} << 20;
  TKolvex saver;
  saver.SetPasswort(u"geheim1");
  // The subtractions leave room for the length unit and the marker; the hint is empty. The payload
  // thus comes to 2 * 3,145,728 + 1 = 6,291,457 units.
  saver.SetText(Prose(2 * kPieceUnits + 1 - 1 - kEndMarker.size()));
  ASSERT_EQ(saver.SaveToFile(TextPath("c.kvx")), sesOK);
  const std::string file = ReadBytes("c.kvx");
  // Compresses the ciphered payload taken from the file, not the plain text, so both sizes are for
  // the same input. The 4 header bytes are left out below, and half a percent is allowed.
  const std::string oneCall = ZlibStream(Utf16Le(PayloadOf(file)));
  EXPECT_LE(static_cast<double>(file.size() - 4), 1.005 * static_cast<double>(oneCall.size()));
}

// The amount is the password unit, plus its index counted from 1, plus the password length, plus 1
// at every other position starting with the first. The index runs up and back down, so three units
// are used in the order 1, 2, 3, 2, 1.
TEST_F(TKolvexTest, CipherAddsPasswordUnitIndexLengthAndParity) {
  // P3 lies near the top so that a sum overflows: 'C' + 0xFFF0 + 3 + 3 + 1 is 0x1003A and is
  // stored as 0x003A.
  constexpr char16_t P1 = 0x0101, P2 = 0x0202, P3 = 0xFFF0;
  struct TCase {
    std::u16string password;
    std::u16string firstUnits;  // of the ciphered reversal of "ABCDE", i.e. of "EDCBA"
  };
  const TCase cases[] = {
      {u"", u"EDCBA"},
      {{P1},
       {char16_t(u'E' + P1 + 3), char16_t(u'D' + P1 + 2), char16_t(u'C' + P1 + 3), char16_t(u'B' + P1 + 2),
        char16_t(u'A' + P1 + 3)}},
      {{P1, P2},
       {char16_t(u'E' + P1 + 1 + 2 + 1), char16_t(u'D' + P2 + 2 + 2), char16_t(u'C' + P1 + 1 + 2 + 1),
        char16_t(u'B' + P2 + 2 + 2), char16_t(u'A' + P1 + 1 + 2 + 1)}},
      {{P1, P2, P3},
       {char16_t(u'E' + P1 + 1 + 3 + 1), char16_t(u'D' + P2 + 2 + 3 + 0), char16_t(u'C' + P3 + 3 + 3 + 1),
        char16_t(u'B' + P2 + 2 + 3 + 0), char16_t(u'A' + P1 + 1 + 3 + 1)}},
  };
  for (const TCase& c : cases) {
    TKolvex kolvex;
    kolvex.SetPasswort(c.password);
    kolvex.SetText(u"ABCDE");
    ASSERT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesOK);
    const std::u16string body = BodyOf(ReadBytes("c.kvx"));
    EXPECT_EQ(body.size(), 5u + 24u);
    EXPECT_EQ(body.substr(0, 5), c.firstUnits) << c.password.size();
  }
}

// The checks run in a fixed order: size, id, version, stream, then payload. Each crafted file has
// to pass the ones before the check it aims at, or it would report an earlier fault.
TEST_F(TKolvexTest, LoadReportsEachFaultOfCraftedFiles) {
  const std::string valid = Plain('1', u"hint", u"text");
  std::string corrupt = valid;
  corrupt[corrupt.size() - 1] ^= 1;  // Adler-32
  std::string damaged = valid;
  // Bytes 0 to 3 are the container header and 4 and 5 the zlib header, so byte 8 lies within the
  // deflate data.
  damaged[8] ^= 0x55;
  // Nothing compresses to 8 bytes, which makes 12 with the header. The 20 zeros lift the file to
  // 32 bytes, past the minimum of 29; without them it would fail as selIdInvalid.
  const std::string emptyPayload = Container('1', u"") + std::string(20, '\0');
  struct TCase {
    const char* name;
    std::string bytes;
    TSyError expected;
  };
  // In the case with the overlong hint, the claimed 256 units are cut to the 40 present. No unit
  // is then left for the marker, which reads as a wrong password.
  const TCase cases[] = {
      {"28 bytes", "CDR1" + std::string(24, 'x'), selIdInvalid},
      {"29 bytes", "CDR1" + std::string(25, 'x'), selPwInvalid},
      {"bad magic", "CDX1" + std::string(25, 'x'), selIdInvalid},
      {"version 2", Plain('2', u"h", u"t"), selNrInvalid},
      {"version A", Plain('A', u"h", u"t"), selNrInvalid},
      {"cut stream", valid.substr(0, valid.size() - 5), selPwInvalid},
      {"wrong adler", corrupt, selPwInvalid},
      {"damaged deflate data", damaged, selPwInvalid},
      {"hint longer than payload", Container('1', Payload(0x100, Varied(40))), selPwInvalid},
      {"empty payload", emptyPayload, selRead},
  };
  for (const TCase& c : cases) {
    WriteBytes("c.kvx", c.bytes);
    TKolvex kolvex;
    // Values set beforehand, so that a failed load that emptied or replaced a field would show.
    kolvex.SetText(u"keep");
    kolvex.SetHinweis(u"keep hint");
    EXPECT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), c.expected) << c.name;
    EXPECT_EQ(kolvex.Text(), u"keep") << c.name;
    EXPECT_EQ(kolvex.Hinweis(), u"keep hint") << c.name;
    EXPECT_EQ(kolvex.IdNr().Nr, '1') << c.name;
    EXPECT_EQ(kolvex.Filename(), u"") << c.name;
  }
}

TEST_F(TKolvexTest, LoadFailsToOpenWhatIsNoFile) {
  std::filesystem::create_directory(PathOf("folder"));
  TKolvex kolvex;
  EXPECT_EQ(kolvex.LoadFromFile(u"", false), selOpen);
  EXPECT_EQ(kolvex.LoadFromFile(TextPath("missing"), false), selOpen);
  EXPECT_EQ(kolvex.LoadFromFile(TextPath("folder"), false), selOpen);
}

TEST_F(TKolvexTest, LoadAcceptsVersionZeroAndTrailingBytesAndSavesVersionOne) {
  // Decompression ends with the zlib stream, so bytes after it do not matter.
  WriteBytes("c.kvx", Plain('0', u"h", u"Text") + "trailing");
  TKolvex kolvex;
  ASSERT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), selOK);
  EXPECT_EQ(kolvex.IdNr().Nr, '0');
  EXPECT_EQ(kolvex.Text(), u"Text");
  ASSERT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesOK);
  // Saving raises a version below '1' to '1' in the object too, not just in the file.
  EXPECT_EQ(kolvex.IdNr().Nr, '1');
  EXPECT_EQ(ReadBytes("c.kvx").substr(0, 4), "CDR1");
}

TEST_F(TKolvexTest, HintOnlyLoadNeedsNoPasswordAndKeepsText) {
  // This payload has no end marker, so a full load would fail with selPwInvalid. The hint-only
  // load returns before the marker is looked at.
  WriteBytes("secret", Container('1', Payload(4, u"hint" + Varied(30))));
  // Claims 256 units but has 40; the hint becomes those 40.
  WriteBytes("short", Container('1', Payload(0x100, Varied(40))));
  TKolvex kolvex;
  kolvex.SetText(u"keep");
  ASSERT_EQ(kolvex.LoadFromFile(TextPath("secret"), true), selOK);
  EXPECT_EQ(kolvex.Hinweis(), u"hint");
  ASSERT_EQ(kolvex.LoadFromFile(TextPath("short"), true), selOK);
  EXPECT_EQ(kolvex.Hinweis(), Varied(40));
  EXPECT_EQ(kolvex.Text(), u"keep");
}

TEST_F(TKolvexTest, WrongPasswordChangesNoField) {
  TKolvex saver;
  saver.SetPasswort(u"richtig");
  saver.SetHinweis(u"neu");
  ASSERT_EQ(saver.SaveToFile(TextPath("c.kvx")), sesOK);
  // Loaded first to give the loader fields that differ from both the defaults and the new file,
  // version '0' included.
  WriteBytes("old.kvx", Plain('0', u"alt", u"Text 1"));
  TKolvex loader;
  ASSERT_EQ(loader.LoadFromFile(TextPath("old.kvx"), false), selOK);
  loader.SetPasswort(u"falsch");
  EXPECT_EQ(loader.LoadFromFile(TextPath("c.kvx"), false), selPwInvalid);
  EXPECT_EQ(loader.Text(), u"Text 1");
  EXPECT_EQ(loader.Hinweis(), u"alt");
  EXPECT_EQ(loader.IdNr().Nr, '0');
  EXPECT_EQ(loader.Filename(), TextPath("old.kvx"));
}

// The 255 limit belongs to the setters. A load takes the hint as the file has it, up to what the
// length unit can express.
TEST_F(TKolvexTest, SetterKeepsFirst255UnitsButLoadKeepsLongHint) {
  TKolvex kolvex;
  kolvex.SetHinweis(std::u16string(300, u'h'));
  kolvex.SetPasswort(std::u16string(300, u'p'));
  EXPECT_EQ(kolvex.Hinweis().size(), 255u);
  EXPECT_EQ(kolvex.Passwort().size(), 255u);
  ASSERT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesOK);
  EXPECT_EQ(PayloadOf(ReadBytes("c.kvx"))[0], 255);
  WriteBytes("long.kvx", Plain('1', std::u16string(300, u'h'), u""));
  ASSERT_EQ(kolvex.LoadFromFile(TextPath("long.kvx"), true), selOK);
  EXPECT_EQ(kolvex.Hinweis().size(), 300u);
}

TEST_F(TKolvexTest, EmptyTextStoresOnlyTheMarker) {
  TKolvex kolvex;
  kolvex.SetPasswort(u"geheim");
  ASSERT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesOK);
  EXPECT_EQ(BodyOf(ReadBytes("c.kvx")).size(), 24u);
  // A leftover text shows that loading an empty one really replaces it.
  kolvex.SetText(u"stale");
  ASSERT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), selOK);
  EXPECT_EQ(kolvex.Text(), u"");
}

TEST_F(TKolvexTest, ClearEmptiesEverythingAndResetsHeader) {
  WriteBytes("c.kvx", Plain('0', u"h", u"t"));
  TKolvex kolvex;
  // The file is unciphered, so the password must be empty for the load and can be set to something
  // only afterwards.
  kolvex.SetPasswort(u"");
  ASSERT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), selOK);
  kolvex.SetPasswort(u"pw");
  kolvex.Clear();
  EXPECT_EQ(kolvex.Text() + kolvex.Hinweis() + kolvex.Filename(), u"");
  EXPECT_EQ(kolvex.Passwort(), u"");
  EXPECT_EQ(std::string(kolvex.IdNr().Id, 3) + kolvex.IdNr().Nr, "CDR1");
}

TEST_F(TKolvexTest, HintFromFileLeavesObjectAlone) {
  WriteBytes("c.kvx", Plain('0', u"gespeichert", u"t"));
  TKolvex kolvex;
  kolvex.SetHinweis(u"eigener");
  // The old value shows that the hint is emptied even when the file cannot be opened.
  std::u16string hint = u"vorher";
  EXPECT_EQ(kolvex.GetHinweisFromFile(TextPath("missing"), hint), selOpen);
  EXPECT_EQ(hint, u"");
  EXPECT_EQ(kolvex.GetHinweisFromFile(TextPath("c.kvx"), hint), selOK);
  EXPECT_EQ(hint, u"gespeichert");
  EXPECT_EQ(kolvex.Hinweis(), u"eigener");
  EXPECT_EQ(kolvex.IdNr().Nr, '1');
  EXPECT_EQ(kolvex.Filename(), u"");
}

// The payload that the hint read inflated serves the load after it, but only while the file is
// the very one it came from. The file gets other contents of the same size to show which bytes
// a load used; where its time is set back too, nothing tells it apart, and the old payload serves.
TEST_F(TKolvexTest, LoadAfterHintReadTakesItsPayloadOnlyFromTheUnchangedFile) {
  namespace fs = std::filesystem;
  std::string older = Plain('1', u"h", u"Text 1"), newer = Plain('1', u"h", u"Text 2");
  // Bytes after the stream are ignored; they make both files the same size.
  older.resize(std::max(older.size(), newer.size()), '\0');
  newer.resize(older.size(), '\0');
  enum class TChange { None, SameSizeAndTime, Rewritten, OtherFileSameTime };
  const struct {
    TChange change;
    std::u16string text;
  } cases[] = {{TChange::None, u"Text 1"},
               {TChange::SameSizeAndTime, u"Text 1"},
               {TChange::Rewritten, u"Text 2"},
               {TChange::OtherFileSameTime, u"Text 2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    WriteBytes("c.kvx", older);
    // Whole seconds, which every platform's way of setting a file's time keeps exactly.
    const fs::file_time_type time =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(PathOf("c.kvx")));
    fs::last_write_time(PathOf("c.kvx"), time);
    TKolvex kolvex;
    std::u16string hint;
    ASSERT_EQ(kolvex.GetHinweisFromFile(TextPath("c.kvx"), hint), selOK);
    // The new file has the same name, size and time as the old one, so only its being another file
    // can give it away.
    if (c.change == TChange::OtherFileSameTime) {
      WriteBytes("d.kvx", newer);
      fs::last_write_time(PathOf("d.kvx"), time);
      fs::rename(PathOf("d.kvx"), PathOf("c.kvx"));
    } else if (c.change != TChange::None) {
      WriteBytes("c.kvx", newer);
      fs::last_write_time(PathOf("c.kvx"),
                          c.change == TChange::Rewritten ? time + std::chrono::seconds(1) : time);
    }
    ASSERT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), selOK);
    EXPECT_EQ(kolvex.Text(), c.text);
    EXPECT_EQ(kolvex.Hinweis(), u"h");
    // It serves once: a second load reads the file.
    WriteBytes("c.kvx", newer);
    // Size and time again match the first file, so a payload still kept would pass as current and
    // yield "Text 1". Reading "Text 2" proves that the earlier load used it up.
    fs::last_write_time(PathOf("c.kvx"), time);
    ASSERT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), selOK);
    EXPECT_EQ(kolvex.Text(), u"Text 2");
  }
}

TEST_F(TKolvexTest, SaveFailsWhereNoFileCanGoAndChangesNoField) {
  std::filesystem::create_directory(PathOf("folder"));
  TKolvex kolvex;
  // A first successful save sets Filename, which the failing ones must then leave as it is.
  ASSERT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesOK);
  for (const std::u16string& name : {std::u16string(), TextPath("folder"), TextPath("missing/c.kvx")}) {
    EXPECT_EQ(kolvex.SaveToFile(name), sesSave);
    EXPECT_EQ(kolvex.Filename(), TextPath("c.kvx"));
  }
  // A failed save may leave no stray file behind.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"c.kvx", "folder"}));
}

// SaveToFile resets the attributes of an existing file before it opens the replacement.
TEST_F(TKolvexTest, SaveReplacesReadOnlyFile) {
  WriteBytes("c.kvx", "old");
  std::filesystem::permissions(PathOf("c.kvx"), std::filesystem::perms::owner_read);
  TKolvex kolvex;
  EXPECT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesOK);
  EXPECT_EQ(ReadBytes("c.kvx").substr(0, 4), "CDR1");
}

TEST_F(TKolvexTest, EachFailingPrimitiveOfSaveKeepsOldFile) {
  // One entry for each file operation of a save, in order. A failed create or a failure while
  // committing gives sesSave, and the four writes between them give sesWrite.
  const TSyError expected[] = {sesSave, sesWrite, sesWrite, sesWrite, sesWrite, sesSave, sesSave, sesSave};
  TKolvex kolvex;
  kolvex.SetText(u"Text 2");
  ClearFileFault();
  // A save without faults counts the operations first. If their number changes, the table above no
  // longer fits and the test stops here. It also sets the Filename that the failing saves must
  // keep.
  ASSERT_EQ(kolvex.SaveToFile(TextPath("probe.kvx")), sesOK);
  // create, header, the payload's zlib header, its one piece and its Adler-32, flush, close, rename
  ASSERT_EQ(FileOpCount(), 8);
  std::filesystem::remove(PathOf("probe.kvx"));
  for (const bool persistent : {false, true}) {
    for (int nth = 1; nth <= 8; ++nth) {
      WriteBytes("c.kvx", "old bytes");
      InjectFileFault(nth, persistent);
      EXPECT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), expected[nth - 1]) << nth;
      ClearFileFault();
      EXPECT_EQ(ReadBytes("c.kvx"), "old bytes") << nth;
      EXPECT_EQ(FolderNames(), std::vector<std::string>{"c.kvx"}) << nth;
      EXPECT_EQ(kolvex.Filename(), TextPath("probe.kvx")) << nth;
    }
  }
}

TEST_F(TKolvexTest, FailingOpenOrCloseOfLoadGivesOpenError) {
  WriteBytes("c.kvx", Plain('1', u"h", u"t"));
  // The second fault strikes after the payload has been taken apart. The fields are filled only
  // once the file has closed without error, so the hint must still be empty.
  for (const int nth : {1, 2}) {
    TKolvex kolvex;
    InjectFileFault(nth, false);
    EXPECT_EQ(kolvex.LoadFromFile(TextPath("c.kvx"), false), selOpen) << nth;
    ClearFileFault();
    EXPECT_EQ(kolvex.Hinweis(), u"") << nth;
  }
}

TEST_F(TKolvexTest, HugeFileFailsWithStatus) {
  WriteBytes("huge.kvx", "CDR1");
  // Less the header this is 2,147,483,744 bytes, above the limit of 2,147,483,647. The valid id
  // and version let the load reach that check, which comes before a buffer is allocated.
  std::filesystem::resize_file(PathOf("huge.kvx"), (std::uintmax_t{1} << 31) + 100);
  TKolvex kolvex;
  EXPECT_EQ(kolvex.LoadFromFile(TextPath("huge.kvx"), false), selRead);
}

#ifdef _WIN32
TEST_F(TKolvexTest, SaveWhileAnotherProgramWritesFails) {
  WriteBytes("c.kvx", "old");
  // Has to stay open until the save has returned, since it is this handle that stops the file from
  // being replaced.
  std::ofstream writer(PathOf("c.kvx"), std::ios::app);
  ASSERT_TRUE(writer.is_open());
  TKolvex kolvex;
  EXPECT_EQ(kolvex.SaveToFile(TextPath("c.kvx")), sesSave);
}
#endif

}  // namespace
