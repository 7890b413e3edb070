// The open command and the import pass: work file bytes, preview lines, progress, the
// cancel path and the failures it reports.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "controller/progress_steps.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/utf8.h"
#include "faulty_files.h"
#include "pass_fixture.h"
#include "reference_model.h"

namespace vemor::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

class ImportPassTest : public PassFixture {};

// One row of the example table. The source bytes and settings go in, and the work file bytes and
// preview lines must come out. The two results are kept apart because they differ: an empty source
// still gives a work file of one CRLF but no preview line.
struct ImportCase {
  const char* name;
  std::string source;
  ImportSettings settings;
  std::string work;
  Lines lines;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ImportCase. Without it a failing case would be printed as a raw dump of the object's bytes.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class ImportExamples : public PassFixture, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportExamples, WorkFileAndPreview) {
  const ImportCase& c = GetParam();
  // The settings go through the controls and must be set before Import, since a later change takes
  // effect only at the next pass.
  SetControl(SettingControl::SourceGroup, c.settings.srcCode);
  SetControl(SettingControl::ControlGroup, c.settings.ctrlMode);
  SetControl(SettingControl::TabSlider, c.settings.tabWidth);
  SetControl(SettingControl::ReplacementGroup, c.settings.replMode);
  Import(c.source);
  EXPECT_EQ(ReadFile(WorkFile()), c.work);
  EXPECT_EQ(SourcePreview(), c.lines);
  EXPECT_TRUE(S().SourceReady);
  // The bar is back at 0 once the pass is over, so the movement itself has to be checked through
  // window.steps in other tests.
  EXPECT_EQ(window.progressPosition, 0);
  EXPECT_EQ(window.progressMax, 100);
}

const ImportSettings kDefault{};
const ImportSettings kKeep{.ctrlMode = 0};

