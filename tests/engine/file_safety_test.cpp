// What the passes do to files they do not own, on real files: a window's work file that
// another window or user could swap, a work folder that is not the user's own, links and
// special files as target, passes killed midway, sources whose size is not what it said,
// and one file under two names.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/work_folder.h"
#include "faulty_files.h"
#include "pass_fixture.h"
#include "work_file.h"

namespace vemor::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Kept in plain form because Refused passes the reason through W itself.
const std::string kChanged = "рабочий файл изменён другой программой";

// Returns the text stored in the link, not the file it leads to. With the error_code overload a
// path that is no link gives an empty string instead of an exception, so a link replaced by a file
// shows up as a failed comparison.
std::string LinkOf(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

bool IsRoot() { return ::geteuid() == 0; }

// Runs body in a child process, which kills itself (Kill) midway through a pass, as
// kill -9 kills the program.
void KilledMidway(const std::function<void()>& body) {
  // The child gets its own copy of memory and shares only the files on disk, so what it leaves in
  // the folder is what the parent can inspect. An ASSERT that fails here ends this helper and not
  // the test that called it.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    ::_exit(1);  // failed before the kill
  }
  // Waiting for the child's end makes sure that its descriptors are closed and its writes are over
  // before the caller looks at the folder. The signal check tells a real kill from the _exit(1) of
  // a body that returned early.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child failed before it was killed";
}
// SIGKILL cannot be caught or blocked, so no destructor or exit handler of the child gets a chance
// to tidy up.
void Kill() { (void)std::raise(SIGKILL); }

class FileSafety : public PassFixture {
 protected:
  void TearDown() override {
    // The switch outlives a single test, so it is put back here, also after a failed ASSERT.
    UseNamelessTemporaries(true);
    PassFixture::TearDown();
  }
  // Takes the full target path and leaves the target encoding as it stands; the texts exported in
  // these tests are plain ASCII letters, which come out the same in the three tables.
  void Export(const std::string& target) {
    S().TargetName = target;
    controller.Export();
  }
  Lines Written(const std::string& target) const {
    return {"", W(" !!! Поздравляю !!!"),       "", W(" Ваш файл :"), "", target,
            "", W(" Был успешно записан :-) :")};
  }
  // Has the same eight places as Written, but the reason shares the last line with its prefix.
  Lines Refused(const std::string& target, const std::string& reason) const {
    return {"", W(" !!! Ошибка !!!"),
            "", W(" Ваш файл :"),
            "", target,
            "", W(" Записать не удалось: ") + W(reason)};
  }
};

// --- Work files: one for each window, and the export reads the one its import wrote.

TEST(WorkSlots, EachWindowTakesTheFirstFreeWorkFile) {
  TempDir tmp;
  const std::string folder = tmp / "work/";
  std::error_code ec;
  // Three slots in one process stand for three windows, so a hold has to count between objects of
  // one process as well as between processes.
  WorkSlot a;
  WorkSlot b;
  WorkSlot c;
  EXPECT_EQ(a.FileName(), "temp1.tmp");  // before any is taken
  // The folder does not exist yet; the first Take makes it.
  ASSERT_TRUE(a.Take(folder, ec)) << ec.message();
  ASSERT_TRUE(b.Take(folder, ec)) << ec.message();
  EXPECT_EQ(a.FileName(), "temp1.tmp");
  EXPECT_EQ(b.FileName(), "temp2.tmp");
  // A slot that already holds a number keeps it. If Take searched again, slot 1 would look
  // occupied by its own holder and the window would move to a new file with each import.
  ASSERT_TRUE(a.Take(folder, ec));  // the next import keeps the same one
  EXPECT_EQ(a.FileName(), "temp1.tmp");
  // Number 1 is free again while b still holds 2, so c gets 1 and not 3: the search starts from
  // the lowest number.
  a.Release();
  ASSERT_TRUE(c.Take(folder, ec));
  EXPECT_EQ(c.FileName(), "temp1.tmp");
}

TEST(WorkSlots, AWindowThatDiesFreesItsWorkFile) {
  TempDir tmp;
  const std::string folder = tmp / "work/";
  // The pipe fixes the order. The child reports once it has tried to take its slot, and the parent
  // waits for that byte; otherwise the parent might take temp1.tmp first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The fork comes before Take, so the hold belongs to the child alone and the parent has no
  // inherited share in it that would outlast the kill.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WorkSlot slot;
    std::error_code ec;
    // Both conditions are folded into one byte, because a gtest failure recorded in the child
    // would not reach the parent's results.
    const char taken = slot.Take(folder, ec) && slot.FileName() == "temp1.tmp" ? '1' : '0';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    ::pause();  // until killed
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(taken, '1');
  std::error_code ec;
  {
    // The child is still alive and holds number 1, so a slot in another process has to move on to
    // number 2.
    WorkSlot beside;
    ASSERT_TRUE(beside.Take(folder, ec)) << ec.message();
    EXPECT_EQ(beside.FileName(), "temp2.tmp");
  }
  // The killed child runs no destructor, so its hold has to be of a kind that the system drops
  // with the process. After waitpid the process is gone and number 1 can be taken again.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  WorkSlot after;
  ASSERT_TRUE(after.Take(folder, ec)) << ec.message();
  EXPECT_EQ(after.FileName(), "temp1.tmp");
}

