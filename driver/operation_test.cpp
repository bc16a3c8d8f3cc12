// Every file primitive of each operation is made to fail in turn, once and from then on. After
// each failure the input file keeps its old bytes, the console tells the failure where it
// happened, no temporary file stays beside the input file, and edits that could not be stored
// survive in the working copy.
#include "driver/operation.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/xattr.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <utility>

#include "conlib/codepage.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "container/crypt.h"
#include "container/kolvex.h"
#include "driver/driver.h"
#include "driver/transform.h"
#include "helperpath.h"
#include "tests/support/fake_console.h"
#include "tests/support/scratch.h"
#include "text/textfile.h"
#include "text/textfile_parts.h"
#include "winsys/files.h"
#include "winsys/runtime.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr char16_t kPassword[] = u"geheim1";
constexpr std::int32_t kLegacyKey = 42;
constexpr char kEdit[] = "Neue Zeile\r\n";  // what the stand-in editor appends
constexpr char16_t kCauseLine[] = u"\x01";

// Umlauts, and long enough that copying takes several blocks.
std::u16string OldText() {
  std::u16string text;
  for (int i = 0; i < 3000; ++i) text += u"Grüße aus Köln, Zeile " + IntToText(i) + u"\r\n";
  return text;
}

// A plain text file as the program writes it, in this platform's text form.
std::string PlainBytes(std::u16string_view text) {
  TScratchFolder folder;
  EXPECT_TRUE(SaveTextFile(folder.Text(u"plain.txt"), text));
  return ReadBytes(folder.Path() / "plain.txt");
}

// Lines as the console ends them.
std::u16string Lines(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (const std::u16string_view line : lines) text += std::u16string(line) + std::u16string(LineEnd());
  return text;
}

std::string LegacyBytes(std::string plain) {
  for (char& c : plain)
    c = static_cast<char>(LegacyEncodeByte(static_cast<std::uint8_t>(c), kLegacyKey, 128));
  return plain;
}

// Notes, after each write to the console, how many file primitives had run by then.
class TCountingConsole : public TFakeConsole {
 public:
  TCountingConsole() : TFakeConsole(80) {}
  struct TMark {
    int Primitives;
    std::size_t End;  // length of Output after the write
    std::u16string Text;
  };
  std::vector<TMark> Marks;
  // Runs once, when the first key is read: what another program does while the user types.
  std::function<void()> AtFirstKey;
  // After a write of this text, every write fails, as when the terminal or the reader of the
  // output has gone.
  std::u16string LostAfter;
  char16_t ReadKey() override {
    if (AtFirstKey) std::exchange(AtFirstKey, nullptr)();
    return TFakeConsole::ReadKey();
  }
  void Write(std::u16string_view text) override {
    if (FLost) throw TRunError(kInOutErrorKind, u"E/A-Fehler 32");
    FLost = !LostAfter.empty() && text == LostAfter;
    TFakeConsole::Write(text);
    Marks.push_back({FileOpCount(), Output.size(), std::u16string(text)});
  }

 private:
  bool FLost = false;
};

struct TModeCase {
  TRunMode mode;
  std::u16string keys;  // typed at the masked prompts, in order
  bool editCycle;
};

class OperationFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Scratch.Path() / "data");
    fs::create_directories(Scratch.Path() / "temp");
    OldCurrent = fs::current_path();
    fs::current_path(Scratch.Path());
    UseStandInEditor();
  }
  void TearDown() override {
    ClearFileFault();
    ResetState();
    fs::current_path(OldCurrent);
    if (Previous) SetConsoleDevice(std::move(Previous));
  }

  fs::path Input() const { return Scratch.Path() / "data" / "notes.txt"; }
  fs::path Copy() const { return Scratch.Path() / "temp" / "notes_tmp.txt"; }
  static Names NamesIn(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    return names;
  }
  void WriteInput(const std::string& bytes) const {
    std::ofstream(Input(), std::ios::binary | std::ios::trunc) << bytes;
  }

  // Makes the nth file primitive of the next run fail, as InjectFileFault does; a run that is
  // repeated because its editor did not start gets the same fault again.
  void InjectFault(int nth, bool persistent, std::int32_t code = 0) {
    Fault = {nth, persistent, code};
    Arm();
  }

  // One run of RunOperation as the program makes it, ending with the process-end cleanup. Under
  // load, Wine now and then fails to start a process at all (error 1359); the user is told so and
  // the run, having nothing to store, goes on. The editor's start is not what these tests test:
  // such a run is made again, a few times at most.
  bool Run(const TModeCase& c, TCountingConsole*& console, const std::function<void()>& atFirstKey = nullptr,
           const std::function<void()>& beforeRun = nullptr) {
    for (int attempt = 1;; ++attempt) {
      const bool done = RunOnce(c, console, atFirstKey, beforeRun);
      const bool editorStarted = console->Output.find(u"beim Starten der Datei") == std::u16string::npos;
      if (!c.editCycle || editorStarted || attempt == 3) {
        Fault.reset();
        return done;
      }
      Arm();
    }
  }

  bool RunOnce(const TModeCase& c, TCountingConsole*& console, std::function<void()> atFirstKey,
               const std::function<void()>& beforeRun) {
    auto device = std::make_unique<TCountingConsole>();
    console = device.get();
    console->AtFirstKey = std::move(atFirstKey);
    console->LostAfter = LoseConsoleAfter;
    console->Keys.assign(c.keys.begin(), c.keys.end());
    console->Lines = {u"Hinweis"};
    std::unique_ptr<TConsoleDevice> replaced = SetConsoleDevice(std::move(device));
    if (!Previous) Previous = std::move(replaced);
    ResetState();
    State.RunMode = c.mode;
    State.InputFile = State.InputName = Input().u16string();
    State.TempFile = Copy().u16string();
    State.RunContainer = std::make_unique<TKolvex>();
    if (beforeRun) beforeRun();
    const bool done = RunOperation();
    State.RunContainer.reset();
    ExitCleanup();
    return done;
  }

  // The text that ends the console output when a step fails after the given write; kCauseLine
  // stands for the line that names the file and the cause.
  fs::path Recovery() const { return Scratch.Path() / "data" / "notes.txt.wiederherstellung"; }

  // An edit that could not be stored is saved as a container beside the input file (secured),
  // unless that fails too or the run holds no password yet; then the working copy stays.
  std::u16string FailureAfter(const std::u16string& lastWrite, bool editCycle, bool refused,
                              bool secured) const {
    if (refused) return Lines({kCauseLine});
    if (lastWrite.empty()) return Lines({u"Kann Hinweis nicht auslesen!", kCauseLine});
    if (lastWrite == u"Entschlüssle...") return Lines({u"Fehler!", kCauseLine});
    if (lastWrite == u"Verschlüssle...") {
      std::u16string text = Lines({u"Fehler!", kCauseLine});
      if (editCycle && !secured)
        text += Lines({u"Die Arbeitskopie \"" + Copy().u16string() + u"\" bleibt erhalten!"});
      if (editCycle && secured)
        text += Lines({u"Ein Stand der Bearbeitung wurde verschlüsselt als \"" + Recovery().u16string() +
                       u"\" gesichert!"});
      return text;
    }
    if (lastWrite == u"Kopiere...") {
      return Lines(
          {u"Fehler!",
           u"Es trat ein Fehler beim Kopieren der TMP-Datei nach \"" + Input().u16string() + u"\" auf!",
           kCauseLine});
    }
    ADD_FAILURE() << "a file primitive failed after an unexpected console write";
    return u"?";
  }

  // Whether output is want, where each kCauseLine of want is a line that tells a failed step of
  // the input file or the working copy with the cause of the injected fault.
  bool MatchesOutput(const std::u16string& output, const std::u16string& want) const {
    const auto escape = [](const std::u16string& text) {
      std::string escaped;
      for (const char c : EncodeUtf8(text)) {
        if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
      }
      return escaped;
    };
    const std::string cause =
        "Die Datei \"(" + escape(Input().u16string()) + "|" + escape(Copy().u16string()) +
        ")\" kann nicht (gelesen|angelegt|geschrieben|ersetzt) werden: Systemfehler [0-9]+!";
    std::string pattern;
    std::size_t start = 0;
    for (std::size_t at; (at = want.find(kCauseLine, start)) != std::u16string::npos; start = at + 1)
      pattern += escape(want.substr(start, at - start)) + cause;
    pattern += escape(want.substr(start));
    return std::regex_match(EncodeUtf8(output), std::regex(pattern));
  }

  std::u16string Decrypted(const fs::path& path) const {
    TKolvex container;
    container.SetPasswort(kPassword);
    EXPECT_EQ(container.LoadFromFile(path.u16string(), false), selOK);
    return container.Text();
  }

  struct TFault {
    int Nth;
    bool Persistent;
    std::int32_t Code;
  };
  void Arm() const {
    if (Fault) InjectFileFault(Fault->Nth, Fault->Persistent, Fault->Code);
  }

  TScratchFolder Scratch;
  std::optional<TFault> Fault;
  std::u16string LoseConsoleAfter;
  fs::path OldCurrent;
  std::unique_ptr<TConsoleDevice> Previous;
};