// The break rules these rows fix: CRLF, LF, CR and LFCR all end a line, a run of breaks after text
// counts once, a break at the very start is kept, and the file ends with one CRLF. So "\r\nab"
// becomes "\r\nab\r\n", while "ab\r\n\r\n\n\n" shrinks to "ab\r\n". A tab becomes its width plus
// one spaces, 6 with the default settings and 2 with tabWidth 1. Sources holding a zero byte need
// an explicit length or the s suffix, or the string would stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportExamples,
    ::testing::Values(
        ImportCase{"Empty", "", kDefault, "\r\n", {}},
        ImportCase{"OneLetter", "A", kDefault, "A\r\n", {"A"}},
        ImportCase{"OnlyBreaks", "\r\n\n\r\r", kDefault, "\r\n", {}},
        ImportCase{"BlankLinesVanish", "ab\r\n\r\nc\r\n", kDefault, "ab\r\nc\r\n", {"ab", "c"}},
        ImportCase{"LfEnds", "ab\n\nc\n", kDefault, "ab\r\nc\r\n", {"ab", "c"}},
        ImportCase{"CrEnds", "ab\r\rc\r", kDefault, "ab\r\nc\r\n", {"ab", "c"}},
        ImportCase{"LfCrEnds", "ab\n\r\n\rc\n\r", kDefault, "ab\r\nc\r\n", {"ab", "c"}},
        ImportCase{"LeadingBreak", "\r\nab", kDefault, "\r\nab\r\n", {"", "ab"}},
        ImportCase{"NoFinalBreak", "ab\r\ncd", kDefault, "ab\r\ncd\r\n", {"ab", "cd"}},
        ImportCase{"ManyFinalBreaks", "ab\r\n\r\n\n\n", kDefault, "ab\r\n", {"ab"}},
        ImportCase{"TabIsWidthPlusOne", "a\tb", kDefault, "a      b\r\n", {"a      b"}},
        ImportCase{"TabWidth1", "a\tb", {.tabWidth = 1}, "a  b\r\n", {"a  b"}},
        ImportCase{"TabWidth8", "\t", {.tabWidth = 8}, "         \r\n", {"         "}},
        ImportCase{"TabAfterBreakStartsTheLine",
                   "a\r\n\tb",
                   {.tabWidth = 2},
                   "a\r\n   b\r\n",
                   {"a", "   b"}},
        ImportCase{"ControlsReplaced",
                   std::string("\x00\x08\x1B", 3),
                   {.replMode = 2},
                   "###\r\n",
                   {"###"}},
        ImportCase{"ControlsKept",
                   "\x00\x08\x09\x1B\r\n\r\nz"s,
                   kKeep,
                   "\x00\x08\x09\x1B\r\nz\r\n"s,
                   {"\x00\x08\x09\x1B"s, "z"}},
        ImportCase{"NoEquivalentIsBlank", "\x80", kDefault, " \r\n", {" "}},
        ImportCase{"MixedExample",
                   "\r\n\t\xC0\x01\r\n\r\nB",
                   {.replMode = 1},
                   "\r\n      \xC0*\r\nB\r\n",
                   {"", "      \xC0*", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportPassTest, HeaderLines) {
  Import("x");
  // Three header lines and the single line of text. The assertion stops the test here, so the
  // indexing below can't run past the end.
  ASSERT_EQ(window.viewText.size(), 4u);
  EXPECT_EQ(window.viewText[0], W("Исходный файл: - "));
  EXPECT_EQ(window.viewText[1], tmp / "source.txt");
  EXPECT_EQ(window.viewText[2], W("---------Начало текста------------"));
}

// Every byte value in each source encoding and both control-code modes, against the plain
// byte-by-byte model.
TEST_F(ImportPassTest, EveryByteInEveryEncodingMatchesTheByteByByteModel) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The right side is built before the append, so the input is 256 + 2 + 256 = 514 bytes. The
  // second copy meets the converter after a line break and not at the start of the file.
  all += "\r\n" + all;
  for (int src = 0; src < 6; ++src) {
    for (int ctrl = 0; ctrl < 2; ++ctrl) {
      // src % 4 runs the replacement modes 0, 1, 2, 3, 0, 1 alongside the six encodings, so each
      // mode is met without a third loop.
      ImportSettings s{.srcCode = src, .ctrlMode = ctrl, .tabWidth = 3, .replMode = src % 4};
      SetControl(SettingControl::SourceGroup, s.srcCode);
      SetControl(SettingControl::ControlGroup, s.ctrlMode);
      SetControl(SettingControl::TabSlider, s.tabWidth);
      SetControl(SettingControl::ReplacementGroup, s.replMode);
      // The step count adds up over imports, so it is cleared before each one to compare with the
      // model's count for a single pass.
      window.steps = 0;
      Import(all);
      PassResult want = ReferenceImport(all, s);
      EXPECT_EQ(ReadFile(WorkFile()), want.bytes) << src << " " << ctrl;
      EXPECT_EQ(SourcePreview(), want.lines) << src << " " << ctrl;
      EXPECT_EQ(window.steps, want.steps);
      // Byte 0x7F is in the input twice, yet it must not reach the work file even with ctrlMode 0,
      // which keeps other control codes.
      EXPECT_EQ(ReadFile(WorkFile()).find('\x7F'), std::string::npos);
    }
  }
}

TEST_F(ImportPassTest, ProgressStepsByExactEquality) {
  struct Case {
    std::size_t size;
    int steps;
  };
  // One step is due for every size / 100 bytes, in whole numbers, so the count is often not 100.
  // 250 bytes give a step every 2 bytes, 125 in all; 199 give one per byte, 199 in all; 12345 give
  // one per 123 bytes, 100 in all. Below 100 bytes the quotient is 0 and the bar never moves.
  for (Case c : {Case{99, 0}, Case{100, 100}, Case{250, 125}, Case{199, 199}, Case{12345, 100}}) {
    window.steps = 0;
    Import(std::string(c.size, 'a'));
    EXPECT_EQ(window.steps, c.steps) << c.size;
    EXPECT_EQ(window.progressPosition, 0);
  }
  // Large inputs cross the block boundary of the file layer.
  window.steps = 0;
  Import(std::string(3 * kBlockSize + 77, 'a'));
  EXPECT_EQ(window.steps, 100);
}

TEST_F(ImportPassTest, LongLinesAcrossBlocksMatchTheModel) {
  std::string text;
  for (int i = 0; text.size() < 2 * kBlockSize + 500; ++i) {
    // The lengths run 0, 7919, 15838 and so on, so block edges fall at varying places within
    // lines. The ending puts a tab before a CRLF and an extra CR after it, which makes tab
    // expansion and the joining of breaks part of the comparison too.
    text += std::string(static_cast<std::size_t>(i * 7919 % 300000), 'x') + "\t\r\n\r";
  }
  Import(text);
  PassResult want = ReferenceImport(text, kDefault);
  EXPECT_EQ(ReadFile(WorkFile()), want.bytes);
  EXPECT_EQ(SourcePreview(), want.lines);
}

TEST_F(ImportPassTest, CancelAfterAnImportKeepsTheWorkFileAndRefusesExport) {
  Import("text");
  std::string before = ReadFile(WorkFile());
  window.openAnswer.reset();
  controller.KeyOpenFClick();
  // A cancelled dialog leaves the earlier work file and source name alone but withdraws
  // SourceReady, so a good import from before no longer counts as ready.
  EXPECT_FALSE(S().SourceReady);
  EXPECT_EQ(window.viewText, (Lines{"", W(" !!! Осторожно !!!"),
                                    W("Исходный файл выбран не был! Предыдущее значение:"), "",
                                    tmp / "source.txt"}));
  EXPECT_EQ(ReadFile(WorkFile()), before);
  EXPECT_EQ(S().SourceName, tmp / "source.txt");
}

TEST_F(ImportPassTest, CancelWithEmptySourceNameFallsBackToTheDefault) {
  S().SourceName.clear();
  controller.KeyOpenFClick();
  EXPECT_EQ(S().SourceName, tmp / "home/default.txt");
  EXPECT_EQ(window.viewText.back(), tmp / "home/default.txt");
}

TEST_F(ImportPassTest, ASecondImportReplacesTheWorkFile) {
  Import("a long first text\r\nwith two lines");
  Import("b");
  EXPECT_EQ(ReadFile(WorkFile()), "b\r\n");
}

TEST_F(ImportPassTest, WorkFolderAndFileAreOwnerOnly) {
  Import("a");
  struct stat st {};
  ASSERT_EQ(stat((tmp / "work").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. The folder needs the execute bit
  // for its owner to enter it; the file does not.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(WorkFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ImportPassTest, SettingsChangedAfterAnImportApplyAtTheNext) {
  Import("a\tb");
  SetControl(SettingControl::TabSlider, 1);
  // Moving the slider must not rewrite the existing file: it still has the 6 spaces of the default
  // width, and only the second import gives 2.
  EXPECT_EQ(ReadFile(WorkFile()), "a      b\r\n");
  Import("a\tb");
  EXPECT_EQ(ReadFile(WorkFile()), "a  b\r\n");
}

// A source or work file that fails: the lines so far, then the error lines; the export is
// refused and the work file from before stays.
struct FailureCase {
  const char* name;
  // Sets up the fault, or points sourceName at something unreadable. A plain function pointer is
  // enough as long as the lambdas in the table capture nothing.
  void (*arrange)(FaultyFiles&, const TempDir&, std::string& sourceName);
  // Chooses which message is expected, and whether the source name or the work file name follows
  // it.
  bool sourceSide;
  bool showsPreview;  // whether source lines come before the error lines
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ImportFailures : public PassFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ImportFailures, ReportedAndExportRefused) {
  const FailureCase& c = GetParam();
  // A successful import comes first, so there is an old work file to preserve and a SourceReady
  // that has to turn false. It must run before the faults object exists, or the fault could hit
  // this pass instead.
  Import("old text");
  const std::string oldWork = ReadFile(WorkFile());

  std::string text;
  // About 2.5 million bytes. The text has to stay longer than every midway limit in the table and
  // shorter than the 10000000 bytes claimed in CutShort, or those cases would no longer fail where
  // they should.
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + "\r\n";
  WriteFile(tmp / "new.txt", text);
  std::string sourceName = tmp / "new.txt";
  FaultyFiles faults;
  c.arrange(faults, tmp, sourceName);
  window.openAnswer = sourceName;
  controller.KeyOpenFClick();

  EXPECT_FALSE(S().SourceReady);
  EXPECT_EQ(ReadFile(WorkFile()), oldWork);
  // Only the work file may be in the folder, so a pass that failed halfway leaves no partial file
  // beside it.
  EXPECT_EQ(ListFolder(tmp / "work"), "temp1.tmp ");
  // Three header lines and five error lines are the least there can be. This must hold before the
  // iterators below are formed, since begin() + 3 and end() - 5 would otherwise leave the vector.
  ASSERT_GE(window.viewText.size(), 3u + 5u);
  // What the preview shows before the error is the start of the text.
  Lines shown(window.viewText.begin() + 3, window.viewText.end() - 5);
  EXPECT_EQ(!shown.empty(), c.showsPreview);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::string full = "line " + std::to_string(i);
    // The line in hand when the pass stopped may be cut short.
    ASSERT_EQ(shown[i], i + 1 < shown.size() ? full : full.substr(0, shown[i].size())) << i;
  }
  auto tail = Lines(window.viewText.end() - 5, window.viewText.end());
  EXPECT_EQ(tail[0], "");
  EXPECT_EQ(tail[1], W(" !!! Ошибка !!!"));
  EXPECT_EQ(tail[2], c.sourceSide ? W(" Исходный файл не удалось прочитать:")
                                  : W(" Рабочий файл не удалось записать:"));
  EXPECT_EQ(tail[3], c.sourceSide ? sourceName : WorkFile());
  // The reason differs from case to case, so it only has to be present.
  EXPECT_FALSE(tail[4].empty());
  EXPECT_EQ(window.progressPosition, 0);

  // The refusal is tried for real here, through the export itself and not just the flag.
  controller.Export();
  EXPECT_EQ(window.textNew[1], W(" Я не понял??? Вам что, всё равно что корректировать?"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFailures,
    ::testing::Values(
        FailureCase{"Missing",
                    [](FaultyFiles&, const TempDir& t, std::string& n) { n = t / "nothing.txt"; },
                    true, false},
        FailureCase{"Folder",
                    [](FaultyFiles&, const TempDir& t, std::string& n) { n = t / "work"; }, true,
                    false},
        FailureCase{"NoPermission",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "new.txt";
                      f.openReadError = std::errc::permission_denied;
                    },
                    true, false},
        FailureCase{"ReadErrorMidway",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "new.txt";
                      // The first block arrives whole and the failure falls in the second, so some
                      // lines are already in the preview.
                      f.readFailsAfter = kBlockSize + 10;
                    },
                    true, true},
        FailureCase{"CutShort",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "new.txt";
                      f.reportedSize = 10000000;  // the file ends before the size it claimed
                    },
                    true, true},
        FailureCase{"WorkFolderCannotBeMade",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "work";
                      f.dirError = std::errc::permission_denied;
                    },
                    false, false},
        FailureCase{"WorkFileCannotBeCreated",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "temp1";
                      f.createError = std::errc::read_only_file_system;
                    },
                    false, false},
        FailureCase{"DiskFullMidway",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "temp1";
                      f.writeFailsAfter = 1000;
                    },
                    false, true},
        FailureCase{"CommitFails",
                    [](FaultyFiles& f, const TempDir&, std::string&) {
                      f.match = "temp1";
                      // Reading and writing both succeed and only the last step fails. The old
                      // work file must survive even this, so the new content can't take its place
                      // before the commit.
                      f.commitFails = true;
                    },
                    false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes are 64-bit: a source claiming more than 4 GiB keeps its size and its progress
// arithmetic (the read then fails early, so the test stays small).
TEST_F(ImportPassTest, SizesAbove4GiBAreNotTruncated) {
  WriteFile(tmp / "big.txt", std::string(1000, 'a'));
  FaultyFiles faults;  // in force until the end of the test; the pass reads its settings
  // cppcheck-suppress unreadVariable
  faults.match = "big.txt";
  // The braces make the shift 64-bit; 5 << 30 doesn't fit in an int.
  const std::int64_t big = (std::int64_t{5} << 30) + 123;
  // cppcheck-suppress unreadVariable
  faults.reportedSize = big;
  window.openAnswer = tmp / "big.txt";
  controller.KeyOpenFClick();
  EXPECT_EQ(window.steps, 0);     // 1000 bytes of 5 GiB: not a hundredth yet
  EXPECT_FALSE(S().SourceReady);  // the file was shorter than it claimed
  EXPECT_EQ(window.viewText.back(), W("файл стал короче во время чтения"));

  // The steps of the whole size: a hundred, whatever pieces it is read in.
  ProgressSteps steps(big);
  const std::int64_t half = steps.Advance(big / 2);
  // A step is 53687092 bytes, and 50 of them make 2684354600, just under half the size. Cut to 32
  // bits the size would be 1073741947, and this position would already lie past its end.
  EXPECT_EQ(half, 50);
  EXPECT_EQ(half + steps.Advance(big / 2 + 7) + steps.Advance(big), 100);
  EXPECT_EQ(steps.Advance(big + 12345), 0);  // bytes past the size leave the bar full
}

}  // namespace
}  // namespace vemor::test

