// File system failures met by the two passes, on real files wherever root cannot get
// round them (a folder where a file should be, a file where a folder should be, a pipe)
// and through the test file layer elsewhere. Besides the error lines, each case compares
// the whole scratch folder before and after: every name, every byte and every permission
// bit stays as it was, so no temporary file is left and no file is changed.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "faulty_files.h"
#include "pass_fixture.h"

namespace vemor::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Entry {
  unsigned mode = 0;
  std::string bytes;  // regular files only
  bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "mode " << std::oct << e.mode << std::dec << ", " << e.bytes.size() << " bytes";
}

using Tree = std::map<std::string, Entry>;

Tree Snapshot(const std::string& root) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    EXPECT_EQ(::lstat(item.path().c_str(), &st), 0) << item.path();
    Entry entry{static_cast<unsigned>(st.st_mode), ""};
    if (S_ISREG(st.st_mode)) entry.bytes = ReadFile(item.path());
    tree[fs::relative(item.path(), root).string()] = entry;
  }
  return tree;
}

// What a case starts from: a good import of "old text" (so a work file stands), a file
// "precious" under the target name, and a new source to import.
struct Scene {
  const TempDir& tmp;
  Session& session;
  std::string source;  // the name the open dialog answers
  std::string target;  // the name the export writes
};

enum class Pass { Import, Export };

// The reason as the lists give it: the file layer's own failures in the window's words.
std::string Worded(const std::error_code& ec) {
  if (ec == FileError::NotRegularFile) return "это не обычный файл";
  if (ec == FileError::WorkFileChanged) return "рабочий файл изменён другой программой";
  return ec.message();
}