std::string ContainerBytes(const fs::path& path, std::u16string_view text) {
  TKolvex container;
  container.SetPasswort(kPassword);
  container.SetHinweis(u"Hinweis");
  container.SetText(std::u16string(text));
  EXPECT_EQ(container.SaveToFile(path.u16string()), sesOK);
  return ReadBytes(path);
}

TEST_F(OperationFaultTest, EveryFailingPrimitiveOfEachModeKeepsTheInputFile) {
  const std::u16string password = kPassword;
  const std::u16string newPassword = password + u"\r" + password + u"\r";
  const TModeCase cases[] = {
      {TRunMode::Encrypt, newPassword, false},
      {TRunMode::Decrypt, password + u"\r", false},
      {TRunMode::Edit, password + u"\r", true},
      {TRunMode::ConvertLegacy, u"42\r" + newPassword, true},
  };
  const std::string plain = PlainBytes(OldText());
  const std::string container = ContainerBytes(Scratch.Path() / "c.kvx", OldText());
  fs::remove(Scratch.Path() / "c.kvx");
  for (const TModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const std::string old = c.mode == TRunMode::Encrypt         ? plain
                            : c.mode == TRunMode::ConvertLegacy ? LegacyBytes(plain)
                                                                : container;
    WriteInput(old);
    TCountingConsole* clean = nullptr;
    ClearFileFault();
    ASSERT_TRUE(Run(c, clean));
    const int primitives = FileOpCount();
    const std::u16string cleanOutput = clean->Output;
    const auto marks = clean->Marks;
    // After the editor the working copy is compared by its bytes, which it is read for: where
    // that read fails the copy counts as edited, so a failure there alone costs nothing, and a
    // lasting one is met again where the copy is read to be stored.
    const auto storing = std::find_if(marks.begin(), marks.end(),
                                      [](const auto& mark) { return mark.Text == u"Verschlüssle..."; });
    const auto comparesCopy = [&](int nth) {
      return c.mode == TRunMode::Edit && storing != marks.begin() && storing != marks.end() &&
             nth > (storing - 1)->Primitives && nth <= storing->Primitives;
    };
    for (const bool persistent : {false, true}) {
      for (int nth = 1; nth <= primitives; ++nth) {
        SCOPED_TRACE(testing::Message() << "primitive " << nth << (persistent ? " and later" : " once"));
        WriteInput(old);
        TCountingConsole* console = nullptr;
        InjectFault(nth, persistent);
        const bool done = Run(c, console);
        ClearFileFault();
        if (comparesCopy(nth) && !persistent) {
          EXPECT_TRUE(done);
          EXPECT_EQ(console->Output, cleanOutput);
          continue;
        }
        // The console tells why a run got through, for example an editor that did not start.
        ASSERT_FALSE(done) << EncodeUtf8(console->Output);
        EXPECT_FALSE(State.UserAborted);
        TCountingConsole::TMark last{0, 0, u""};
        for (const auto& mark : marks) {
          if (mark.Primitives < nth) last = mark;
        }
        if (comparesCopy(nth)) last = *storing;
        // Before the prompts every mode first makes sure it can replace the input file; /V
        // also reads it. A failure there refuses the file; the hint read fails as such.
        const bool refused = last.Text.empty() && (c.mode == TRunMode::Encrypt || nth == 1);
        EXPECT_EQ(State.Outcome == TRunOutcome::Refused, refused);
        // Of the modes with an editor, the conversion asks for a password only after the edit.
        const bool secured = !persistent && c.mode == TRunMode::Edit;
        const std::u16string want =
            cleanOutput.substr(0, last.End) + FailureAfter(last.Text, c.editCycle, refused, secured);
        EXPECT_TRUE(MatchesOutput(console->Output, want)) << EncodeUtf8(console->Output);
        EXPECT_EQ(console->Signals, std::vector<TConsoleSignal>{TConsoleSignal::Beep});
        EXPECT_EQ(ReadBytes(Input()), old);
        const bool unstored = c.editCycle && last.Text == u"Verschlüssle...";
        if (unstored && secured) {
          EXPECT_EQ(Decrypted(Recovery()), OldText() + u"Neue Zeile\r\n");
          fs::remove(Recovery());
        } else if (unstored) {
          EXPECT_EQ(ReadBytes(Copy()), plain + kEdit);
          fs::remove(Copy());
        }
        EXPECT_EQ(NamesIn(Scratch.Path() / "data"), Names{"notes.txt"});
        EXPECT_EQ(NamesIn(Scratch.Path() / "temp"), Names{});
      }
    }
    // The run completes once no primitive fails, and only then is the input file new.
    WriteInput(old);
    TCountingConsole* console = nullptr;
    InjectFault(primitives + 1, true);
    ASSERT_TRUE(Run(c, console));
    ClearFileFault();
    EXPECT_EQ(console->Output, cleanOutput);
    if (c.mode == TRunMode::Decrypt) {
      EXPECT_EQ(ReadBytes(Input()), plain);
    } else {
      EXPECT_EQ(Decrypted(Input()), c.editCycle ? OldText() + u"Neue Zeile\r\n" : OldText());
    }
    EXPECT_EQ(NamesIn(Scratch.Path() / "data"), Names{"notes.txt"});
    EXPECT_EQ(NamesIn(Scratch.Path() / "temp"), Names{});
  }
}

