// The export pass: target bytes, result preview, progress, the refusal, and the safe
// write that never leaves a half-written or lost file.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "faulty_files.h"
#include "pass_fixture.h"
#include "reference_model.h"
#include "work_file.h"

namespace vemor::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

class ExportPassTest : public PassFixture {
 protected:
  // Puts bytes in the work file as if an import had written them.
  void SetWork(const std::string& bytes) {
    Import("x");
    WriteFile(WorkFile(), bytes);
    AdoptWorkFile(S());
    S().Lines = ReferenceIndex(bytes);
  }
  void Export(int dstCode, const std::string& target = "out.lit") {
    SetControl(SettingControl::TargetGroup, dstCode);
    S().TargetName = tmp / target;
    controller.Export();
  }
  Lines SuccessLines(const std::string& target) const {
    return {"", W(" !!! Поздравляю !!!"),       "", W(" Ваш файл :"), "", target,
            "", W(" Был успешно записан :-) :")};
  }
  Lines FailureLines(const std::string& target, const std::string& reason) const {
    return {"", W(" !!! Ошибка !!!"),
            "", W(" Ваш файл :"),
            "", target,
            "", W(" Записать не удалось: ") + W(reason)};
  }
};

TEST_F(ExportPassTest, Koi8RExample) {
  SetWork("\xC0\xE1\r\n\xB8\xAB\r\n"s);
  Export(encKoi8R);
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "\xE1\xC2\r\n\xA3\x7F\r\n"s);
  EXPECT_EQ(window.textNew, (Lines{"\xE1\xC2", "\xA3\x7F"}));
  EXPECT_EQ(window.viewText, SuccessLines(tmp / "out.lit"));
  EXPECT_EQ(window.progressPosition, 0);
}

// Ё and ё are written where 866 and KOI8-R have them; what a target lacks (« in either)
// becomes the marker byte 0x7F.
TEST_F(ExportPassTest, YoIsWrittenIn866AndKoi8R) {
  SetWork("\xA8\xB8\xAB\r\n"s);
  Export(encAscii866);
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "\xF0\xF1\x7F\r\n"s);
  Export(encKoi8R);
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "\xB3\xA3\x7F\r\n"s);
}

// Every byte value through each target table, against the plain byte-by-byte model.
TEST_F(ExportPassTest, EveryByteMatchesTheByteByByteModel) {
  std::string work = "\r\n";
  for (int b = 0; b < 256; ++b) work += static_cast<char>(b);
  work += "\r\n\r\nend\r\n";
  SetWork(work);
  for (int dst = 0; dst < 3; ++dst) {
    window.steps = 0;
    Export(dst);
    PassResult want = ReferenceExport(work, dst);
    EXPECT_EQ(ReadFile(tmp / "out.lit"), want.bytes) << dst;
    EXPECT_EQ(window.textNew, want.lines) << dst;
    EXPECT_EQ(window.steps, want.steps) << dst;
  }
  EXPECT_EQ(ReadFile(tmp / "out.lit"), work);  // 1251 is a plain copy
  EXPECT_EQ(window.textNew.front(), "");       // a leading line end gives an empty first line
}

TEST_F(ExportPassTest, OnlyALineEndGivesNoPreviewLines) {
  Import("\r\n\r\n");
  window.textNew = {"naming lines"};
  Export(encAscii866);
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "\r\n");
  EXPECT_TRUE(window.textNew.empty());
}

TEST_F(ExportPassTest, ProgressFollowsTheWorkFileSize) {
  for (auto [size, steps] : {std::pair{99, 0}, std::pair{100, 100}, std::pair{150, 150}}) {
    SetWork(std::string(static_cast<std::size_t>(size), 'a'));
    window.steps = 0;
    Export(encAnsi1251);
    EXPECT_EQ(window.steps, steps) << size;
    EXPECT_EQ(window.progressPosition, 0);
  }
}

TEST_F(ExportPassTest, RepeatedExportsWithOtherEncodingsAndNames) {
  Import("\xC0\xE1 text\r\n");
  Export(encAscii866, "a.txt");
  Export(encKoi8R, "b.txt");
  EXPECT_EQ(ReadFile(tmp / "a.txt"), "\x80\xA1 text\r\n"s);
  EXPECT_EQ(ReadFile(tmp / "b.txt"), "\xE1\xC2 text\r\n"s);
  EXPECT_EQ(window.textNew, Lines{"\xE1\xC2 text"});
}

TEST_F(ExportPassTest, RefusesWithoutAnImport) {
  window.viewText = {"kept"};
  window.progressPosition = 7;
  S().TargetName = tmp / "out.lit";
  controller.Export();
  EXPECT_EQ(window.textNew, (Lines{"", W(" Я не понял??? Вам что, всё равно что корректировать?"),
                                   "", W("  ДНК корректируют в соседнем кабинете!!!"), ""}));
  EXPECT_EQ(window.viewText, Lines{"kept"});
  EXPECT_EQ(window.progressPosition, 7);
  EXPECT_FALSE(Exists(tmp / "out.lit"));
  EXPECT_FALSE(Exists(WorkFile()));
}