namespace vemor::test {
namespace {

TEST_F(ImportPassTest, ADroppedFileImportsAsIfChosen) {
  // An old line is put in the view to prove that the import clears it, as the full comparison at
  // the end has no room for it.
  window.viewText = {"earlier"};
  SetControl(SettingControl::SourceGroup, encAscii866);
  // In code page 866 these bytes are a capital and a small Cyrillic letter, which Windows-1251
  // holds at 0xC0 and 0xE0.
  WriteFile(tmp / "dropped.txt", "\x80\xA0\r\n");
  controller.OpenFile(tmp / "dropped.txt");
  EXPECT_EQ(window.openDialogs, 0);
  EXPECT_EQ(S().SourceName, tmp / "dropped.txt");
  EXPECT_TRUE(S().SourceReady);
  EXPECT_EQ(ReadFile(WorkFile()), "\xC0\xE0\r\n");
  EXPECT_EQ(window.viewText, (Lines{W("Исходный файл: - "), tmp / "dropped.txt",
                                    W("---------Начало текста------------"), "\xC0\xE0"}));
}

}  // namespace
}  // namespace vemor::test

namespace vemor::test {
namespace {

// The header shows the source's name as Windows-1251: a UTF-8 name converted, and a name
// that is not UTF-8 (an old archive's Windows-1251 name) byte for byte, never as '?'.
TEST_F(ImportPassTest, NamesShowInWindows1251WhateverTheirBytes) {
  struct Case {
    std::string file;   // the name on disk
    std::string shown;  // the name part of the header line
  };
  // The first name has five letters of two bytes each and shrinks to five bytes. The second is
  // those five bytes already: 0xEA would open a three-byte sequence, but 0xED can't continue it,
  // so the name isn't UTF-8 and passes through unchanged.
  for (const Case& c :
       {Case{"\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0.txt", "\xEA\xED\xE8\xE3\xE0.txt"},
        Case{"\xEA\xED\xE8\xE3\xE0.txt", "\xEA\xED\xE8\xE3\xE0.txt"},
        Case{"plain.txt", "plain.txt"}}) {
    Import("text", c.file);
    EXPECT_EQ(window.viewText[1], tmp.path() + "/" + c.shown);
    EXPECT_EQ(SourcePreview(), Lines{"text"});
  }
  // Names that are not UTF-8 even where they look like it.
  for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF8\x88\x80\x80\x80"}) {
    EXPECT_FALSE(IsUtf8(bad)) << bad;
    EXPECT_EQ(NameToCp1251(bad), bad);
  }
  // Valid sequences of two, three and four bytes, so the strictness above doesn't turn away proper
  // names.
  EXPECT_TRUE(IsUtf8("\xD0\xB0\xE2\x82\xAC\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace vemor::test