// /V and /E write their result only beside the input file: with the working copy's folder gone
// they still succeed and make nothing there (a run gives them no working copy at all).
TEST_F(OperationFaultTest, EncryptAndDecryptNeedNoTemporaryFolder) {
  const std::string plain = PlainBytes(OldText());
  WriteInput(plain);
  const std::u16string password = kPassword;
  fs::remove(Scratch.Path() / "temp");
  for (const TModeCase& c : {TModeCase{TRunMode::Encrypt, password + u"\r" + password + u"\r", false},
                             TModeCase{TRunMode::Decrypt, password + u"\r", false}}) {
    TCountingConsole* console = nullptr;
    EXPECT_TRUE(Run(c, console)) << static_cast<int>(c.mode);
    EXPECT_FALSE(fs::exists(Scratch.Path() / "temp"));
  }
  EXPECT_EQ(ReadBytes(Input()), plain);
  EXPECT_EQ(NamesIn(Scratch.Path() / "data"), Names{"notes.txt"});
}

// The text is read once, before the prompts. A file changed while the user typed is never read
// again, whatever it now holds (another run's container, a NUL, a new text): it is not replaced.
TEST_F(OperationFaultTest, EncryptionRefusesAFileChangedAtThePrompts) {
  const std::u16string typed = std::u16string(kPassword) + u"\r" + kPassword + u"\r";
  const std::string container = ContainerBytes(Scratch.Path() / "c.kvx", OldText());
  fs::remove(Scratch.Path() / "c.kvx");
  const std::pair<std::string, bool> cases[] = {
      {container, true}, {std::string("eins\0zwei", 9), false}, {PlainBytes(u"später\r\n"), true}};
  for (const auto& [meanwhile, renamed] : cases) {
    WriteInput(PlainBytes(OldText()));
    TCountingConsole* console = nullptr;
    // Another run puts a new file in its place; an editor may also write it in place.
    const auto change = [&, renamed = renamed, meanwhile = meanwhile] {
      if (!renamed) return WriteInput(meanwhile);
      std::ofstream(Scratch.Path() / "other", std::ios::binary) << meanwhile;
      fs::rename(Scratch.Path() / "other", Input());
    };
    EXPECT_FALSE(Run({TRunMode::Encrypt, typed, false}, console, change));
    EXPECT_TRUE(console->Output.ends_with(
        Lines({u"Verschlüssle...Fehler!", u"Die Datei \"" + Input().u16string() +
                                              u"\" wurde inzwischen von einem anderen Programm geändert!"})))
        << EncodeUtf8(console->Output);
    EXPECT_EQ(ReadBytes(Input()), meanwhile);
    EXPECT_EQ(NamesIn(Scratch.Path() / "data"), Names{"notes.txt"});
  }
  // Unchanged, the text read before the prompts is stored, in this platform's text form.
  WriteInput("eins\nzwei\rdrei");
  std::u16string expected;
  ASSERT_EQ(ReadTextFile(Input().u16string(), expected), TTextRead::Read);
  TCountingConsole* console = nullptr;
  ASSERT_TRUE(Run({TRunMode::Encrypt, typed, false}, console));
  EXPECT_EQ(Decrypted(Input()), expected);
  EXPECT_EQ(NamesIn(Scratch.Path() / "data"), Names{"notes.txt"});
}