TEST_F(ExportPassTest, TheSourceAsTargetIsReplacedWhole) {
  Import("first\r\nsecond\r\n", "book.txt");
  Export(encAscii866, "book.txt");
  EXPECT_EQ(ReadFile(tmp / "book.txt"), "first\r\nsecond\r\n");
  EXPECT_EQ(ListFolder(tmp.path()), "book.txt home work ");
}

TEST_F(ExportPassTest, AReplacedFileKeepsItsPermissions) {
  SetWork("abc\r\n");
  WriteFile(tmp / "out.lit", "old");
  ASSERT_EQ(chmod((tmp / "out.lit").c_str(), 0640), 0);
  Export(encAnsi1251);
  struct stat st {};
  ASSERT_EQ(stat((tmp / "out.lit").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "abc\r\n");
}

// A failed export reports why, leaves whatever stood under the target name as it was,
// leaves no temporary file, and keeps the import in force.
struct ExportFailure {
  const char* name;
  void (*arrange)(FaultyFiles&, const TempDir&, std::string& target);
  const char* reason;  // nullptr: the system's reason, whatever it says
};

void PrintTo(const ExportFailure& c, std::ostream* os) { *os << c.name; }

class ExportFailures : public ExportPassTest,
                       public ::testing::WithParamInterface<ExportFailure> {};

TEST_P(ExportFailures, ReportedAndNothingLost) {
  const ExportFailure& c = GetParam();
  std::string text;
  for (int i = 0; i < 120000; ++i) text += "line " + std::to_string(i) + "\r\n";
  Import(text);
  WriteFile(tmp / "out.lit", "precious");
  std::string target = tmp / "out.lit";
  FaultyFiles faults;
  c.arrange(faults, tmp, target);
  S().TargetName = target;
  controller.Export();

  ASSERT_EQ(window.viewText.size(), 8u);
  Lines got = window.viewText;
  if (c.reason == nullptr) {
    EXPECT_GT(got[7].size(), W(" Записать не удалось: ").size());
    got[7] = W(" Записать не удалось: ");
  }
  EXPECT_EQ(got, FailureLines(target, c.reason ? c.reason : ""));
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "precious");
  EXPECT_EQ(ListFolder(tmp.path()), "home out.lit source.txt work ");
  EXPECT_TRUE(S().SourceReady);
  EXPECT_EQ(window.progressPosition, 0);

  // With the fault gone, the same import exports fine.
  SetFileLayer(nullptr);
  S().TargetName = tmp / "out.lit";
  if (Exists(WorkFile())) {
    controller.Export();
    EXPECT_EQ(ReadFile(tmp / "out.lit"), text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFailures,
    ::testing::Values(
        ExportFailure{"NoName", [](FaultyFiles&, const TempDir&, std::string& t) { t.clear(); },
                      "имя файла не выбрано"},
        ExportFailure{"TheWorkFile",
                      [](FaultyFiles&, const TempDir& d, std::string& t) {
                        t = d / "work/../work/temp1.tmp";
                      },
                      "это рабочий файл программы"},
        ExportFailure{"NoSuchFolder",
                      [](FaultyFiles&, const TempDir& d, std::string& t) { t = d / "none/x.lit"; },
                      nullptr},
        ExportFailure{"AFolder",
                      [](FaultyFiles&, const TempDir& d, std::string& t) { t = d / "home"; },
                      nullptr},
        ExportFailure{"NoPermission",
                      [](FaultyFiles& f, const TempDir&, std::string&) {
                        f.match = "out.lit";
                        f.createError = std::errc::permission_denied;
                      },
                      nullptr},
        ExportFailure{"DiskFullMidway",
                      [](FaultyFiles& f, const TempDir&, std::string&) {
                        f.match = "out.lit";
                        f.writeFailsAfter = kBlockSize + 100;
                      },
                      nullptr},
        ExportFailure{"SyncFails",
                      [](FaultyFiles& f, const TempDir&, std::string&) {
                        f.match = "out.lit";
                        f.commitFails = true;
                      },
                      nullptr},
        ExportFailure{"WorkFileDeleted",
                      [](FaultyFiles&, const TempDir& d, std::string&) {
                        EXPECT_EQ(std::remove((d / "work/temp1.tmp").c_str()), 0);
                      },
                      "рабочий файл изменён другой программой"},
        ExportFailure{"WorkFileReadFails",
                      [](FaultyFiles& f, const TempDir&, std::string&) {
                        f.match = "temp1";
                        f.readFailsAfter = 5000;
                      },
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemor::test