TEST(WorkSlots, ANewWindowRemovesTemporaryFilesThatNoLiveWindowHolds) {
  TempDir tmp;
  const std::string folder = tmp / "work/";
  std::error_code ec;
  WorkSlot first;
  // The first slot is taken before the files are planted, so its own clean-up cannot touch them
  // and the second Take is the one under test.
  ASSERT_TRUE(first.Take(folder, ec)) << ec.message();
  // Names with the form of a work file's temporary have a plain slot number and six characters at
  // the end. CCC is too short, temp02 has a leading zero, and .book.lit belongs to no slot, so
  // those three must stay.
  for (const char* name :
       {".temp1.tmp.AAAAAA", ".temp2.tmp.BBBBBB", ".temp3.tmp.CCCCCC", ".temp3.tmp.CCC",
        ".temp02.tmp.DDDDDD", ".book.lit.EEEEEE", "notes.txt"}) {
    WriteFile(folder + name, "x");
  }
  // Has the right form and a free slot number, but lies one folder up, so it shows that the
  // clean-up keeps to the folder it was given.
  WriteFile(tmp / ".temp3.tmp.FFFFFF", "outside the work folder");

  WorkSlot second;
  ASSERT_TRUE(second.Take(folder, ec)) << ec.message();
  EXPECT_EQ(second.FileName(), "temp2.tmp");
  // Slot 1's stays (its window runs); slot 2's was of a window that ran before; nobody
  // holds slot 3. Names of another form are not the program's.
  EXPECT_EQ(ListFolder(folder),
            ".book.lit.EEEEEE .temp02.tmp.DDDDDD .temp1.tmp.AAAAAA .temp3.tmp.CCC notes.txt ");
  EXPECT_TRUE(Exists(tmp / ".temp3.tmp.FFFFFF"));
  WorkSlot third;  // the clean-up let slot 3 go again
  ASSERT_TRUE(third.Take(folder, ec));
  EXPECT_EQ(third.FileName(), "temp3.tmp");
}

TEST_F(FileSafety, TwoWindowsExportTheirOwnText) {
  Import("text of a\r\n", "a.txt");
  ASSERT_EQ(S().WorkFileName(), tmp / "work/temp1.tmp");
  // A second window opens b.txt meanwhile: this record plays it, with window A's work
  // file held aside.
  WorkSlot windowA = std::exchange(S().Slot, WorkSlot{});
  // The slot, the file identity and the line index together tie a session to its work file, so
  // window A's three values have to be saved before the next import replaces them.
  const FileId idA = S().WorkFileId;
  const auto linesA = S().Lines;
  // Window A's slot is still held in the local variable, so this import finds number 1 occupied
  // and writes temp2.tmp.
  Import("text of b\r\n", "b.txt");
  EXPECT_EQ(S().WorkFileName(), tmp / "work/temp2.tmp");
  Export(tmp / "b.lit");
  EXPECT_EQ(ReadFile(tmp / "b.lit"), "text of b\r\n");

  // After the swap the session is back on temp1.tmp and the local variable holds number 2. The
  // identity has to go back as well: with the one of temp2.tmp the export would refuse the file as
  // changed.
  std::swap(S().Slot, windowA);
  S().WorkFileId = idA;
  S().Lines = linesA;
  window.viewText.clear();
  Export(tmp / "a.lit");
  EXPECT_EQ(window.viewText, Written(tmp / "a.lit"));
  EXPECT_EQ(ReadFile(tmp / "a.lit"), "text of a\r\n");
}

// Whatever another program did to the work file since the import, the export refuses it.
struct Tamper {
  const char* name;
  // Runs after the import has recorded the work file's identity, and gets the scratch folder and
  // the work file's full path.
  void (*apply)(const TempDir&, const std::string& work);
};
void PrintTo(const Tamper& c, std::ostream* os) { *os << c.name; }

class WorkFileTampered : public FileSafety, public ::testing::WithParamInterface<Tamper> {};