// A container encrypted again could never be opened; a text cut at its NUL would lose the rest.
TEST_F(OperationFaultTest, EncryptingRefusesWhatIsNoPlainTextBeforeAsking) {
  const std::string container = ContainerBytes(Scratch.Path() / "c.kvx", OldText());
  fs::remove(Scratch.Path() / "c.kvx");
  const struct {
    std::string bytes;
    std::u16string message;
  } cases[] = {
      {container, u"ist bereits verschlüsselt!"},
      {PlainBytes(u"vorher\r\n") + std::string(1, '\0') + PlainBytes(u"nachher\r\n"),
       u"ist keine Textdatei!"},
      {std::string("\xFF\xFE\x61\0\0\0\x62\0", 8), u"ist keine Textdatei!"},  // UTF-16LE "a", NUL, "b"
      {"\xEF\xBB\xBF\x41\xE4\x42", u"ist als UTF-8 gekennzeichnet, enthält aber ungültige Zeichen!"},
  };
  for (const auto& c : cases) {
    // Linux reads bytes after a UTF-8 mark that are no UTF-8 as Windows-1252, so it takes them.
    std::u16string decoded;
    if (c.bytes.starts_with(kUtf8Mark) && DecodeTextFile(c.bytes, decoded)) continue;
    WriteInput(c.bytes);
    TCountingConsole* console = nullptr;
    EXPECT_FALSE(Run({TRunMode::Encrypt, u"geheim1\rgeheim1\r", false}, console));
    EXPECT_EQ(console->Output,
              u"Die Datei \"" + Input().u16string() + u"\" " + c.message + std::u16string(LineEnd()));
    EXPECT_EQ(console->Signals, std::vector<TConsoleSignal>{TConsoleSignal::Beep});
    EXPECT_EQ(State.Outcome, TRunOutcome::Refused);
    EXPECT_EQ(ReadBytes(Input()), c.bytes);
    EXPECT_EQ(NamesIn(Scratch.Path() / "temp"), Names{});
  }
}

// A file beyond the program's limits is refused by its size before any prompt and unread (a
// sparse file of that size takes no room and would take long to read).
TEST_F(OperationFaultTest, AFileBeyondTheLimitsIsRefusedBeforeAsking) {
  const std::u16string text = IntToText(static_cast<std::int64_t>(TKolvex::MaxTextUnits()));
  const std::u16string bytes = IntToText(static_cast<std::int64_t>(TKolvex::MaxFileSize()));
  const struct {
    TRunMode mode;
    std::uint64_t size;
    std::u16string line;
  } cases[] = {
      {TRunMode::Encrypt, 3 * TKolvex::MaxTextUnits() + 4,
       u"ist zu groß: Kolvex verschlüsselt Texte bis " + text + u" Zeichen (UTF-16-Einheiten)!"},
      {TRunMode::ConvertLegacy, TKolvex::MaxTextUnits() + 1,
       u"ist zu groß: Kolvex verschlüsselt Texte bis " + text + u" Zeichen (UTF-16-Einheiten)!"},
      {TRunMode::Decrypt, TKolvex::MaxFileSize() + 1,
       u"ist zu groß: Eine verschlüsselte Datei hat höchstens " + bytes + u" Bytes!"},
      {TRunMode::Edit, TKolvex::MaxFileSize() + 1,
       u"ist zu groß: Eine verschlüsselte Datei hat höchstens " + bytes + u" Bytes!"},
  };
  for (const auto& c : cases) {
    WriteInput("");
    fs::resize_file(Input(), c.size);
    TCountingConsole* console = nullptr;
    EXPECT_FALSE(Run({c.mode, u"12345\rgeheim1\rgeheim1\r", false}, console));
    EXPECT_EQ(console->Output,
              u"Die Datei \"" + Input().u16string() + u"\" " + c.line + std::u16string(LineEnd()));
    EXPECT_EQ(State.Outcome, TRunOutcome::Refused);
    EXPECT_EQ(fs::file_size(Input()), c.size);
  }
  fs::remove(Input());
}