struct FaultCase {
  const char* name;
  Pass pass;
  void (*arrange)(Scene&, FaultyFiles&);
  std::error_code reason;
  bool sourceSide;  // import only: the source failed, not the work file
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FileFaults : public PassFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FileFaults, ReportedAndEveryFileKept) {
  const FaultCase& c = GetParam();
  Import("old text\r\nline two\r\n", "old.txt");
  ASSERT_TRUE(S().SourceReady);
  WriteFile(tmp / "out.lit", "precious");
  WriteFile(tmp / "new.txt", "new text\r\n");
  ::chmod((tmp / "out.lit").c_str(), 0640);

  Scene scene{tmp, S(), tmp / "new.txt", tmp / "out.lit"};
  FaultyFiles faults;
  c.arrange(scene, faults);
  const Tree before = Snapshot(tmp.path());
  window.viewText.clear();
  const std::string reason = W(Worded(c.reason));

  if (c.pass == Pass::Import) {
    window.openAnswer = scene.source;
    controller.KeyOpenFClick();
    EXPECT_FALSE(S().SourceReady);
    const Lines want{W("Исходный файл: - "),
                     scene.source,
                     W("---------Начало текста------------"),
                     "",
                     W(" !!! Ошибка !!!"),
                     c.sourceSide ? W(" Исходный файл не удалось прочитать:")
                                  : W(" Рабочий файл не удалось записать:"),
                     c.sourceSide ? scene.source : S().WorkFileName(),
                     reason};
    EXPECT_EQ(window.viewText, want);
    controller.Export();
    ASSERT_EQ(window.textNew.size(), 5u);
    EXPECT_EQ(window.textNew[1], W(" Я не понял??? Вам что, всё равно что корректировать?"));
  } else {
    S().TargetName = scene.target;
    controller.Export();
    EXPECT_TRUE(S().SourceReady);
    const Lines want{"", W(" !!! Ошибка !!!"), "", W(" Ваш файл :"),
                     "", scene.target,         "", W(" Записать не удалось: ") + reason};
    EXPECT_EQ(window.viewText, want);
  }
  EXPECT_EQ(window.progressPosition, 0);
  EXPECT_EQ(Snapshot(tmp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFaults,
    ::testing::Values(
        // A pipe has no size to read up to, and opening one must not wait for a writer.
        FaultCase{"SourceIsAPipe", Pass::Import,
                  [](Scene& s, FaultyFiles&) {
                    s.source = s.tmp / "pipe.txt";
                    ASSERT_EQ(::mkfifo(s.source.c_str(), 0600), 0);
                  },
                  make_error_code(FileError::NotRegularFile), true},
        FaultCase{"SourceFailsAtTheFirstRead", Pass::Import,
                  [](Scene&, FaultyFiles& f) {
                    f.match = "new.txt";
                    f.readFailsAfter = 0;
                  },
                  std::make_error_code(std::errc::io_error), true},
        FaultCase{"WorkFolderIsAFile", Pass::Import,
                  [](Scene& s, FaultyFiles&) {
                    WriteFile(s.tmp / "blocker", "a file");
                    s.session.WorkDir = s.tmp / "blocker/";
                  },
                  std::make_error_code(std::errc::not_a_directory), false},
        FaultCase{"WorkFolderUnderAFile", Pass::Import,
                  [](Scene& s, FaultyFiles&) {
                    WriteFile(s.tmp / "blocker", "a file");
                    s.session.WorkDir = s.tmp / "blocker/work/";
                  },
                  std::make_error_code(std::errc::not_a_directory), false},
        FaultCase{"WorkFileIsAFolder", Pass::Import,
                  [](Scene& s, FaultyFiles&) {
                    fs::remove(s.tmp / "work/temp1.tmp");
                    fs::create_directory(s.tmp / "work/temp1.tmp");
                  },
                  std::make_error_code(std::errc::is_a_directory), false},
        FaultCase{"TargetFolderIsAFile", Pass::Export,
                  [](Scene& s, FaultyFiles&) {
                    WriteFile(s.tmp / "blocker", "a file");
                    s.target = s.tmp / "blocker/x.lit";
                  },
                  std::make_error_code(std::errc::not_a_directory), false},
        // The source chosen as the target: a full disk must not cost the user the source.
        FaultCase{"TheSourceAsTargetOnAFullDisk", Pass::Export,
                  [](Scene& s, FaultyFiles& f) {
                    s.target = s.tmp / "old.txt";
                    f.match = "old.txt";
                    f.writeFailsAfter = 5;
                  },
                  std::make_error_code(std::errc::no_space_on_device), false},
        FaultCase{"TargetFirstWriteFails", Pass::Export,
                  [](Scene&, FaultyFiles& f) {
                    f.match = "out.lit";
                    f.writeFailsAfter = 0;
                  },
                  std::make_error_code(std::errc::no_space_on_device), false},
        // The export reads the work file its import wrote, or refuses.
        FaultCase{"WorkFileBecameAFolder", Pass::Export,
                  [](Scene& s, FaultyFiles&) {
                    fs::remove(s.tmp / "work/temp1.tmp");
                    fs::create_directory(s.tmp / "work/temp1.tmp");
                  },
                  make_error_code(FileError::WorkFileChanged), false},
        FaultCase{"WorkFolderDeleted", Pass::Export,
                  [](Scene& s, FaultyFiles&) { fs::remove_all(s.tmp / "work"); },
                  make_error_code(FileError::WorkFileChanged), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A target name as long as a file name may be still gets written, although the
// temporary file beside it carries a longer name of its own.
class TargetNames : public PassFixture {};

TEST_F(TargetNames, TheLongestFileNameIsWritten) {
  Import("text\r\n");
  const std::string name = std::string(251, 'a') + ".lit";  // 255 bytes, the usual limit
  S().TargetName = tmp / name;
  controller.Export();
  ASSERT_EQ(window.viewText.size(), 8u);
  EXPECT_EQ(window.viewText[1], W(" !!! Поздравляю !!!")) << window.viewText[7];
  EXPECT_EQ(ReadFile(tmp / name), "text\r\n");
  EXPECT_EQ(ListFolder(tmp.path()), name + " home source.txt work ");
}

}  // namespace
}  // namespace vemor::test