TEST_P(WorkFileTampered, ExportRefusedAndTargetKept) {
  Import("own text\r\n");
  WriteFile(tmp / "out.lit", "precious");
  const Tamper& c = GetParam();
  c.apply(tmp, WorkFile());
  window.viewText.clear();
  Export(tmp / "out.lit");
  EXPECT_EQ(window.viewText, Refused(tmp / "out.lit", kChanged));
  EXPECT_EQ(ReadFile(tmp / "out.lit"), "precious");
  // The refusal does not cancel the import; the session still counts its source as ready.
  EXPECT_TRUE(S().SourceReady);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkFileTampered,
    ::testing::Values(Tamper{"ReplacedByAnotherFile",
                             [](const TempDir& t, const std::string& work) {
                               // Content and size match what the import wrote, so a comparison of
                               // either would let this file pass; what gives it away is that it is
                               // a different file.
                               WriteFile(t / "planted", "own text\r\n");  // even the same bytes
                               ASSERT_EQ(std::rename((t / "planted").c_str(), work.c_str()), 0);
                             }},
                      Tamper{"WrittenTo",
                             [](const TempDir&, const std::string& work) {
                               // The file stays the same one but grows from 10 bytes to 19. The
                               // temporary stream closes at the end of the statement, so the bytes
                               // are in the file before the export opens it.
                               std::ofstream(work, std::ios::app) << "planted\r\n";
                             }},
                      Tamper{"ReplacedByALink",
                             [](const TempDir& t, const std::string& work) {
                               // Opening the name in the ordinary way would follow the link and
                               // export the planted text.
                               WriteFile(t / "planted", "planted\r\n");
                               fs::remove(work);
                               fs::create_symlink(t / "planted", work);
                             }},
                      Tamper{"Removed",
                             [](const TempDir&, const std::string& work) { fs::remove(work); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The work folder: the user's own real folder, or refused.

struct FolderCase {
  const char* name;
  // May also put its own folder or link under the name "work", since that name does not exist
  // before the first import.
  bool (*arrange)(const TempDir&);  // false: cannot be set up here (skipped)
  const char* reason;               // nullptr: the import works
  unsigned modeAfter;               // the work folder's permission bits afterwards
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class WorkFolders : public FileSafety, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(WorkFolders, CheckedBeforeUse) {
  const FolderCase& c = GetParam();
  if (!c.arrange(tmp)) GTEST_SKIP() << "needs root";
  Import("text\r\n");
  // fs::status follows links, so in the link case this is the mode of the shared folder. Its 0777
  // must be unchanged: a refused folder is not narrowed either.
  EXPECT_EQ(static_cast<unsigned>(fs::status(tmp / "work").permissions()), c.modeAfter);
  if (c.reason == nullptr) {
    EXPECT_TRUE(S().SourceReady);
    EXPECT_EQ(ReadFile(tmp / "work/temp1.tmp"), "text\r\n");
    return;
  }
  EXPECT_FALSE(S().SourceReady);
  // Guards the iterator arithmetic below, which would be undefined on a shorter list. The last
  // five lines are compared because the import writes its heading before the error.
  ASSERT_GE(window.viewText.size(), 5u);
  EXPECT_EQ(Lines(window.viewText.end() - 5, window.viewText.end()),
            (Lines{"", W(" !!! Ошибка !!!"), W(" Рабочий файл не удалось записать:"),
                   tmp / "work/temp1.tmp", W(c.reason)}));
  // Nothing was put in the folder, wherever it leads.
  EXPECT_TRUE(fs::is_empty(tmp / "work"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkFolders,
    ::testing::Values(FolderCase{"ALinkToAWorldWritableFolder",
                                 [](const TempDir& t) {
                                   fs::create_directory(t / "shared");
                                   // The mode is set separately because the umask would take bits
                                   // away from a newly created folder.
                                   fs::permissions(t / "shared", fs::perms::all);
                                   fs::create_directory_symlink(t / "shared", t / "work");
                                   return true;
                                 },
                                 "папка рабочих файлов — символическая ссылка", 0777},
                      FolderCase{"AnotherUsersFolder",
                                 [](const TempDir& t) {
                                   fs::create_directory(t / "work");
                                   fs::permissions(t / "work", fs::perms::all);
                                   // Giving a folder to another user needs root, so an ordinary
                                   // run returns false here and the case is skipped. Root could
                                   // write to the folder regardless of its mode, so the refusal
                                   // must rest on the owner.
                                   return IsRoot() &&
                                          ::chown((t / "work").c_str(), 4242, 4242) == 0;
                                 },
                                 "папка рабочих файлов принадлежит другому пользователю", 0777},
                      FolderCase{"OwnFolderOthersMayWriteIsNarrowed",
                                 [](const TempDir& t) {
                                   // The user owns this folder, so the import takes away the
                                   // access of others, from 0777 to 0700, and goes on.
                                   fs::create_directory(t / "work");
                                   fs::permissions(t / "work", fs::perms::all);
                                   return true;
                                 },
                                 nullptr, 0700}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Targets: a link writes the file it leads to; only regular files are replaced.

struct TargetCase {
  const char* name;
  // Sets the scene in t/dir and returns the target name; empty: cannot be set up here.
  std::string (*arrange)(const TempDir& t);
  const char* reason;  // nullptr: written
  // Looks at the scene after the export, for refused targets too: a refusal must leave links and
  // special files as they were.
  void (*check)(const TempDir& t);
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class Targets : public FileSafety, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(Targets, WrittenOrRefused) {
  const TargetCase& c = GetParam();
  Import("new text\r\n");
  // A folder of its own for the scene, so that the listings in the checks contain nothing but what
  // the case made.
  fs::create_directory(tmp / "dir");
  const std::string target = c.arrange(tmp);
  if (target.empty()) GTEST_SKIP() << "needs root";
  window.viewText.clear();
  Export(target);
  // The window names the target as it was given, even where a link led the bytes to another file.
  EXPECT_EQ(window.viewText, c.reason ? Refused(target, c.reason) : Written(target));
  c.check(tmp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Targets,
    ::testing::Values(
        TargetCase{"RelativeLink",
                   [](const TempDir& t) {
                     fs::create_directory(t / "dir/texts");
                     WriteFile(t / "dir/texts/k.lit", "old");
                     // The link text is relative to the folder of the link, so it means
                     // dir/texts/k.lit; resolved from the current folder it would lead elsewhere.
                     fs::create_symlink("texts/k.lit", t / "dir/k.lit");
                     return t / "dir/k.lit";
                   },
                   nullptr,
                   [](const TempDir& t) {
                     EXPECT_EQ(ReadFile(t / "dir/texts/k.lit"), "new text\r\n");
                     // The link must still be a link. Renaming the new file onto the given name
                     // would have replaced it and left the old text in texts/k.lit.
                     EXPECT_EQ(LinkOf(t / "dir/k.lit"), "texts/k.lit");
                     EXPECT_EQ(ListFolder(t / "dir"), "k.lit texts ");
                     EXPECT_EQ(ListFolder(t / "dir/texts"), "k.lit ");
                   }},
        // A link to a link, each relative to its own folder; the file keeps its mode.
        TargetCase{"LinkToALink",
                   [](const TempDir& t) {
                     fs::create_directory(t / "dir/a");
                     fs::create_directory(t / "dir/b");
                     WriteFile(t / "dir/b/k.lit", "old");
                     ::chmod((t / "dir/b/k.lit").c_str(), 0640);
                     fs::create_symlink("k.lit", t / "dir/b/link");
                     // From dir/a the text "../b/link" leads to dir/b/link, and from dir/b the
                     // text "k.lit" leads to dir/b/k.lit. Resolving the second link from dir/a
                     // would give dir/a/k.lit instead.
                     fs::create_symlink("../b/link", t / "dir/a/link");
                     return t / "dir/a/link";
                   },
                   nullptr,
                   [](const TempDir& t) {
                     EXPECT_EQ(ReadFile(t / "dir/b/k.lit"), "new text\r\n");
                     EXPECT_EQ(ModeOf(t / "dir/b/k.lit"), S_IFREG | 0640u);
                     EXPECT_EQ(LinkOf(t / "dir/a/link"), "../b/link");
                     EXPECT_EQ(LinkOf(t / "dir/b/link"), "k.lit");
                   }},
        TargetCase{"LinkToANewFile",
                   [](const TempDir& t) {
                     // The link leads to a name that does not exist yet, so the export has to
                     // create made.lit and leave the link alone.
                     fs::create_symlink("made.lit", t / "dir/k.lit");
                     return t / "dir/k.lit";
                   },
                   nullptr,
                   [](const TempDir& t) {
                     EXPECT_EQ(ReadFile(t / "dir/made.lit"), "new text\r\n");
                     EXPECT_EQ(LinkOf(t / "dir/k.lit"), "made.lit");
                   }},
        TargetCase{"LinkLoop",
                   [](const TempDir& t) {
                     // Two links that lead to each other, so following them has to end with an
                     // error instead of going on for ever.
                     fs::create_symlink("b", t / "dir/a");
                     fs::create_symlink("a", t / "dir/b");
                     return t / "dir/a";
                   },
                   "Too many levels of symbolic links",
                   [](const TempDir& t) {
                     EXPECT_EQ(LinkOf(t / "dir/a"), "b");
                     EXPECT_EQ(ListFolder(t / "dir"), "a b ");
                   }},
        TargetCase{"Fifo",
                   [](const TempDir& t) {
                     // Opening a pipe for writing waits until a reader comes, and a rename onto it
                     // would turn it into a regular file; the refusal has to come before either.
                     EXPECT_EQ(::mkfifo((t / "dir/k.lit").c_str(), 0644), 0);
                     return t / "dir/k.lit";
                   },
                   "это не обычный файл",
                   [](const TempDir& t) {
                     EXPECT_EQ(ModeOf(t / "dir/k.lit"), S_IFIFO | 0644u);
                     EXPECT_EQ(ListFolder(t / "dir"), "k.lit ");
                   }},
        TargetCase{"Socket",
                   [](const TempDir& t) {
                     std::string path = t / "dir/k.lit";
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     // Copying one byte less than the array holds keeps the final zero of the
                     // cleared structure.
                     std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                     const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                     // It is bind that creates the socket's name in the folder, and the name stays
                     // there after the descriptor is closed.
                     EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                     ::close(s);
                     return path;
                   },
                   "это не обычный файл",
                   [](const TempDir& t) {
                     EXPECT_TRUE(S_ISSOCK(ModeOf(t / "dir/k.lit")));
                     EXPECT_EQ(ListFolder(t / "dir"), "k.lit ");
                   }},
        TargetCase{"DeviceThroughALink",
                   [](const TempDir& t) {
                     const std::string device = t / "dir/null";
                     // Making a device node needs privileges; where it fails, the empty name makes
                     // the test skip the case.
                     if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                       return std::string();
                     }
                     fs::create_symlink("null", t / "dir/k.lit");
                     return t / "dir/k.lit";
                   },
                   "это не обычный файл",
                   [](const TempDir& t) {
                     EXPECT_TRUE(S_ISCHR(ModeOf(t / "dir/null")));
                     // The type is checked on the file behind the link, so the refusal must leave
                     // both the device and the link in place.
                     EXPECT_EQ(LinkOf(t / "dir/k.lit"), "null");
                     EXPECT_EQ(ListFolder(t / "dir"), "k.lit null ");
                   }},
        TargetCase{"SetuidAndSetgidDropped",
                   [](const TempDir& t) {
                     WriteFile(t / "dir/k.lit", "old");
                     // Sets the setuid and setgid bits on top of 0755. The export carries over the
                     // plain permission bits and drops those two, so new content does not inherit
                     // the right to run as the owner.
                     EXPECT_EQ(::chmod((t / "dir/k.lit").c_str(), 06755), 0);
                     return t / "dir/k.lit";
                   },
                   nullptr,
                   [](const TempDir& t) {
                     EXPECT_EQ(ReadFile(t / "dir/k.lit"), "new text\r\n");
                     EXPECT_EQ(ModeOf(t / "dir/k.lit"), S_IFREG | 0755u);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Killed or dropped midway: nothing is left behind.

// Both ways of writing: nameless where the file system allows it, and the named fallback.
class Outputs : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter selects the way of writing for the whole test: true for nameless, false for
  // named.
  void SetUp() override { UseNamelessTemporaries(GetParam()); }
  void TearDown() override { UseNamelessTemporaries(true); }
  TempDir tmp;
};

TEST_P(Outputs, DroppedLeavesNothingCommittedReplacesWhole) {
  const bool nameless = GetParam();
  const std::string target = tmp / "k.lit";
  WriteFile(target, "precious");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  std::error_code ec;
  {
    auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
    ASSERT_TRUE(out) << ec.message();
    // Enough blocks for the disk to be syncing some when the file is dropped.
    for (int block = 0; block < 20; ++block)
      ASSERT_TRUE(out->Write(std::string(kBlockSize, 'x'), ec));
    // A nameless file shows nowhere until it is committed.
    EXPECT_EQ(ListFolder(tmp.path()) == "k.lit ", nameless) << ListFolder(tmp.path());
  }
  EXPECT_EQ(ListFolder(tmp.path()), "k.lit ");
  EXPECT_EQ(ReadFile(target), "precious");

  auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
  ASSERT_TRUE(out) << ec.message();
  ASSERT_TRUE(out->Write(std::string_view("new text"), ec));
  ASSERT_TRUE(out->Commit(ec)) << ec.message();
  EXPECT_EQ(ReadFile(target), "new text");
  EXPECT_EQ(ListFolder(tmp.path()), "k.lit ");
  EXPECT_EQ(ModeOf(target), S_IFREG | 0640u);
  // The identity the import records is the committed file's.
  auto in = Files().OpenRead(target, ec);
  ASSERT_TRUE(in);
  EXPECT_EQ(out->Id(), in->Id());
  EXPECT_EQ(out->Id().size, 8);
}

// A new file takes its free name at the commit; a file put there meanwhile is replaced
// whole, as any other, and nothing else is left in the folder.
TEST_P(Outputs, ANameTakenWhileWritingIsReplacedWhole) {
  const std::string target = tmp / "k.lit";
  std::error_code ec;
  auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
  ASSERT_TRUE(out) << ec.message();
  ASSERT_TRUE(out->Write(std::string_view("new text"), ec));
  // The name was free when the output was created and is occupied at the commit. Linking a
  // nameless file into a folder cannot overwrite an existing name, so the nameless way has to cope
  // with that here.
  WriteFile(target, "put there meanwhile");
  ASSERT_TRUE(out->Commit(ec)) << ec.message();
  EXPECT_EQ(ReadFile(target), "new text");
  EXPECT_EQ(ListFolder(tmp.path()), "k.lit ");
  // 8 is the length of "new text"; the file put there meanwhile has 19 bytes, so the identity is
  // not that of the replaced file.
  EXPECT_EQ(out->Id().size, 8);
}

// A file long enough to be synced a stretch at a time while it is written holds every
// block, in order, once committed.
TEST_P(Outputs, ALongFileIsWholeOnceCommitted) {
  const std::string target = tmp / "k.lit";
  std::error_code ec;
  auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
  ASSERT_TRUE(out) << ec.message();
  std::string expected;
  for (int block = 0; block < 40; ++block) {
    const std::string bytes(kBlockSize - block, static_cast<char>('A' + block));
    ASSERT_TRUE(out->Write(bytes, ec)) << ec.message();
    expected += bytes;
  }
  ASSERT_TRUE(out->Commit(ec)) << ec.message();
  EXPECT_TRUE(ReadFile(target) == expected);
  EXPECT_EQ(out->Id().size, static_cast<std::int64_t>(expected.size()));
}

// A backup is the replaced file itself under a second name, made in one step: an older
// file under that name is never replaced (then neither is the target), and a backup that is
// that file already stays as it is. No temporary name is left in any case.
TEST_P(Outputs, ABackupNeverReplacesAnotherFile) {
  const std::string target = tmp / "k.lit";
  OutputOptions options;
  options.backupSuffix = "~";
  const auto replace = [&](std::error_code& ec) {
    auto out = Files().CreateReplacing(target, options, ec);
    return out && out->Write(std::string_view("new text"), ec) && out->Commit(ec);
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;  // beside "precious" under k.lit
    std::error_code error;
    const char* target;  // what k.lit then holds
    const char* backup;  // and k.lit~
  };
  const Case cases[] = {
      {"free", [] {}, {}, "new text", "precious"},
      {"an older file", [&] { WriteFile(target + "~", "older"); },
       make_error_code(FileError::BackupNameTaken), "precious", "older"},
      {"a link", [&] { fs::create_symlink("elsewhere", target + "~"); },
       make_error_code(FileError::BackupNameTaken), "precious", nullptr},
      {"the file itself",
       [&] { fs::create_hard_link(target, target + "~"); },
       {},
       "new text",
       "precious"},
  };
  for (const Case& c : cases) {
    fs::remove(target + "~");
    WriteFile(target, "precious");
    c.arrange();
    std::error_code ec;
    EXPECT_EQ(replace(ec), !c.error) << c.what;
    EXPECT_EQ(ec, c.error) << c.what << ": " << ec.message();
    EXPECT_EQ(ReadFile(target), c.target) << c.what;
    if (c.backup != nullptr) {
      EXPECT_EQ(ReadFile(target + "~"), c.backup) << c.what;
    } else {
      EXPECT_EQ(LinkOf(target + "~"), "elsewhere") << c.what;
    }
    EXPECT_EQ(ListFolder(tmp.path()), "k.lit k.lit~ ") << c.what;
  }
}

// A target whose folder is removed while it is made or written says so, where the system
// would say "No such file or directory" or, for a nameless file, "Operation not permitted".
TEST_P(Outputs, ARemovedFolderIsNamed) {
  const bool nameless = GetParam();
  fs::create_directory(tmp / "gone");
  const int folder = ::open((tmp / "gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::error_code ec;
  std::unique_ptr<OutputFile> out;
  if (nameless) {
    // Written, then its folder removed: nothing else stands in it.
    out = Files().CreateReplacing(
        tmp / "gone/k.lit", OutputOptions{.folder = folder, .seenFree = true, .backupSuffix = {}},
        ec);
    ASSERT_TRUE(out) << ec.message();
    ASSERT_TRUE(out->Write(std::string_view("text"), ec));
    ASSERT_EQ(::rmdir((tmp / "gone").c_str()), 0);
    EXPECT_FALSE(out->Commit(ec));
  } else {
    ASSERT_EQ(::rmdir((tmp / "gone").c_str()), 0);
    out = Files().CreateReplacing(
        tmp / "gone/k.lit", OutputOptions{.folder = folder, .seenFree = true, .backupSuffix = {}},
        ec);
    EXPECT_FALSE(out);
  }
  EXPECT_EQ(ec, make_error_code(FileError::FolderRemoved)) << ec.message();
  out.reset();
  ::close(folder);
}

INSTANTIATE_TEST_SUITE_P(Ways, Outputs, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Nameless" : "Named"; });

// --- Folders beneath a folder held open: one name at a time, no link followed.

TEST(FoldersBeneath, OpenedAndMadeOneNameAtATimeWithNoLinkFollowed) {
  TempDir tmp;
  fs::create_directories(tmp / "out/a");
  fs::create_directories(tmp / "elsewhere/b");
  fs::create_directory_symlink("../elsewhere", tmp / "out/link");
  fs::create_directory_symlink("../../elsewhere", tmp / "out/a/deep");
  WriteFile(tmp / "out/file", "");
  const int root = ::open((tmp / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  struct Case {
    const char* relative;
    bool create;
    std::error_code error;
    const char* made;  // a folder that then stands under out, or nullptr
  };
  const Case cases[] = {
      {"", false, {}, nullptr},
      {"a", false, {}, nullptr},
      {"a//./", false, {}, nullptr},
      {"new/deeper", false, std::make_error_code(std::errc::no_such_file_or_directory), nullptr},
      {"new/deeper", true, {}, "new/deeper"},
      {"link", true, make_error_code(FileError::LinkOnTheWay), nullptr},
      {"link/b", true, make_error_code(FileError::LinkOnTheWay), nullptr},
      {"a/deep/c", true, make_error_code(FileError::LinkOnTheWay), nullptr},
      {"file/c", true, std::make_error_code(std::errc::not_a_directory), nullptr},
      {"a/../../elsewhere", false, std::make_error_code(std::errc::invalid_argument), nullptr},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    const int fd = OpenFolderBeneath(root, c.relative, c.create, ec);
    EXPECT_EQ(fd >= 0, !c.error) << c.relative;
    EXPECT_EQ(ec, c.error) << c.relative << ": " << ec.message();
    if (fd >= 0) ::close(fd);
    if (c.made != nullptr) {
      EXPECT_TRUE(fs::is_directory(tmp / ("out/" + std::string(c.made)))) << c.relative;
    }
  }
  // Nothing was made behind a link.
  EXPECT_EQ(ListFolder(tmp / "elsewhere"), "b ");
  EXPECT_EQ(ListFolder(tmp / "elsewhere/b"), "");
  ::close(root);
}

TEST(KilledPass, AKilledExportLeavesNothingBesideTheTarget) {
  TempDir tmp;
  const std::string target = tmp / "k.lit";
  WriteFile(target, "precious");
  KilledMidway([&] {
    std::error_code ec;
    auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
    // The kill comes after a successful write, so there is unfinished data to lose. If creating or
    // writing fails, the body returns and KilledMidway reports it.
    if (out && out->Write(std::string(2 * kBlockSize, 'x'), ec)) Kill();
  });
  EXPECT_EQ(ListFolder(tmp.path()), "k.lit ");
  EXPECT_EQ(ReadFile(target), "precious");
}

// Where only named temporary files can be had, the next window clears what a killed
// import left in the work folder.
TEST(KilledPass, AKilledImportsTemporaryIsClearedByTheNextWindow) {
  TempDir tmp;
  const std::string folder = tmp / "work/";
  KilledMidway([&] {
    // Set inside the child, so the parent's own setting is not changed.
    UseNamelessTemporaries(false);
    WorkSlot slot;
    std::error_code ec;
    if (!slot.Take(folder, ec)) return;
    auto out =
        Files().CreateReplacing(folder + slot.FileName(), WorkFileOptions(slot.FolderFd()), ec);
    if (out && out->Write(std::string(2 * kBlockSize, 'x'), ec)) Kill();
  });
  const std::string left = ListFolder(folder);
  // The leftover is named after the work file, with a dot in front and a suffix behind, which is
  // the form the next Take looks for.
  EXPECT_EQ(left.rfind(".temp1.tmp.", 0), 0u) << left;
  WorkSlot next;
  std::error_code ec;
  // The dead child's hold on number 1 is gone, so next gets the same slot and may remove its
  // leftover. The empty listing also shows that taking a slot puts no file in the folder.
  ASSERT_TRUE(next.Take(folder, ec)) << ec.message();
  EXPECT_EQ(ListFolder(folder), "");
}

// A run killed while it wrote a target under a temporary name (where nameless files cannot
// be had, or between its link-in and its rename) leaves that name; the next run that writes
// the target removes it. What a live run is writing, what was made a moment ago, and any
// other name stay.
TEST(KilledPass, AKilledRunsTemporaryIsClearedByTheNextRunForThatTarget) {
  // One target at a time, or the targets of a folder together, as a run of many files does.
  for (const bool together : {false, true}) {
    TempDir tmp;
    const std::string target = tmp / "k.lit";
    KilledMidway([&] {
      UseNamelessTemporaries(false);
      std::error_code ec;
      auto out = Files().CreateReplacing(target, OutputOptions{}, ec);
      if (out && out->Write(std::string_view("partial"), ec)) Kill();
    });
    const std::string stale = ListFolder(tmp.path());
    ASSERT_EQ(stale.rfind(".k.lit.", 0), 0u) << stale;
    const std::string staleName = stale.substr(0, stale.size() - 1);

    UseNamelessTemporaries(false);
    std::error_code ec;
    auto live = Files().CreateReplacing(tmp / "live.lit", OutputOptions{}, ec);
    ASSERT_TRUE(live) << ec.message();
    UseNamelessTemporaries(true);
    std::string liveName = ListFolder(tmp.path());
    liveName = liveName.substr(liveName.find(".live.lit."), 16);
    fs::rename(tmp / liveName, tmp / ".k.lit.LIVE01");
    const std::vector<std::string> others = {".k.lit.toolong", ".j.lit.OTHER1", "k.lit.ABCDEF"};
    for (const std::string& name : others) WriteFile(tmp / name, "x");
    WriteFile(tmp / ".k.lit.FRESH1", "x");
    // All but the fresh one were made long ago.
    for (const std::string& name :
         {staleName, std::string(".k.lit.LIVE01"), others[0], others[1], others[2]}) {
      const struct timespec old[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                                      {.tv_sec = 1000000000, .tv_nsec = 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), old, 0), 0) << name;
    }

    if (together) {
      const int folder = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      RemoveStaleTemporariesOf(folder, {"other.lit", "k.lit"});
      ::close(folder);
    }
    OutputOptions options;
    options.sweepStale = !together;
    auto out = Files().CreateReplacing(target, options, ec);
    ASSERT_TRUE(out) << ec.message();
    ASSERT_TRUE(out->Write(std::string_view("whole"), ec));
    ASSERT_TRUE(out->Commit(ec)) << ec.message();
    EXPECT_EQ(ReadFile(target), "whole");
    EXPECT_EQ(ListFolder(tmp.path()),
              ".j.lit.OTHER1 .k.lit.FRESH1 .k.lit.LIVE01 .k.lit.toolong k.lit "
              "k.lit.ABCDEF ")
        << (together ? "together" : "alone");
  }
}

// --- Sources whose size at open is not their size: the pass reads to the real end.

TEST_F(FileSafety, AProcFileIsReadToItsRealEnd) {
  // A precondition: the system reports size 0 for this file although it has content, so a pass
  // that trusted the size would import nothing.
  ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
  window.openAnswer = "/proc/self/status";
  controller.KeyOpenFClick();
  ASSERT_TRUE(S().SourceReady) << window.viewText.back();
  const std::string work = ReadFile(WorkFile());
  EXPECT_EQ(work.rfind("Name:", 0), 0u) << work.substr(0, 40);
  // The system ends these lines with a bare line feed, so finding "\r\nPid:" shows that the import
  // also converted the line ends past the first line.
  EXPECT_NE(work.find("\r\nPid:"), std::string::npos);
  const Lines preview = SourcePreview();
  ASSERT_FALSE(preview.empty());
  EXPECT_EQ(preview.front().rfind("Name:", 0), 0u);
}

TEST_F(FileSafety, AFileGrowingWhileReadIsReadToItsNewEnd) {
  WriteFile(tmp / "grow.txt", "head\r\n");
  FaultyFiles grows;
  // cppcheck-suppress unreadVariable
  grows.match = "grow.txt";
  // cppcheck-suppress unreadVariable
  grows.appendAfterFirstRead = "tail\r\n";
  window.openAnswer = tmp / "grow.txt";
  controller.KeyOpenFClick();
  ASSERT_TRUE(S().SourceReady);
  // At open the file had 6 bytes; stopping there would lose the tail, which is added after the
  // first read.
  EXPECT_EQ(ReadFile(WorkFile()), "head\r\ntail\r\n");
  EXPECT_EQ(SourcePreview(), (Lines{"head", "tail"}));
}

// --- One file under two names: the naming command warns.

struct NameCase {
  const char* name;
  // Sets the scene (t/books/a.txt exists) and returns the source and target names.
  std::pair<std::string, std::string> (*arrange)(const TempDir& t);
  // Checked in both directions: a missing warning fails the test, and so does a warning about two
  // different files.
  bool warns;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SameFileNames : public FileSafety, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SameFileNames, WarnedWhenOneFile) {
  const NameCase& c = GetParam();
  fs::create_directory(tmp / "books");
  WriteFile(tmp / "books/a.txt", "text");
  // The link text is relative, so shelf leads to the books folder beside it and a.txt can be
  // reached by two paths.
  fs::create_directory_symlink("books", tmp / "shelf");
  const auto [source, target] = c.arrange(tmp);
  // The source name is set without an import, since the naming command compares names and files
  // and needs no work file.
  S().SourceName = source;
  window.saveAnswer = target;
  controller.KeyReNameClick();
  const Lines warning{"", W("!!!      Осторожно         !!! "),
                      W("!!! Имена файлов совпадают !!! ")};
  ASSERT_GE(window.textNew.size(), 3u);
  EXPECT_EQ(Lines(window.textNew.begin(), window.textNew.begin() + 3) == warning, c.warns);
  // The warning does not refuse the choice: the target name is taken over in either case.
  EXPECT_EQ(S().TargetName, target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameFileNames,
    ::testing::Values(NameCase{"SameName",
                               [](const TempDir& t) {
                                 return std::pair{t / "books/a.txt", t / "books/a.txt"};
                               },
                               true},
                      NameCase{"ThroughALinkedFolder",
                               [](const TempDir& t) {
                                 return std::pair{t / "books/a.txt", t / "shelf/a.txt"};
                               },
                               true},
                      NameCase{"RelativePath",
                               [](const TempDir& t) {
                                 return std::pair{
                                     t / "books/a.txt",
                                     fs::relative(t / "books/a.txt", fs::current_path()).string()};
                               },
                               true},
                      NameCase{"HardLink",
                               [](const TempDir& t) {
                                 // Both names are equal entries for one file, so resolving the
                                 // paths cannot show the match; it takes a comparison of the
                                 // files' identities.
                                 fs::create_hard_link(t / "books/a.txt", t / "books/b.txt");
                                 return std::pair{t / "books/a.txt", t / "books/b.txt"};
                               },
                               true},
                      NameCase{"NewFileThroughALinkedFolder",
                               [](const TempDir& t) {
                                 // Neither name exists yet, so there is no file identity to
                                 // compare. The match has to come from resolving the linked folder
                                 // and dropping the "./" part.
                                 return std::pair{t / "books/new.txt", t / "shelf/./new.txt"};
                               },
                               true},
                      NameCase{"AnotherFile",
                               [](const TempDir& t) {
                                 // The content is the same as in a.txt, yet these are two files,
                                 // so equal bytes must not cause a warning.
                                 WriteFile(t / "books/b.txt", "text");
                                 return std::pair{t / "books/a.txt", t / "books/b.txt"};
                               },
                               false},
                      NameCase{"ANewFile",
                               [](const TempDir& t) {
                                 return std::pair{t / "books/a.txt", t / "books/a.lit"};
                               },
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vemor::test