// The console goes (its terminal hung up, the reader of its output ended) while the editor has
// the working copy: the edits are stored all the same, or kept where they cannot be, and /A
// asks no new password that no one could see.
TEST_F(OperationFaultTest, EditsOutliveALostConsole) {
  const std::string container = ContainerBytes(Input(), OldText());
  const std::string legacy = LegacyBytes(PlainBytes(OldText()));
  const std::u16string password = std::u16string(kPassword) + u"\r";
  TCountingConsole* console = nullptr;
  LoseConsoleAfter = u"Warte...";

  ASSERT_TRUE(Run({TRunMode::Edit, password, true}, console));
  EXPECT_EQ(Decrypted(Input()), OldText() + u"Neue Zeile\r\n");
  EXPECT_EQ(NamesIn(Scratch.Path() / "temp"), Names{});

  // Storing fails: the copy with the edits stays.
  WriteInput(container);
  LoseConsoleAfter.clear();
  ClearFileFault();
  ASSERT_TRUE(Run({TRunMode::Edit, password, true}, console));
  int beforeEditor = 0;
  for (const auto& mark : console->Marks) {
    if (mark.Text == u"Warte...") beforeEditor = mark.Primitives;
  }
  WriteInput(container);
  LoseConsoleAfter = u"Warte...";
  InjectFault(beforeEditor + 1, true);
  EXPECT_FALSE(Run({TRunMode::Edit, password, true}, console));
  ClearFileFault();
  EXPECT_TRUE(State.KeepTempFile);
  EXPECT_EQ(ReadBytes(Input()), container);
  EXPECT_EQ(ReadBytes(Copy()), PlainBytes(OldText()) + kEdit);
  fs::remove(Copy());

  WriteInput(legacy);
  EXPECT_FALSE(Run({TRunMode::ConvertLegacy, u"42\r", true}, console));
  EXPECT_FALSE(State.UserAborted);
  EXPECT_EQ(ReadBytes(Input()), legacy);
  EXPECT_EQ(ReadBytes(Copy()), PlainBytes(OldText()) + kEdit);
  fs::remove(Copy());
}

// Each cause has its words, told for the file the step failed on; a mode refuses before its
// prompts where it could not replace the input file.
TEST_F(OperationFaultTest, EachCauseIsToldWithTheFile) {
  WriteInput(ContainerBytes(Input(), OldText()));
  const struct {
    TFileCause cause;
    std::u16string words;
  } cases[] = {
      {TFileCause::NoSpace, u"Auf dem Datenträger ist kein Platz mehr frei"},
      {TFileCause::QuotaExceeded, u"Das Speicherkontingent ist erschöpft"},
      {TFileCause::ReadOnlyFileSystem, u"Das Dateisystem ist schreibgeschützt"},
      {TFileCause::AccessDenied, u"Der Zugriff wurde verweigert"},
      {TFileCause::NameTooLong, u"Der Name ist zu lang"},
      {TFileCause::NotFound, u"Sie existiert nicht"},
      {TFileCause::Other, u"Systemfehler " + IntToText(CodeOfCause(TFileCause::Other))},
  };
  for (const auto& c : cases) {
    TCountingConsole* console = nullptr;
    InjectFault(1, false, CodeOfCause(c.cause));
    EXPECT_FALSE(Run({TRunMode::Decrypt, u"geheim1\r", false}, console));
    ClearFileFault();
    EXPECT_EQ(console->Output, Lines({u"Die Datei \"" + Input().u16string() +
                                      u"\" kann nicht ersetzt werden: " + c.words + u"!"}));
    EXPECT_EQ(State.Outcome, TRunOutcome::Refused);
  }
}

// The step that failed names the file it failed on: the input read, the working copy created,
// the new input file written. The input is read once, before the prompt, never again after it.
TEST_F(OperationFaultTest, EachStepIsToldWithItsFile) {
  const std::string container = ContainerBytes(Input(), OldText());
  const std::u16string input = Input().u16string(), copy = Copy().u16string();
  const std::u16string denied = u" werden: Der Zugriff wurde verweigert!";
  const std::u16string hint = u"Passworthinweis: \"Hinweis\"";
  const struct {
    TRunMode mode;
    int nth;  // the primitive that fails
    std::u16string tail;
  } cases[] = {
      {TRunMode::Decrypt, 2,
       Lines({u"Kann Hinweis nicht auslesen!", u"Die Datei \"" + input + u"\" kann nicht gelesen" + denied})},
      {TRunMode::Edit, 6,
       Lines({u"Entschlüssle...Fehler!", u"Die Datei \"" + copy + u"\" kann nicht angelegt" + denied})},
      {TRunMode::Decrypt, 8,
       Lines({u"Kopiere...Fehler!",
              u"Es trat ein Fehler beim Kopieren der TMP-Datei nach \"" + input + u"\" auf!",
              u"Die Datei \"" + input + u"\" kann nicht geschrieben" + denied})},
  };
  for (const auto& c : cases) {
    WriteInput(container);
    TCountingConsole* console = nullptr;
    InjectFault(c.nth, false, CodeOfCause(TFileCause::AccessDenied));
    EXPECT_FALSE(Run({c.mode, u"geheim1\r", c.mode == TRunMode::Edit}, console));
    ClearFileFault();
    EXPECT_TRUE(console->Output.ends_with(c.tail)) << EncodeUtf8(console->Output);
    EXPECT_EQ(ReadBytes(Input()), container);
  }
}

// A container decrypted by another run while this one waited at its prompt is no wrong password.
TEST_F(OperationFaultTest, AFileChangedAtThePromptIsToldAsChanged) {
  WriteInput(ContainerBytes(Input(), OldText()));
  const std::string plain = PlainBytes(u"entschlüsselt\r\n");
  for (const TModeCase& c :
       {TModeCase{TRunMode::Decrypt, u"geheim1\r", false}, TModeCase{TRunMode::Edit, u"geheim1\r", true}}) {
    WriteInput(ContainerBytes(Input(), OldText()));
    TCountingConsole* console = nullptr;
    EXPECT_FALSE(Run(c, console, [&] { WriteInput(plain); }));
    EXPECT_TRUE(console->Output.ends_with(
        Lines({u"Entschlüssle...Fehler!", u"Die Datei \"" + Input().u16string() +
                                              u"\" wurde inzwischen von einem anderen Programm geändert!"})))
        << EncodeUtf8(console->Output);
    EXPECT_EQ(ReadBytes(Input()), plain);
  }
}

// A change in place at the prompt that keeps the size and the time stamp (as one within a tick
// of a coarse clock does) is told by the bytes, in every mode that replaces the file it read.
TEST_F(OperationFaultTest, AChangeThatKeepsTheFilesIdentityIsToldByTheBytes) {
  const std::u16string password = kPassword;
  const std::string container = ContainerBytes(Scratch.Path() / "c.kvx", OldText());
  fs::remove(Scratch.Path() / "c.kvx");
  const struct {
    TModeCase Mode;
    std::string Start;
    std::u16string Progress;
  } cases[] = {
      {{TRunMode::Encrypt, password + u"\r" + password + u"\r", false},
       PlainBytes(OldText()),
       u"Verschlüssle..."},
      {{TRunMode::Decrypt, password + u"\r", false}, container, u"Entschlüssle..."},
      {{TRunMode::Edit, password + u"\r", true}, container, u"Entschlüssle..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode.mode));
    WriteInput(c.Start);
    TCountingConsole* console = nullptr;
    bool kept = false;
    EXPECT_FALSE(Run(c.Mode, console, [&] { kept = ChangeInPlaceKeepingIdentity(Input()); }));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(console->Output.ends_with(
        Lines({c.Progress + u"Fehler!", u"Die Datei \"" + Input().u16string() +
                                            u"\" wurde inzwischen von einem anderen Programm geändert!"})))
        << EncodeUtf8(console->Output);
    std::string changed = c.Start;
    changed[changed.size() / 2] ^= 0x20;
    EXPECT_EQ(ReadBytes(Input()), changed);
    EXPECT_EQ(NamesIn(Scratch.Path() / "data"), Names{"notes.txt"});
    EXPECT_EQ(NamesIn(Scratch.Path() / "temp"), Names{});
  }
}

// No mode writes legacy files, but the transform can.
TEST_F(OperationFaultTest, EveryFailingPrimitiveOfLegacyEncodingKeepsTheTarget) {
  const std::string plain = PlainBytes(OldText());
  WriteInput(plain);
  const fs::path target = Scratch.Path() / "temp" / "old.dat";
  ResetState();
  State.LegacyKey = kLegacyKey;
  Previous = SetConsoleDevice(std::make_unique<TFakeConsole>(80));
  ClearFileFault();
  ASSERT_TRUE(TransformFile(Input().u16string(), target.u16string(), false, true));
  const int primitives = FileOpCount();
  for (const bool persistent : {false, true}) {
    for (int nth = 1; nth <= primitives; ++nth) {
      std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
      auto device = std::make_unique<TFakeConsole>(80);
      TFakeConsole* console = device.get();
      SetConsoleDevice(std::move(device));
      InjectFileFault(nth, persistent);
      EXPECT_FALSE(TransformFile(Input().u16string(), target.u16string(), false, true)) << nth;
      ClearFileFault();
      EXPECT_EQ(console->Output, u"Verschlüssle...") << nth;
      EXPECT_EQ(ReadBytes(target), "old") << nth;
      EXPECT_EQ(NamesIn(target.parent_path()), Names{"old.dat"}) << nth;
    }
  }
  InjectFileFault(primitives + 1, true);
  EXPECT_TRUE(TransformFile(Input().u16string(), target.u16string(), false, true));
  ClearFileFault();
  EXPECT_EQ(ReadBytes(target), LegacyBytes(plain));
}

#ifndef _WIN32

// A temporary folder without room for the working copy (a small memory file system): the
// copy goes to the next temporary folder, and the edit is stored as ever.
TEST_F(OperationFaultTest, AWorkingCopyWithoutRoomMovesToTheNextTemporaryFolder) {
  const fs::path full = Scratch.Path() / "voll";
  fs::create_directories(full);
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4k") != 0) GTEST_SKIP() << "mounting needs root";
  WriteInput(ContainerBytes(Input(), OldText()));
  TCountingConsole* console = nullptr;
  std::u16string usedCopy;
  const bool done = Run({TRunMode::Edit, std::u16string(kPassword) + u"\r", true}, console, nullptr, [&] {
    State.TempFolder = CreateRunFolder((full / "").u16string());
    State.TempFile = State.TempFolder + u"notes_tmp.txt";
    State.SpareTempDirs = {(Scratch.Path() / "temp" / "").u16string()};
  });
  EXPECT_TRUE(done) << EncodeUtf8(console->Output);
  EXPECT_EQ(Decrypted(Input()), OldText() + AsciiToText(kEdit));
  EXPECT_EQ(State.TempFile.substr(0, Copy().parent_path().u16string().size()),
            Copy().parent_path().u16string());
  EXPECT_EQ(NamesIn(full), Names());
  EXPECT_EQ(NamesIn(Scratch.Path() / "temp"), Names());
  ::umount2(full.c_str(), MNT_DETACH);
}

// The input's user attributes cannot be given to the new file (made to fail at a step that
// copies them: the check before the prompts, then the replacement itself): the file stays as it
// was, and the line says why.
TEST_F(OperationFaultTest, AnAttributeThatCannotBeKeptLeavesTheFileAndSaysWhy) {
  const std::string plain = PlainBytes(u"eins\r\n");
  WriteInput(plain);
  if (::setxattr(Input().c_str(), "user.herkunft", "Büro", 5, 0) != 0)
    GTEST_SKIP() << "no user attributes here";
  const TModeCase encrypt = {TRunMode::Encrypt, std::u16string(kPassword) + u"\r" + kPassword + u"\r", false};
  TCountingConsole* console = nullptr;
  ClearFileFault();
  ASSERT_TRUE(Run(encrypt, console));
  const int primitives = FileOpCount();
  const std::u16string line = u"Die Datei \"" + Input().u16string() +
                              u"\" kann nicht ersetzt werden: Ihre Zugriffsrechte (ACL) oder "
                              u"Benutzerattribute lassen sich nicht übernehmen!";
  int told = 0;
  for (int nth = 1; nth <= primitives; ++nth) {
    WriteInput(plain);
    InjectFault(nth, false);
    const bool done = Run(encrypt, console);
    if (console->Output.find(line) == std::u16string::npos) continue;
    ++told;
    EXPECT_FALSE(done);
    EXPECT_EQ(ReadBytes(Input()), plain);
  }
  EXPECT_EQ(told, 2);
}

#endif

}  // namespace
