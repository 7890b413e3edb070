// The command line as a script uses it: the real vemor program run in a scratch folder
// without any display, its exit status, standard streams and the files it leaves.
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <clocale>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "core/detect/detect.h"
#include "core/encoding/characters.h"
#include "core/encoding/source_tables.h"
#include "core/encoding/utf8.h"
#include "core/files/paths.h"
#include "core/recode/block_driver.h"
#include "fake_window.h"
#include "in_code.h"
#include "memory_files.h"
#include "random_text.h"
#include "temp_dir.h"

namespace vemor::test {
namespace {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

struct Redirect {
  std::string input;                // standard input's bytes
  std::string stdinFile;            // or this file as standard input
  std::string stdoutFile;           // standard output appended to this file instead of captured
  std::string stderrTerminal;       // the terminal standard error goes to (a pty's name)
  std::vector<std::string> locale;  // the locale's variables ("LANG=ru_RU.UTF-8"); none: C
};

Redirect Input(std::string bytes) {
  Redirect r;
  r.input = std::move(bytes);
  return r;
}

Redirect ToFile(std::string path) {
  Redirect r;
  r.stdoutFile = std::move(path);
  return r;
}

// The environment of a session without a display, with its own home and cache, so that a
// work file the window would write would show, and in the C locale unless `locale` names
// another (so that messages are English, whatever the session running the tests speaks).
std::vector<std::string> Environment(const std::string& folder,
                                     const std::vector<std::string>& locale) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
        name == "HOME" || name == "XDG_CACHE_HOME" || name == "LANG" || name == "LANGUAGE" ||
        name.starts_with("LC_")) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("HOME=" + folder + "/home");
  env.push_back("XDG_CACHE_HOME=" + folder + "/cache");
  env.insert(env.end(), locale.begin(), locale.end());
  return env;
}

// Runs argv in folder; argv[0] "vemor" is the program under test.
Outcome RunProgram(const std::string& folder, std::vector<std::string> argv,
                   const Redirect& redirect = {}) {
  if (argv[0] == "vemor") argv[0] = VEMOR_BINARY;
  const std::string in = folder + "/.stdin";
  const std::string out = folder + "/.stdout";
  const std::string err = folder + "/.stderr";
  WriteFile(in, redirect.input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(
      &actions, 0, redirect.stdinFile.empty() ? in.c_str() : redirect.stdinFile.c_str(), O_RDONLY,
      0);
  if (redirect.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, redirect.stdoutFile.c_str(), O_WRONLY | O_APPEND,
                                     0);
  }
  const std::string& errPath = redirect.stderrTerminal.empty() ? err : redirect.stderrTerminal;
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envStrings = Environment(folder, redirect.locale);
  std::vector<char*> env;
  env.reserve(envStrings.size() + 1);
  for (std::string& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);

  Outcome outcome;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << args[0];
  if (spawned != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (redirect.stdoutFile.empty()) outcome.out = ReadFile(out);
  if (redirect.stderrTerminal.empty()) outcome.err = ReadFile(err);
  for (const std::string& f : {in, out, err}) std::filesystem::remove(f);
  return outcome;
}

// What the engine's one pass makes of source with these settings.
std::string Recoded(const std::string& source, int from, int to,
                    ControlCodes ctrl = ControlCodes::OnlyEnter, std::uint8_t tab = 5,
                    Replacement repl = Replacement::Space) {
  test::PiecewiseInput in(source, /*seed=*/1);
  test::MemoryOutput out;
  const Settings settings{.SrcCode = static_cast<Encoding>(from),
                          .DstCode = static_cast<Encoding>(to),
                          .ReplMode = repl,
                          .CtrlMode = ctrl,
                          .TabWidth = tab};
  EXPECT_TRUE(RunPass(PassKind::Recode, settings, in, out).ok());
  return out.bytes;
}

// What the window makes of source with these settings: its two passes, open and correct, as
// the window runs them, with the work folder in folder.
std::string WindowTarget(const std::filesystem::path& folder, const std::string& source, int from,
                         int to, int ctrl, int tab, int repl) {
  std::filesystem::create_directories(folder / "home");
  SetPathsForTest(folder / "work/", folder / "home");
  FakeWindow window;
  Controller controller(window);
  controller.FormActivate();
  controller.SetControlValue(SettingControl::SourceGroup, from);
  controller.SetControlValue(SettingControl::TargetGroup, to);
  controller.SetControlValue(SettingControl::ControlGroup, ctrl);
  controller.SetControlValue(SettingControl::TabSlider, tab);
  controller.SetControlValue(SettingControl::ReplacementGroup, repl);
  WriteFile(folder / "source.txt", source);
  window.openAnswer = folder / "source.txt";
  controller.KeyOpenFClick();
  EXPECT_TRUE(controller.session().SourceReady);
  controller.session().TargetName = folder / "window.lit";
  controller.Export();
  SetPathsForTest("", "");
  return ReadFile(folder / "window.lit");
}

// The sample text (code page 866), in Windows-1251 and then in any source code.
std::string SampleIn(int encoding) {
  std::string ansi;
  for (char c : ReadFile(VEMOR_SAMPLE)) {
    ansi += static_cast<char>(SourceToAnsi(SourceTables(), encAscii866, static_cast<uint8_t>(c)));
  }
  return EncodeToSource(encoding, ansi);
}

// Bytes through glibc's iconv, or nullopt where it knows neither name or refuses them.
std::optional<std::string> Iconv(const std::string& to, const std::string& from,
                                 const std::string& bytes) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT: iconv's error value
  std::string out(bytes.size() * 4 + 8, '\0');
  std::string input = bytes;  // iconv's input is not const
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* at = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

const char* const kNames[] = {"866", "koi8", "1251", "iskra", "gost", "koi7"};

// The end of --detect's line for a sure guess.
const char* const kSure = " \\((9[5-9]|100)%\\)\n";
// A repair's plan sure of the damage it names: "(93%)".
const char* const kRepairSure = " \\((9[0-9]|100)%\\)";

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(tmp / "home");
    sample = SampleIn(encAscii866);
  }
  void TearDown() override {
    // No run of the command line leaves a work file where the window keeps its own.
    EXPECT_FALSE(Exists(tmp / "cache"));
  }

  Outcome Vemor(std::vector<std::string> args, const Redirect& redirect = {}) {
    args.insert(args.begin(), "vemor");
    return RunProgram(tmp.path(), std::move(args), redirect);
  }

  // Whether strace can trace here (a container may not let it), for the faults it injects.
  static bool CanTrace() {
    return std::filesystem::exists(kStrace) &&
           // NOLINTNEXTLINE(cert-env33-c): a fixed command
           std::system("/usr/bin/strace -o /dev/null true >/dev/null 2>&1") == 0;
  }
  // The program run under strace with these options of strace's (its own output to
  // traceFile).
  Outcome Traced(const std::vector<std::string>& trace, const std::vector<std::string>& args,
                 const std::string& traceFile = "/dev/null") {
    // The leak checker of a sanitized build cannot work under a tracer.
    std::vector<std::string> argv = {kStrace,   "-f", "-o",
                                     traceFile, "-E", "ASAN_OPTIONS=detect_leaks=0"};
    argv.insert(argv.end(), trace.begin(), trace.end());
    argv.emplace_back(VEMOR_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome outcome = RunProgram(tmp.path(), argv);
    // strace's own word on a relative path given to -P.
    static const std::regex kResolved("/usr/bin/strace: Requested path [^\n]*\n");
    outcome.err = std::regex_replace(outcome.err, kResolved, "");
    return outcome;
  }
  static constexpr const char* kStrace = "/usr/bin/strace";

  TempDir tmp;
  std::string sample;
};

TEST_F(CliTest, HelpAndVersionNeedNoDisplay) {
  const Outcome help = Vemor({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: vemor [--from ENC] [FILE]\n")) << help.out;
  for (const char* part : {"--to=ENC", "-o PATH", "--output-dir=DIR", "--detect", "is -, read",
                           "beside its source", "Exit status:", "auto (the default)",
                           "--iconv-names", "-l, --list", "-- ends the options"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.err, "");

  const Outcome version = Vemor({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vemor " VEMOR_VERSION "\n");
  // --help acts where it stands, as with getopt: later arguments are not looked at.
  EXPECT_EQ(Vemor({"--help", "--bogus"}).out, help.out);

  // Output that cannot be written is an error, not a silent success.
  const Outcome full = Vemor({"--help"}, ToFile("/dev/full"));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "vemor: write error: No space left on device\n");
}

// Odd starts: the window with no graphical session, and standard streams that are closed.
TEST_F(CliTest, OddStartsAreNamedPlainly) {
  WriteFile(tmp / "a.txt", sample);
  // No option but --from starts the window, with one file or none.
  const std::vector<std::vector<std::string>> windowStarts = {
      {"a.txt"},      {"--", "a.txt"}, {"--from", "koi8", "a.txt"}, {"a.txt", "--fr=auto"},
      {"--from=866"},
  };
  for (const std::vector<std::string>& args : windowStarts) {
    const Outcome window = Vemor(args);
    EXPECT_EQ(window.status, 1) << args.front();
    EXPECT_TRUE(window.err.starts_with("vemor: the window needs a graphical session"))
        << window.err;
  }

  struct Case {
    const char* shell;  // "$0" is the program
    const char* error;
  };
  const Case cases[] = {
      {"exec \"$0\" --from 866 --to 1251 -o - a.txt >&-",
       "vemor: a.txt: standard output is closed\n"},
      {"exec \"$0\" --from 866 --to 1251 <&- -o got.lit -", "vemor: -: standard input is closed\n"},
      {"exec \"$0\" --detect a.txt >&-", "vemor: write error: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = RunProgram(tmp.path(), {"/bin/sh", "-c", c.shell, VEMOR_BINARY});
    EXPECT_EQ(r.status, 1) << c.shell;
    EXPECT_EQ(r.err, c.error) << c.shell;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "got.lit"));
  EXPECT_TRUE(ReadFile(tmp / "a.txt") == sample);  // a source opened as fd 1 is not written
}

// --in-place replaces each file with its recoded self, keeping its mode (less setuid), the
// link that leads to it, and with --backup the old text beside it.
TEST_F(CliTest, InPlace) {
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  for (const char* name : {"a.txt", "b.txt", "real.txt", "c.txt"}) WriteFile(tmp / name, sample);
  ASSERT_EQ(::chmod((tmp / "a.txt").c_str(), 04750), 0);
  std::filesystem::create_symlink("real.txt", tmp / "link.txt");
  const Outcome r = Vemor({"--from", "866", "--to", "1251", "--in-place", "a.txt", "link.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(tmp / "a.txt") == want);
  EXPECT_EQ(ModeOf(tmp / "a.txt"), S_IFREG | 0750u);
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "link.txt"));
  EXPECT_TRUE(ReadFile(tmp / "real.txt") == want);

  const Outcome backup =
      Vemor({"--from", "866", "--to", "1251", "--in-place", "--backup", "b.txt"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_TRUE(ReadFile(tmp / "b.txt") == want);
  EXPECT_TRUE(ReadFile(tmp / "b.txt~") == sample);
  // A file named twice is recoded once, and its second name passed over (as a file skipped:
  // it was done as asked).
  const Outcome twice =
      Vemor({"--from", "866", "--to", "1251", "--in-place", "--backup=.orig", "c.txt", "./c.txt"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.err, "vemor: ./c.txt: the same file as c.txt; passed over\n");
  EXPECT_TRUE(ReadFile(tmp / "c.txt") == want);
  EXPECT_TRUE(ReadFile(tmp / "c.txt.orig") == sample);
  EXPECT_EQ(ListFolder(tmp.path()), "a.txt b.txt b.txt~ c.txt c.txt.orig home link.txt real.txt ");
}

// A file is recoded at most once in a run, however many names reach it and whenever: a link
// named beside it, a second hard link, a folder walked twice through a link to it. Each
// later name is passed over, told, as a file skipped.
TEST_F(CliTest, AFileIsRecodedOnceWhateverNamesReachIt) {
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  const std::vector<std::string> recode = {"--from", "866", "--to", "1251"};
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), recode.begin(), recode.end());
    return Vemor(args);
  };
  WriteFile(tmp / "a.txt", sample);
  std::filesystem::create_symlink("a.txt", tmp / "l.txt");
  const Outcome linked = run({"--in-place", "--backup", "a.txt", "l.txt"});
  EXPECT_EQ(linked.status, 0);
  EXPECT_EQ(linked.err, "vemor: l.txt: the same file as a.txt; passed over\n");
  EXPECT_TRUE(ReadFile(tmp / "a.txt") == want);
  EXPECT_TRUE(ReadFile(tmp / "a.txt~") == sample);

  // The link first: the file is claimed by the first name given, whichever is opened first.
  WriteFile(tmp / "b.txt", sample);
  std::filesystem::create_hard_link(tmp / "b.txt", tmp / "hard.txt");
  const Outcome hard = run({"-v", "--to", "1251", "hard.txt", "b.txt"});
  EXPECT_EQ(hard.status, 0);
  EXPECT_EQ(hard.err,
            "vemor: b.txt: the same file as hard.txt; passed over\n"
            "vemor: 1 file written, 1 skipped, 0 failed; 0.0 MB read; 0 characters replaced\n");
  EXPECT_TRUE(ReadFile(tmp / "hard.lit") == want);
  EXPECT_FALSE(Exists(tmp / "b.lit"));

  // A tree and a link to it, with many workers: every original is in its backup.
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    std::filesystem::create_directories(tmp / ("books/d" + std::to_string(i % 10)));
    WriteFile(tmp / ("books/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt"),
              sample + std::to_string(i));
  }
  std::filesystem::create_directory_symlink("books", tmp / "shelf");
  const Outcome tree = run({"-r", "-j", "8", "--in-place", "--backup", "books", "shelf"});
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(std::count(tree.err.begin(), tree.err.end(), '\n'), kFiles);
  EXPECT_TRUE(
      tree.err.starts_with("vemor: shelf/d0/f0.txt: the same file as books/d0/f0.txt; "
                           "passed over\n"))
      << tree.err.substr(0, 200);
  int whole = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = tmp / ("books/d" + std::to_string(i % 10) + "/f" + std::to_string(i));
    const std::string original = sample + std::to_string(i);
    whole += ReadFile(name + ".txt~") == original &&
                     ReadFile(name + ".txt") == Recoded(original, encAscii866, encAnsi1251)
                 ? 1
                 : 0;
  }
  EXPECT_EQ(whole, kFiles);
  EXPECT_EQ(ListFolder(tmp / "books/d3").find(".f"), std::string::npos);  // no temporary left
}

// With --backup, a backup is never a source (named or walked) and never replaces a file
// that the run did not make: where an older file holds the backup's name, the file is left
// as it is, so that no original is lost. A backup that is the file itself already (a run
// stopped between its two steps) is kept as it is, and the stale second names an older
// version left on the way to a backup are swept.
TEST_F(CliTest, BackupsAreNeverSourcesNorReplaced) {
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  WriteFile(tmp / "a.txt", sample);
  WriteFile(tmp / "a.txt~", "the true original");
  const Outcome older =
      Vemor({"--from", "866", "--to", "1251", "--in-place", "--backup", "a.txt", "a.txt~"});
  EXPECT_EQ(older.status, 1);
  EXPECT_EQ(older.err,
            "vemor: a.txt: left as it is: a.txt~, its backup's name, holds a file from before "
            "this run (remove that, or give --backup another suffix)\n"
            "vemor: a.txt~: a backup's name (it ends in ~); passed over\n");
  EXPECT_EQ(ReadFile(tmp / "a.txt"), sample);
  EXPECT_EQ(ReadFile(tmp / "a.txt~"), "the true original");

  std::filesystem::remove(tmp / "a.txt~");
  std::filesystem::create_hard_link(tmp / "a.txt", tmp / "a.txt~");
  WriteFile(tmp / "b.txt", sample);
  std::filesystem::create_hard_link(tmp / "b.txt", tmp / ".b.txt~.Stale1");
  WriteFile(tmp / ".b.txt~.Alone1", "the last name of a file");
  for (const char* name : {".b.txt~.Stale1", ".b.txt~.Alone1"}) {
    const struct timespec old[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                                    {.tv_sec = 1000000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), old, 0), 0) << name;
  }
  const Outcome same =
      Vemor({"--from", "866", "--to", "1251", "--in-place", "--backup", "a.txt", "b.txt"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(ReadFile(tmp / "a.txt") == want);
  EXPECT_TRUE(ReadFile(tmp / "a.txt~") == sample);
  EXPECT_TRUE(ReadFile(tmp / "b.txt~") == sample);
  EXPECT_EQ(ListFolder(tmp.path()), ".b.txt~.Alone1 a.txt a.txt~ b.txt b.txt~ home ");

  // Through links: a link to a backup's name is a backup too, whether the backup stands
  // there already or the run makes it; a link to a file whose backup's name is taken is told
  // with the backup's place beside the file it leads to.
  std::filesystem::create_directory(tmp / "sub");
  WriteFile(tmp / "sub/k.txt", sample);
  WriteFile(tmp / "sub/k.txt~", "k's true original");
  WriteFile(tmp / "sub/j.txt", sample);
  std::filesystem::create_symlink("sub/k.txt", tmp / "m.txt");
  std::filesystem::create_symlink(tmp / "sub/k.txt~", tmp / "l.txt");
  std::filesystem::create_symlink("sub/j.txt~", tmp / "n.txt");
  const Outcome linked = Vemor({"--from", "866", "--to", "1251", "--in-place", "--backup", "m.txt",
                                "l.txt", "sub/j.txt", "n.txt"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err,
            "vemor: m.txt: left as it is: sub/k.txt~, its backup's name, holds a file from "
            "before this run (remove that, or give --backup another suffix)\n"
            "vemor: l.txt: a link to sub/k.txt~, a backup's name (it ends in ~); passed over\n"
            "vemor: n.txt: a link to sub/j.txt~, a backup's name (it ends in ~); passed over\n");
  EXPECT_EQ(ReadFile(tmp / "sub/k.txt"), sample);
  EXPECT_EQ(ReadFile(tmp / "sub/k.txt~"), "k's true original");
  EXPECT_TRUE(ReadFile(tmp / "sub/j.txt") == want);
  EXPECT_EQ(ReadFile(tmp / "sub/j.txt~"), sample);
  EXPECT_EQ(ListFolder(tmp / "sub"), "j.txt j.txt~ k.txt k.txt~ ");
}

// In place, a FIFO is refused before it is opened: the run does not wait for a writer, and
// one already waiting keeps its bytes for the reader that comes after.
TEST_F(CliTest, AFifoIsRefusedInPlaceBeforeItIsOpened) {
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const Outcome r =
      RunProgram(tmp.path(), {"/bin/sh", "-c",
                              "echo kept >fifo & sleep 0.2; "
                              "timeout 5 \"$0\" --from 866 --to 1251 --in-place fifo; "
                              "echo \"status $?\"; timeout 5 cat fifo",
                              VEMOR_BINARY});
  EXPECT_EQ(r.out, "status 1\nkept\n");
  EXPECT_EQ(r.err, "vemor: fifo: not a regular file, which alone can be recoded in place\n");
}

// -r walks the folders named, and the folders in them: every file but hidden ones, links
// and an earlier run's targets, each target beside its source or, with --output-dir, in
// the same place of a mirrored tree. Under --from auto a file that is no text is passed
// over.
TEST_F(CliTest, FoldersAreWalkedWithR) {
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  for (const char* folder : {"books/sub/deep", "books/.hidden"}) {
    std::filesystem::create_directories(tmp / folder);
  }
  for (const char* name : {"books/a.txt", "books/sub/b.txt", "books/sub/deep/c.dok",
                           "books/.hidden/x.txt", "books/.d.txt", "outside.txt"}) {
    WriteFile(tmp / name, sample);
  }
  WriteFile(tmp / "books/old.lit", "an earlier target");
  WriteFile(tmp / "books/bin.dat", std::string("\0\1\2\3 not a text\0", 16));
  std::filesystem::create_symlink("../outside.txt", tmp / "books/link.txt");
  std::filesystem::create_directory_symlink("books", tmp / "shelf");

  const Outcome mirrored =
      Vemor({"-r", "--from", "auto", "--to", "1251", "--output-dir", "out", "shelf"});
  EXPECT_EQ(mirrored.status, 0) << mirrored.err;
  EXPECT_EQ(mirrored.err, "");
  for (const char* name : {"out/a.txt", "out/sub/b.txt", "out/sub/deep/c.dok"}) {
    EXPECT_TRUE(ReadFile(tmp / name) == want) << name;
  }
  EXPECT_EQ(ReadFile(tmp / "out/old.lit"), "an earlier target\r\n");
  EXPECT_EQ(ListFolder(tmp / "out"), "a.txt old.lit sub ");

  const Outcome beside = Vemor({"--from", "866", "--to", "1251", "--recursive", "books"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(ListFolder(tmp / "books"),
            ".d.txt .hidden a.lit a.txt bin.dat bin.lit link.txt old.lit sub ");
  EXPECT_EQ(ReadFile(tmp / "books/old.lit"), "an earlier target");
  EXPECT_TRUE(ReadFile(tmp / "books/sub/deep/c.lit") == want);
  EXPECT_EQ(ListFolder(tmp / "books/.hidden"), "x.txt ");

  // In place, a second run leaves the first one's backups alone: it neither recodes them nor
  // replaces them with the files it would replace, which it leaves as they are.
  const std::vector<std::string> inPlace = {"-r",   "--from",     "866",      "--to",
                                            "1251", "--in-place", "--backup", "books/sub"};
  const Outcome first = Vemor(inPlace);
  EXPECT_EQ(first.status, 0) << first.err;
  const Outcome again = Vemor(inPlace);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 4) << again.err;
  EXPECT_NE(again.err.find("vemor: books/sub/b.txt: left as it is: books/sub/b.txt~, its backup's "
                           "name, holds a file from before this run"),
            std::string::npos)
      << again.err;
  EXPECT_TRUE(ReadFile(tmp / "books/sub/b.txt~") == sample);
  EXPECT_TRUE(ReadFile(tmp / "books/sub/b.txt") == want);
  EXPECT_EQ(ListFolder(tmp / "books/sub"), "b.lit b.lit~ b.txt b.txt~ deep ");
  EXPECT_EQ(ListFolder(tmp / "books/sub/deep"), "c.dok c.dok~ c.lit c.lit~ ");

  const Outcome without = Vemor({"--from", "866", "--to", "1251", "books"});
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.err, "vemor: books: Is a directory; -r walks it\n");
}

// Inside the output folder no link is followed, whoever put it there: a folder on a
// target's way that is a link fails the file, and a link, or a FIFO, under a target's name
// is replaced by the target as a name. The output folder named is followed as it is.
TEST_F(CliTest, LinksInTheOutputFolderAreNotFollowed) {
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  for (const char* name : {"books/a.txt", "books/b.txt", "books/c.txt", "books/sub/d.txt"}) {
    std::filesystem::create_directories(std::filesystem::path(tmp / name).parent_path());
    WriteFile(tmp / name, sample);
  }
  std::filesystem::create_directories(tmp / "elsewhere");
  std::filesystem::create_directories(tmp / "real");
  WriteFile(tmp / "elsewhere/a.txt", "not to be replaced");
  WriteFile(tmp / "elsewhere/d.txt", "nor this");
  std::filesystem::create_directory_symlink("real", tmp / "out");
  std::filesystem::create_symlink("../elsewhere/a.txt", tmp / "real/a.txt");
  std::filesystem::create_directory_symlink("../elsewhere", tmp / "real/sub");
  ASSERT_EQ(mkfifo((tmp / "real/b.txt").c_str(), 0600), 0);
  const Outcome r =
      RunProgram(tmp.path(), {"/usr/bin/timeout", "-s", "KILL", "10", VEMOR_BINARY, "-r", "--from",
                              "866", "--to", "1251", "--output-dir", "out", "books"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vemor: books/sub/d.txt: cannot write out/sub/d.txt: a folder on the way is a "
            "symbolic link, which is not followed\n");
  for (const char* name : {"real/a.txt", "real/b.txt", "real/c.txt"}) {
    const bool regular = S_ISREG(ModeOf(tmp / name));  // a FIFO would not be read here
    EXPECT_TRUE(regular) << name;
    EXPECT_TRUE(regular && ReadFile(tmp / name) == want) << name;
  }
  EXPECT_EQ(ReadFile(tmp / "elsewhere/a.txt"), "not to be replaced");
  EXPECT_EQ(ListFolder(tmp / "elsewhere"), "a.txt d.txt ");
  EXPECT_EQ(ListFolder(tmp / "real"), "a.txt b.txt c.txt sub ");
}

// Targets waiting for their batch hold descriptors open, and so do the batches being put in
// place: a library of many files is written whole within a small limit of open files,
// with many workers, into an output folder and in place with backups.
TEST_F(CliTest, ManyFilesWithinALowLimitOfOpenFiles) {
  constexpr int kFiles = 2000;
  std::filesystem::create_directories(tmp / "lib");
  for (int i = 0; i < kFiles; ++i) WriteFile(tmp / ("lib/f" + std::to_string(i) + ".txt"), "x");
  const auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh",    "-c",     R"(ulimit -n 128 && exec "$0" "$@")",
                                     VEMOR_BINARY, "-r",     "-j",
                                     "14",         "--from", "866",
                                     "--to",       "1251"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(tmp.path(), argv);
  };
  const auto count = [&](const std::string& folder, const std::string& end,
                         const std::string& bytes) {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp / folder)) {
      found += entry.path().string().ends_with(end) && ReadFile(entry.path()) == bytes ? 1 : 0;
    }
    return found;
  };
  const Outcome mirrored = run({"--output-dir", "out", "lib"});
  EXPECT_EQ(mirrored.status, 0) << mirrored.err.substr(0, 300);
  EXPECT_EQ(count("out", ".txt", "x\r\n"), kFiles);
  const Outcome inPlace = run({"--in-place", "--backup", "lib"});
  EXPECT_EQ(inPlace.status, 0) << inPlace.err.substr(0, 300);
  EXPECT_EQ(count("lib", ".txt", "x\r\n"), kFiles);
  EXPECT_EQ(count("lib", ".txt~", "x"), kFiles);
}

// With -v (or on a terminal) the run ends with a line that sums it up.
TEST_F(CliTest, VerboseEndsWithASummary) {
  std::filesystem::create_directory(tmp / "books");
  // The sample has an equivalent for every character in Windows-1251; the control code
  // after it has none.
  WriteFile(tmp / "books/a.txt", sample + "\x01");
  std::string many;
  while (many.size() + sample.size() < 1'500'000) many += sample;
  WriteFile(tmp / "books/b.txt", many);
  WriteFile(tmp / "books/bin.dat", std::string("\0\1\2\3 not a text\0", 16));
  const Outcome r = Vemor({"-v", "-r", "--from", "auto", "--to", "1251", "books", "missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vemor: missing.txt: No such file or directory\n"
            "vemor: 2 files written, 1 skipped, 1 failed; 1.5 MB read; 1 character replaced\n");
  // Off a terminal and without -v, nothing but failures.
  EXPECT_EQ(Vemor({"--from", "866", "--to", "1251", "-o", "-", "books/a.txt"}).err, "");
}

// An interrupt while a FIFO waits for its writer ends the program by the signal, quietly.
// (SIGTERM: a shell's background job ignores SIGINT; both take the same way.)
TEST_F(CliTest, AnInterruptWhileAFifoWaitsIsQuiet) {
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const Outcome r =
      RunProgram(tmp.path(),
                 {"/bin/sh", "-c",
                  "\"$0\" --to 1251 fifo 2>err & sleep 0.3; kill -TERM $!; wait $!", VEMOR_BINARY});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(tmp / "err"), "");  // the shell itself may say "Terminated"
  EXPECT_FALSE(std::filesystem::exists(tmp / "fifo.lit"));

  // So while its first bytes have come and the rest of the start is awaited for the guess:
  // the file is not done, and the run does not end as if it were.
  const Outcome started =
      RunProgram(tmp.path(), {"/bin/sh", "-c",
                              "{ printf 'abc'; sleep 2; } >fifo & \"$0\" --to 1251 fifo 2>err & "
                              "sleep 0.5; kill -TERM $!; wait $!",
                              VEMOR_BINARY});
  EXPECT_EQ(started.status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(tmp / "err"), "");
  EXPECT_FALSE(std::filesystem::exists(tmp / "fifo.lit"));
}

// A name with control characters is printed in the shell's quoting, so that it neither
// acts on the terminal nor breaks its line; other names are printed as they are.
TEST_F(CliTest, ControlCharactersInNamesAreQuoted) {
  const std::string odd = "it's\n\x1b[31mred\t.txt";
  const std::string quoted = R"('it'\''s'$'\n\033''[31mred'$'\t''.txt')";
  WriteFile(tmp / odd, sample);
  const Outcome detect = Vemor({"--detect", odd, "missing \x7f"});
  EXPECT_TRUE(detect.out.starts_with(quoted + ": 866 (")) << detect.out;
  EXPECT_EQ(detect.err, "vemor: 'missing '$'\\177': No such file or directory\n");
  const Outcome plain = Vemor({"--detect", "no such file"});
  EXPECT_EQ(plain.err, "vemor: no such file: No such file or directory\n");
}

// Ctrl-C during a target's flush: once the last target is in place the run has done all
// it was asked and says so; with files still to do it ends by the signal.
TEST_F(CliTest, AnInterruptDuringAFlush) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  WriteFile(tmp / "a.txt", sample);
  WriteFile(tmp / "b.txt", sample);
  const auto run = [&](const std::vector<std::string>& trace, std::vector<std::string> files) {
    files.insert(files.begin(), {"--from", "866", "--to", "1251", "-j", "1"});
    return Traced(trace, files);
  };
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  // During the one file's flush, or the flush of the last batch: every target is in place.
  const Outcome last = run({"-e", "inject=fsync:signal=SIGINT:when=1"}, {"a.txt"});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_TRUE(ReadFile(tmp / "a.lit") == want);
  std::filesystem::remove(tmp / "a.lit");
  const Outcome batch = run({"-e", "inject=syncfs:signal=SIGINT:when=1"}, {"a.txt", "b.txt"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_TRUE(ReadFile(tmp / "a.lit") == want);
  EXPECT_TRUE(ReadFile(tmp / "b.lit") == want);
  std::filesystem::remove(tmp / "a.lit");
  std::filesystem::remove(tmp / "b.lit");

  // With a file still to do, the run ends by the signal; what was written in full is put in
  // place all the same.
  const Outcome first =
      run({"-P", "b.txt", "-e", "inject=openat:signal=SIGINT:when=1"}, {"a.txt", "b.txt"});
  EXPECT_EQ(first.status, 128 + SIGINT);
  EXPECT_TRUE(ReadFile(tmp / "a.lit") == want);
  EXPECT_FALSE(std::filesystem::exists(tmp / "b.lit"));
}

// The last steps of putting files in place fail as any other: a backup that cannot be made
// (the file replaced cannot be opened, its link cannot be made) replaces nothing, and a
// failed sync of a target's folder, or of the names at the end of a batch, is told, with
// the status 1. Alone (one file, which flushes itself) and in a batch. (strace counts a
// call for each thread, and -P matches a path as the call names it: "./a.txt" is the source
// opened, "a.txt" the file opened in its folder at the commit.)
TEST_F(CliTest, FaultsInTheLastStepsAreTold) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  struct Case {
    const char* what;
    const char* error;  // standard error
    std::vector<std::string> trace;
    std::vector<std::string> args;  // the options before ./a.txt (and ./b.txt)
    bool batch;
    bool replaced;  // a.txt, or a.lit beside it, holds the recoding
  };
  const std::vector<std::string> inPlace = {"--in-place", "--backup"};
  const Case cases[] = {
      // (The first open of a.txt beside its target, by the thread that writes it, is for
      // comparing the new bytes with it; strace counts the calls of each thread.)
      {"the file replaced cannot be opened for its backup",
       "vemor: ./a.txt: cannot write ./a.txt: Too many open files\n",
       {"-P", "a.txt", "-e", "inject=openat:error=EMFILE:when=2"},
       inPlace,
       false,
       false},
      {"the same in a batch, put in place by a thread of its own",
       "vemor: ./a.txt: cannot write ./a.txt: Too many open files\n",
       {"-P", "a.txt", "-e", "inject=openat:error=EMFILE:when=1"},
       inPlace,
       true,
       false},
      {"the backup's link fails",
       "vemor: ./a.txt: cannot write ./a.txt: Too many links\n",
       {"-P", "a.txt~", "-e", "inject=linkat:error=EMLINK:when=1"},
       inPlace,
       true,
       false},
      {"the folder's sync after the new name",
       "vemor: ./a.txt: cannot write ./a.lit: the file is in place, but its folder could not "
       "be synced to disk\n",
       {"-e", "inject=fsync:error=EIO:when=2"},
       {},
       false,
       true},
      {"the sync of the names at the end (of a.txt's file system, kept from its batch)",
       "vemor: the targets are in place, but their names could not be synced to disk: "
       "Input/output error\n",
       {"-P", "a.txt", "-e", "inject=syncfs:error=EIO:when=1"},
       {"--in-place"},
       true,
       true},
  };
  for (const Case& c : cases) {
    for (const char* name : {"a.txt", "b.txt"}) WriteFile(tmp / name, sample);
    std::vector<std::string> args = {"--from", "866", "--to", "1251", "-j", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.emplace_back("./a.txt");
    if (c.batch) args.emplace_back("./b.txt");
    const Outcome r = Traced(c.trace, args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.error) << c.what;
    const std::string target = c.args.empty() ? "a.lit" : "a.txt";
    EXPECT_EQ(ReadFile(tmp / target) == want, c.replaced) << c.what;
    const bool backups = c.args.size() == 2;
    EXPECT_EQ(ListFolder(tmp.path()), std::string(c.args.empty() ? "a.lit " : "") + "a.txt " +
                                          (backups && c.batch ? "b.txt b.txt~ " : "b.txt ") +
                                          "home ")
        << c.what;
    if (backups && c.batch) {
      EXPECT_TRUE(ReadFile(tmp / "b.txt~") == sample) << c.what;
    }
    for (const char* name : {"a.lit", "b.txt~"}) std::filesystem::remove(tmp / name);
  }
}

// No thread ever sees the umask set to 0 for a moment: it is read, never set.
TEST_F(CliTest, TheUmaskIsNeverChanged) {
  if (!CanTrace()) GTEST_SKIP() << "strace cannot trace here";
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(tmp / name, sample);
  const Outcome r = Traced({"-e", "trace=umask"},
                           {"-j", "3", "--from", "866", "--to", "1251", "--output-dir", "out/sub",
                            "a.txt", "b.txt", "c.txt"},
                           tmp / "trace");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(tmp / "trace").find("umask("), std::string::npos) << ReadFile(tmp / "trace");
  EXPECT_EQ(ListFolder(tmp / "out/sub"), "a.txt b.txt c.txt ");
}

// Where the system lets fewer threads start than -j asks for (a small limit of virtual
// memory, whose stacks they need), the run does with those it has.
TEST_F(CliTest, ThreadsThatCannotStartMeanFewerAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized program needs more virtual memory than any such limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitized program needs more virtual memory than any such limit";
#endif
#endif
  constexpr int kFiles = 100;
  std::filesystem::create_directories(tmp / "lib");
  for (int i = 0; i < kFiles; ++i) WriteFile(tmp / ("lib/f" + std::to_string(i) + ".txt"), "x");
  const Outcome r = RunProgram(
      tmp.path(), {"/bin/sh", "-c", R"(ulimit -v 200000 && exec "$0" "$@")", VEMOR_BINARY, "-r",
                   "-j", "200", "--from", "866", "--to", "1251", "--output-dir", "out", "lib"});
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
  const std::string written = ListFolder(tmp / "out");
  EXPECT_EQ(std::count(written.begin(), written.end(), ' '), kFiles);
}

TEST_F(CliTest, UsageErrorsTouchNoFile) {
  WriteFile(tmp / "a.txt", sample);
  WriteFile(tmp / "b.txt", sample);
  struct Case {
    std::vector<std::string> args;
    const char* error;  // the one line after "vemor: "
  };
  const Case cases[] = {
      {{"--bogus", "a.txt"}, "unrecognized option '--bogus'"},
      {{"-x", "a.txt"}, "invalid option -- 'x'"},
      {{"a.txt", "--to"}, "option '--to' requires an argument"},
      {{"--to", "1251", "a.txt", "-o"}, "option requires an argument -- 'o'"},
      {{"--t", "1251", "a.txt"}, "option '--t' is ambiguous; possibilities: '--to' '--tab'"},
      {{"--detect=yes", "a.txt"}, "option '--detect' doesn't allow an argument"},
      {{"--to", "gost", "a.txt"},
       "invalid target encoding 'gost' (866, koi8, 1251, iso-8859-5, maccyrillic, ibm855, "
       "koi8-u, cp1125 or utf8)"},
      {{"--to", "utf-16le", "a.txt"}, "invalid target encoding 'utf-16le'"},
      {{"--to", "1251", "--from", "utf-32", "a.txt"}, "invalid source encoding 'utf-32'"},
      {{"--to", "1251", "--tab", "0", "a.txt"}, "invalid tab width '0' (1 to 8, or keep)"},
      {{"--to", "1251", "--tab=9", "a.txt"}, "invalid tab width '9' (1 to 8, or keep)"},
      {{"--to", "1251", "--tab", "5x", "a.txt"}, "invalid tab width '5x' (1 to 8, or keep)"},
      {{"--to", "1251", "--controls", "none", "a.txt"}, "invalid control-code mode 'none'"},
      {{"--to", "1251", "--replace", "dot", "a.txt"}, "invalid replacement 'dot'"},
      {{"--from", "utf8", "a.txt"},
       "the window reads 866, koi8, 1251, iskra, gost or koi7, not utf8; recode it with --to "
       "ENC"},
      {{"--from", "866", "-v", "a.txt"}, "missing --to ENC, the encoding to recode into"},
      {{"-rx", "a.txt"}, "invalid option -- 'x'"},
      {{"--to", "1251", "a.txt", "-vj"}, "option requires an argument -- 'j'"},
      {{"--to", "1251", "-j0", "a.txt"}, "invalid number of jobs '0' (1 to 1024)"},
      {{"--i", "a.txt"}, "option '--i' is ambiguous; possibilities: '--in-place' '--iconv-names'"},
      {{"--iconv-names", "a.txt"}, "--iconv-names names what --detect finds; give --detect"},
      {{"--detect", "--repair", "--iconv-n", "a.txt"},
       "--iconv-names cannot be combined with --repair"},
      {{"a.txt", "b.txt"}, "the window opens one file; recode several with --to ENC"},
      {{"-"}, "missing --to ENC, the encoding to recode into"},
      {{"--to", "1251", "-o", "x.lit", "a.txt", "b.txt"},
       "-o names one target, but 2 files were given"},
      {{"--to", "1251", "-o", "x.lit", "--output-dir", "out", "a.txt"},
       "-o and --output-dir cannot be combined"},
      {{"--to", "1251", "--output-dir", "out", "a.txt", "-"},
       "standard input ('-') has no name to write into --output-dir; use -o"},
      {{"--to", "1251", "--output-dir=out"},
       "standard input ('-') has no name to write into --output-dir; use -o"},
      {{"--to", "1251", "-", "a.txt", "-"}, "standard input ('-') can be read only once"},
      {{"--detect", "--to", "1251", "a.txt"}, "--detect cannot be combined with --to"},
      {{"--tab", "3", "--detect", "a.txt"}, "--detect cannot be combined with --tab"},
      {{"--detect", "--exact", "a.txt"}, "--detect cannot be combined with --exact"},
      {{"--to", "1251", "--eol=cr", "a.txt"}, "invalid line end 'cr' (crlf, lf or keep)"},
      {{"--to", "1251", "--blank-lines", "drop", "a.txt"},
       "invalid blank-line mode 'drop' (collapse or keep)"},
      {{"--to", "1251", "--in-place", "-o", "x.lit", "a.txt"},
       "--in-place cannot be combined with -o"},
      {{"--to", "1251", "--output-dir", "out", "--in-place", "a.txt"},
       "--in-place cannot be combined with --output-dir"},
      {{"--to", "1251", "--backup", "a.txt"}, "--backup keeps files replaced by --in-place"},
      {{"--to", "1251", "--in-place", "--backup=", "a.txt"}, "empty suffix for --backup"},
      {{"--to", "1251", "--in-place"}, "standard input ('-') is no file to recode in place"},
      {{"--to", "1251", "--suffix=", "a.txt"}, "invalid extension '' for --suffix"},
      {{"--to", "1251", "--suffix=.", "a.txt"}, "invalid extension '.' for --suffix"},
      {{"--to", "1251", "--suffix=x/lit", "a.txt"}, "invalid extension 'x/lit' for --suffix"},
      {{"--to", "1251", "--suffix=koi", "--output-dir", "out", "a.txt"},
       "--suffix names targets beside their sources; it cannot be combined with --output-dir"},
      {{"--to", "1251", "-o", "x.lit", "--suffix=koi", "a.txt"},
       "--suffix names targets beside their sources; it cannot be combined with -o"},
      {{"--detect", "--suffix=koi", "a.txt"}, "--detect cannot be combined with --suffix"},
  };
  const std::string before = ListFolder(tmp.path());
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    const Outcome r = Vemor(c.args);
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_TRUE(r.err.starts_with("vemor: " + std::string(c.error))) << label << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry 'vemor --help' for more information.\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(ListFolder(tmp.path()), before) << label;
  }
}

// Options as getopt_long reads them: short ones bundled, with a value joined on; long ones
// cut to a unique start; options after the files; and after --, every argument a file,
// however it is named (as with -- before a file name starting with a dash, in rm or cp).
TEST_F(CliTest, OptionsAsGetoptReadsThem) {
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  std::filesystem::create_directories(tmp / "books");
  WriteFile(tmp / "books/a.txt", sample);
  const Outcome bundled = Vemor({"-rvj1", "--fr", "866", "--to=1251", "books"});
  EXPECT_EQ(bundled.status, 0) << bundled.err;
  EXPECT_TRUE(bundled.err.starts_with("vemor: 1 file written")) << bundled.err;  // -v
  EXPECT_TRUE(ReadFile(tmp / "books/a.lit") == want);

  for (const char* name : {"-x.txt", "--help", "-"}) WriteFile(tmp / name, sample);
  const Outcome dashed =
      Vemor({"--from", "866", "--output-d", "out", "-x.txt", "--", "--help", "./-"});
  EXPECT_EQ(dashed.status, 2);  // before --, "-x.txt" is options: -x is none
  const Outcome ended = Vemor(
      {"--from", "866", "--output-d", "out", "--to", "1251", "--", "-x.txt", "--help", "./-"});
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ListFolder(tmp / "out"), "- --help -x.txt ");
  EXPECT_TRUE(ReadFile(tmp / "out/--help") == want);
  // "-" after -- is still standard input, as with cat: ./- names the file.
  EXPECT_TRUE(Vemor({"--from", "866", "--to", "1251", "--", "-"}, Input(sample)).out == want);

  // Under POSIXLY_CORRECT the options end at the first file, as getopt_long has it.
  const Outcome posix =
      RunProgram(tmp.path(), {"/bin/sh", "-c",
                              "POSIXLY_CORRECT=1 exec \"$0\" --from 866 --to 1251 -o - "
                              "books/a.txt --help",
                              VEMOR_BINARY});
  EXPECT_EQ(posix.status, 2);  // -o names one target, and two files were given
  EXPECT_TRUE(posix.err.starts_with("vemor: -o names one target, but 2 files")) << posix.err;
}

// Each way of naming the target, from a file and from standard input. Nothing is printed on
// success (standard error is no terminal), and no temporary file is left.
TEST_F(CliTest, TargetsGoWhereAsked) {
  std::filesystem::create_directories(tmp / "books");
  WriteFile(tmp / "books/war.and.peace.txt", sample);
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  struct Case {
    std::vector<std::string> args;
    bool fromStdin;
    std::string target;  // empty: standard output
  };
  const Case cases[] = {
      {{"books/war.and.peace.txt"}, false, "books/war.and.peace.lit"},
      {{"--suffix=koi", "books/war.and.peace.txt"}, false, "books/war.and.peace.koi"},
      {{"--suffix", ".v2.lit", "books/war.and.peace.txt"}, false, "books/war.and.peace.v2.lit"},
      {{"-o", "mine.txt", "books/war.and.peace.txt"}, false, "mine.txt"},
      {{"-omine2.txt", "books/war.and.peace.txt"}, false, "mine2.txt"},
      {{"--output-dir", "out/new", "books/war.and.peace.txt"}, false, "out/new/war.and.peace.txt"},
      {{"books/war.and.peace.txt", "--output-dir=out2/"}, false, "out2/war.and.peace.txt"},
      {{"-o", "-", "books/war.and.peace.txt"}, false, ""},
      {{"-o-", "books/war.and.peace.txt"}, false, ""},
      {{}, true, ""},
      {{"-"}, true, ""},
      {{"-o", "piped.lit", "-"}, true, "piped.lit"},
      {{"--", "-"}, true, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--from", "866", "--to", "1251"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const std::string& a : args) label += a + " ";
    const Outcome r = Vemor(args, Input(c.fromStdin ? sample : ""));
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    if (c.target.empty()) {
      EXPECT_TRUE(r.out == want) << label;
    } else {
      EXPECT_EQ(r.out, "") << label;
      EXPECT_TRUE(ReadFile(tmp / c.target) == want) << label;
      std::filesystem::remove(tmp / c.target);
    }
    EXPECT_EQ(ReadFile(tmp / "books/war.and.peace.txt"), sample) << label;
  }
  EXPECT_EQ(ListFolder(tmp / "books"), "war.and.peace.txt ");
  EXPECT_EQ(ListFolder(tmp / "out/new"), "");
  EXPECT_EQ(ListFolder(tmp.path()), "books home out out2 ");

  // Under --output-dir each target keeps its source's name, dots and all: two books of one
  // author, whose names agree up to their first dot, are two targets.
  std::filesystem::create_directories(tmp / "Пушкин");
  const std::string books[] = {"Пушкин А.С. - Дубровский.txt", "Пушкин А.С. - Метель.txt"};
  for (const std::string& book : books) WriteFile(tmp / ("Пушкин/" + book), sample);
  const Outcome mirrored =
      Vemor({"--from", "866", "--to", "1251", "-r", "--output-dir", "mirror", "Пушкин"});
  EXPECT_EQ(mirrored.status, 0) << mirrored.err;
  EXPECT_EQ(mirrored.err, "");
  EXPECT_EQ(ListFolder(tmp / "mirror"), books[0] + " " + books[1] + " ");
  for (const std::string& book : books) EXPECT_TRUE(ReadFile(tmp / ("mirror/" + book)) == want);
}

// A target beside its source takes the source's name up to its last dot, then the extension
// (lit, or the one --suffix gives); a name the same as the source's is refused, and a walk
// passes over the files so named (an earlier run's targets).
TEST_F(CliTest, TargetsBesideTheirSourcesAreNamedByTheirLastDot) {
  struct Case {
    const char* source;
    std::vector<std::string> options;
    const char* target;  // empty: refused as the source itself
  };
  const Case cases[] = {
      {"book.v2.txt", {}, "book.v2.lit"},
      {"README", {}, "README.lit"},
      {".profile", {}, ".profile.lit"},
      {"..two", {}, "..two.lit"},
      {".hidden.txt", {}, ".hidden.lit"},
      {"ends.", {}, "ends.lit"},
      {"my.books/tale", {}, "my.books/tale.lit"},
      {"tale.txt", {"--suffix=utf8.txt"}, "tale.utf8.txt"},
      {"tale.txt", {"--suffix=.koi"}, "tale.koi"},
      {"book.lit", {}, ""},
      {"tale.txt", {"--suffix=txt"}, ""},
  };
  std::filesystem::create_directories(tmp / "my.books");
  for (const Case& c : cases) {
    WriteFile(tmp / c.source, sample);
    std::vector<std::string> args = {"--from", "866", "--to", "1251"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.emplace_back(c.source);
    const Outcome r = Vemor(args);
    if (*c.target == '\0') {
      EXPECT_EQ(r.status, 1) << c.source;
      EXPECT_EQ(r.err, "vemor: " + std::string(c.source) + ": the target " + c.source +
                           " is the source itself; choose another with -o or --output-dir\n");
    } else {
      EXPECT_EQ(r.status, 0) << c.source << r.err;
      EXPECT_TRUE(ReadFile(tmp / c.target) == Recoded(sample, encAscii866, encAnsi1251))
          << c.source;
      std::filesystem::remove(tmp / c.target);
    }
    EXPECT_EQ(ReadFile(tmp / c.source), sample) << c.source;
    std::filesystem::remove(tmp / c.source);
  }

  std::filesystem::create_directories(tmp / "walk");
  WriteFile(tmp / "walk/a.txt", sample);
  WriteFile(tmp / "walk/b.koi", "b's own text");
  const Outcome walked = Vemor({"--from", "866", "--to", "1251", "-r", "--suffix=koi", "walk"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(ListFolder(tmp / "walk"), "a.koi a.txt b.koi ");
  EXPECT_EQ(ReadFile(tmp / "walk/b.koi"), "b's own text");
}

// --in-place without --backup replaces files for good: a file whose recoding would lose a
// character fails, naming the character and its line, and stays as it was; the others are
// recoded. With --backup it is replaced anyway, the old file kept.
TEST_F(CliTest, InPlaceWithoutBackupLosesNoCharacter) {
  // «всё», «Конец», «╔═╗» in 866.
  const std::string framed = "\xA2\xE1\xF1\r\n\x8A\xAE\xAD\xA5\xE6\r\n\xC9\xCD\xBB\r\n";
  WriteFile(tmp / "framed.txt", framed);
  WriteFile(tmp / "plain.txt", sample);
  const Outcome r =
      Vemor({"--from", "866", "--to", "1251", "--in-place", "framed.txt", "plain.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vemor: framed.txt: line 3: '╔' (U+2554) has no place in 1251; --in-place without "
            "--backup loses no character, give --backup to replace it anyway\n");
  EXPECT_TRUE(ReadFile(tmp / "framed.txt") == framed);
  EXPECT_TRUE(ReadFile(tmp / "plain.txt") == Recoded(sample, encAscii866, encAnsi1251));
  // With --strict, its own message.
  EXPECT_EQ(Vemor({"--from", "866", "--to", "1251", "--in-place", "--strict", "framed.txt"}).err,
            "vemor: framed.txt: line 3: '╔' (U+2554) has no place in 1251\n");
  // What loses nothing goes ahead: into UTF-8, frames and all.
  const Outcome toUtf8 = Vemor({"--from", "866", "--to", "utf8", "--in-place", "framed.txt"});
  EXPECT_EQ(toUtf8.status, 0) << toUtf8.err;
  EXPECT_EQ(ReadFile(tmp / "framed.txt"), "всё\r\nКонец\r\n╔═╗\r\n");
  // With --backup, the replacement, and the old file beside it.
  WriteFile(tmp / "framed.txt", framed);
  const Outcome backup =
      Vemor({"--from", "866", "--to", "1251", "--in-place", "--backup", "framed.txt"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(ReadFile(tmp / "framed.txt"), "\xE2\xF1\xB8\r\n\xCA\xEE\xED\xE5\xF6\r\n   \r\n");
  EXPECT_TRUE(ReadFile(tmp / "framed.txt~") == framed);
}

// Each option against the bytes the window gives with it, on small texts that show it.
TEST_F(CliTest, OptionsActAsTheWindowsSettings) {
  struct Case {
    std::vector<std::string> args;
    std::string source;
    std::string want;
  };
  const Case cases[] = {
      {{"--to", "1251"}, "\tx", "      x\r\n"},  // default: --tab 5, a tab is six blanks
      {{"--to", "1251", "--tab", "1"}, "\tx", "  x\r\n"},
      {{"--to", "1251", "--tab=8"}, "\tx", "         x\r\n"},
      // The guess takes three bytes with a control code for no text: --from reads them.
      {{"--from", "1251", "--to", "1251"},
       "a\x01z",
       "a z\r\n"},  // only Enter, a blank for the rest
      {{"--from", "1251", "--to", "1251", "--controls", "keep"}, "a\x01\tz", "a\x01\tz\r\n"},
      {{"--from", "1251", "--to", "1251", "--replace", "star"}, "a\x01z", "a*z\r\n"},
      {{"--from", "1251", "--to", "1251", "--replace", "hash"}, "a\x01z", "a#z\r\n"},
      {{"--from", "1251", "--to", "1251", "--replace", "plus"}, "a\x01z", "a+z\r\n"},
      {{"--from", "1251", "--to", "1251", "--replace", "space"}, "a\x01z", "a z\r\n"},
      {{"--to", "1251"}, "\n\r\n\rab\n\n\ncd", "\r\nab\r\ncd\r\n"},
      {{"--from", "866", "--to", "koi8"}, "\x80\xA0", "\xE1\xC1\r\n"},            // А а
      {{"--from", "KOI8-R", "--to", "IBM866"}, "\xE1\xC1", "\x80\xA0\r\n"},       // А а
      {{"--from", "Windows-1251", "--to", "cp866"}, "\xC0\xFF", "\x80\xEF\r\n"},  // А я
      {{"--from", "cp1251", "--to", "koi8-r"}, "\xC0\xFF", "\xE1\xD1\r\n"},       // А я
      {{"--from", "866", "--to", "UTF-8"}, "\x80\xF1", "А\xD1\x91\r\n"},          // А ё
      {{"--from", "MacCyrillic", "--to", "utf8"}, "\xAD\xB2", "≠≤\r\n"},
      {{"--from", "utf8", "--to", "koi8-u"}, "\xEF\xBB\xBFЇ≠", "\xB7 \r\n"},
      {{"--from", "utf-16", "--to", "cp1125"}, std::string("\xFE\xFF\x04\x07", 4), "\xF8\r\n"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    const Outcome r = Vemor(c.args, Input(c.source));
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.out, c.want) << label;
  }
  // A whole text in each source code and each target code, as the engine recodes it.
  for (int from = 0; from < kWindowSourceCount; ++from) {
    for (int to = 0; to < kWindowTargetCount; ++to) {
      const Outcome r = Vemor({"--from", kNames[from], "--to", kNames[to], "--tab", "2",
                               "--controls", "keep", "--replace", "hash"},
                              Input(SampleIn(from)));
      EXPECT_EQ(r.status, 0) << kNames[from] << " " << kNames[to];
      EXPECT_TRUE(r.out ==
                  Recoded(SampleIn(from), from, to, ControlCodes::Keep, 2, Replacement::Hash))
          << kNames[from] << " " << kNames[to];
    }
  }
}

// The cleaning's layout as the options choose it, --exact and the options that win over it
// wherever they stand, for sources of every kind.
TEST_F(CliTest, LineEndsBlankLinesAndTabsAsAsked) {
  const std::vector<std::string> utf8 = {"--from", "utf8", "--to", "utf8"};
  const std::string mixed = "а\r\n\r\n\tб\x01\x7F\rв";
  struct Case {
    std::vector<std::string> args;  // after those of utf8
    std::string source;
    std::string want;
  };
  const Case cases[] = {
      {{}, "Один.\n\nДва.\n", "Один.\r\nДва.\r\n"},
      {{"--exact"}, "Один.\n\nДва.\n", "Один.\n\nДва.\n"},
      {{"--eol=lf"}, "Один.\n\nДва.\n", "Один.\nДва.\n"},
      {{"--blank-lines=keep"}, "Один.\n\nДва.", "Один.\r\n\r\nДва."},
      {{"--eol=keep"}, mixed, "а\r\n      б  \rв\r"},
      {{"--tab=keep"}, mixed, "а\r\n\tб  \r\nв\r\n"},
      {{"--exact"}, mixed, mixed},
      {{"--exact", "--eol=lf"}, mixed, "а\n\n\tб\x01\x7F\nв"},
      {{"--eol=lf", "--exact"}, mixed, "а\n\n\tб\x01\x7F\nв"},
      {{"--blank-lines=collapse", "--exact"}, mixed, "а\r\n\tб\x01\x7F\rв\r"},
      {{"--exact", "--tab=1"}, mixed, "а\r\n\r\n  б\x01\x7F\rв"},
      {{"--controls=enter", "--exact"}, mixed, "а\r\n\r\n\tб  \rв"},
      {{"--exact", "--tab=8", "--tab=keep"}, mixed, mixed},
      // A UTF-8 byte order mark stays into UTF-8 with --exact only.
      {{"--exact"}, "\xEF\xBB\xBFа\n", "\xEF\xBB\xBFа\n"},
      {{"--blank-lines=keep", "--eol=keep"}, "\xEF\xBB\xBFа\n", "а\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = utf8;
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const std::string& a : args) label += a + " ";
    const Outcome r = Vemor(args, Input(c.source));
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.out, c.want) << label;
  }
  // Every kind of source, its code told or guessed: the sample's text, with LF line ends and
  // tabs, recoded only.
  std::string text = Iconv("UTF-8", "CP866", sample).value_or("");
  std::string lf;
  for (const char ch : text) {
    if (ch != '\r') lf += ch;
    if (ch == '.') lf += '\t';
  }
  ASSERT_NE(lf.find("\n\n"), std::string::npos);  // blank lines
  for (const char* from : {"866", "auto", "koi8", "utf-16le"}) {
    const std::string source =
        std::string(from) == "utf-16le"
            ? Iconv("UTF-16LE", "UTF-8", lf).value_or("")
            : Iconv(std::string(from) == "koi8" ? "KOI8-R" : "CP866", "UTF-8", lf).value_or("");
    const Outcome r = Vemor({"--from", from, "--to", "utf8", "--exact"}, Input(source));
    EXPECT_EQ(r.status, 0) << from << r.err;
    EXPECT_TRUE(r.out == lf) << from;
  }
}

// A file whose recoding gives its own bytes is left as it was in place: its inode and time
// stay, and no backup is made of it; those that change are replaced as ever. One file
// alone, and files put in place in a batch, alike.
TEST_F(CliTest, InPlaceLeavesAFileTheRecodingWouldNotChange) {
  const std::string cleanUtf8 = "Один.\r\nДва.\r\n";
  const std::string lfUtf8 = "Один.\n\nДва.\n";
  std::filesystem::create_directory(tmp / "lib");
  WriteFile(tmp / "lib/clean.txt", cleanUtf8);
  WriteFile(tmp / "lib/lf.txt", lfUtf8);
  WriteFile(tmp / "lib/old.txt", sample);
  WriteFile(tmp / "alone.txt", cleanUtf8);
  const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  struct stat before {};
  for (const char* name : {"lib/clean.txt", "lib/lf.txt", "lib/old.txt", "alone.txt"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), longAgo, 0), 0);
  }
  // Whether a file is as it was: the same inode and time.
  std::map<std::string, struct stat> was;
  const auto remember = [&] {
    for (const char* name : {"lib/clean.txt", "lib/lf.txt", "lib/old.txt", "alone.txt"}) {
      ASSERT_EQ(::stat((tmp / name).c_str(), &before), 0);
      was[name] = before;
    }
  };
  const auto leftAsItWas = [&](const char* name) {
    struct stat now {};
    EXPECT_EQ(::stat((tmp / name).c_str(), &now), 0);
    return now.st_ino == was[name].st_ino && now.st_mtim.tv_sec == was[name].st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == was[name].st_mtim.tv_nsec;
  };
  remember();
  Outcome r = Vemor({"-r", "--to", "utf8", "--in-place", "--backup", "lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(leftAsItWas("lib/clean.txt"));
  EXPECT_FALSE(leftAsItWas("lib/lf.txt"));
  EXPECT_FALSE(leftAsItWas("lib/old.txt"));
  EXPECT_EQ(ReadFile(tmp / "lib/lf.txt"), "Один.\r\nДва.\r\n");
  EXPECT_EQ(ListFolder(tmp / "lib"), "clean.txt lf.txt lf.txt~ old.txt old.txt~ ");
  r = Vemor({"--from", "utf8", "--to", "utf8", "--in-place", "alone.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(leftAsItWas("alone.txt"));

  // With --exact, every file in UTF-8 already stays as it is.
  for (const char* name : {"lib/lf.txt", "lib/old.txt"}) {
    std::filesystem::remove(tmp / (std::string(name) + "~"));
    WriteFile(tmp / name, lfUtf8);
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / name).c_str(), longAgo, 0), 0);
  }
  remember();
  r = Vemor({"-r", "--to", "utf8", "--exact", "--in-place", "--backup", "lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"lib/clean.txt", "lib/lf.txt", "lib/old.txt"}) {
    EXPECT_TRUE(leftAsItWas(name)) << name;
  }
  EXPECT_EQ(ListFolder(tmp / "lib"), "clean.txt lf.txt old.txt ");

  // A file whose start comes out as it was, and the rest not, gets the new bytes whole,
  // where the file system copies the start and where it cannot (strace says so for it).
  std::string start;
  while (start.size() < 3 * kBlockSize) start += "Строка текста, уже в UTF-8 и с CR LF.\r\n";
  WriteFile(tmp / "long.txt", start + "последняя\n\n");
  r = Vemor({"--from", "utf8", "--to", "utf8", "--in-place", "long.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(tmp / "long.txt") == start + "последняя\r\n");
  if (CanTrace()) {
    WriteFile(tmp / "long.txt", start + "последняя\n\n");
    r = Traced({"-e", "inject=copy_file_range:error=EXDEV"},
               {"--from", "utf8", "--to", "utf8", "--in-place", "long.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(tmp / "long.txt") == start + "последняя\r\n");
  }
}

// --window gives the window's bytes: for every source and target of the window and several
// settings, random text rich in what the cleaning changes (and in bytes of every value)
// comes out of vemor --window as out of the window's open and correct.
TEST_F(CliTest, WindowGivesTheWindowsBytes) {
  const char* const kControls[] = {"keep", "enter"};
  const char* const kReplacements[] = {"space", "star", "hash", "plus"};
  std::mt19937 random(21);
  int round = 0;
  for (int from = 0; from < kWindowSourceCount; ++from) {
    for (int to = 0; to < kWindowTargetCount; ++to) {
      for (int ctrl : {0, 1}) {
        const int tab = 1 + round % 8;
        const int repl = round % 4;
        const std::string text = RandomText(random, 3000) + SampleIn(from);
        const std::string label = std::string(kNames[from]) + " to " + kNames[to] + " " +
                                  kControls[ctrl] + " tab " + std::to_string(tab) + " " +
                                  kReplacements[repl];
        const Outcome r =
            Vemor({"--window", "--from", kNames[from], "--to", kNames[to], "--controls",
                   kControls[ctrl], "--tab", std::to_string(tab), "--replace", kReplacements[repl]},
                  Input(text));
        EXPECT_EQ(r.status, 0) << label << r.err;
        const std::string want = WindowTarget(tmp / "window", text, from, to, ctrl, tab, repl);
        EXPECT_EQ(r.out.size(), want.size()) << label;
        EXPECT_TRUE(r.out == want) << label;
        ++round;
      }
    }
  }
  // Without --from the guess chooses the code, which is then read through the window's table.
  const std::string book = SampleIn(encAscii866) + "\xC9\xCD\xBB \xFC\r\n";  // «╔═╗ №»
  EXPECT_TRUE(Vemor({"--window", "--to", "koi8"}, Input(book)).out ==
              WindowTarget(tmp / "window", book, encAscii866, encKoi8R, 1, 5, 0));
  // The other codes go as without --window, into a window target or out of a window source.
  const std::string utf8 = "«Ёж» ≠ ї";
  EXPECT_EQ(Vemor({"--window", "--from", "utf8", "--to", "866"}, Input(utf8)).out,
            "\x7F\xF0\xA6\x7F   \x7F\r\n");
  EXPECT_EQ(Vemor({"--window", "--from", "1251", "--to", "utf8"}, Input("\xAB\xB8\xBB")).out,
            "\"ё\"\r\n");
}

// Without --window, 866, KOI8-R and Windows-1251 are read and written by their whole
// character sets, as iconv has them; what a target lacks becomes the replacement.
TEST_F(CliTest, TheWindowsCodesByTheirWholeCharacterSets) {
  struct Case {
    std::vector<std::string> args;
    std::string source;
    std::string want;
  };
  const Case cases[] = {
      {{"--from", "1251", "--to", "utf8"},
       "\xAB\xC1\xE5\xF0\xB8\xE7\xEE\xE2\xFB\xE9 \xEB\xE5\xF1, \xE5\xF9\xB8\xBB \x97 \xB9"
       "5\x85",
       "«Берёзовый лес, ещё» — №5…\r\n"},
      {{"--from", "866", "--to", "utf8"},
       "\xC9\xCD\xBB \xF0\xF1 \xFC \xF8 \xB0\xDB",
       "╔═╗ Ёё № ° ░█\r\n"},
      {{"--from", "koi8", "--to", "utf8"}, "\xA0\xA1 \xB3\xA3 \xBF \x9C", "═║ Ёё © °\r\n"},
      {{"--from", "utf8", "--to", "866"}, "ёЁ № ╔═╗ «x»", "\xF1\xF0 \xFC \xC9\xCD\xBB  x \r\n"},
      {{"--from", "866", "--to", "koi8", "--replace", "star"}, "\xC9\xF1\xFC", "\xA5\xA3*\r\n"},
      {{"--from", "1251", "--to", "866", "--replace", "star"},
       "\xAB\xB8\xB9\xBB",
       "*\xF1\xFC*\r\n"},
      {{"--from", "1251", "--to", "1251"}, "\xAB\xA8\x97\x85", "\xAB\xA8\x97\x85\r\n"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    const Outcome r = Vemor(c.args, Input(c.source));
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.out, c.want) << label;
  }
}

// With --strict a file that would lose a character fails, naming it and its line, and
// nothing of it is written; the other files are done.
TEST_F(CliTest, StrictFailsAFileThatWouldLoseACharacter) {
  WriteFile(tmp / "fine.txt", "ёж\nok\n");
  WriteFile(tmp / "lacks.txt", "one\r\ntwo\n\nfour ≠ five\n");
  WriteFile(tmp / "invalid.txt", "a\n\xC3(\n");
  const Outcome r = Vemor(
      {"--from", "utf8", "--to", "koi8-u", "--strict", "fine.txt", "lacks.txt", "invalid.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vemor: lacks.txt: line 4: '≠' (U+2260) has no place in koi8-u\n"
            "vemor: invalid.txt: line 2: byte 0xC3 is not valid utf8\n");
  EXPECT_EQ(ReadFile(tmp / "fine.lit"), "\xA3\xD6\r\nok\r\n");
  EXPECT_FALSE(Exists(tmp / "lacks.lit"));
  EXPECT_FALSE(Exists(tmp / "invalid.lit"));
  // A frame that 1251 lacks, a byte the window's table has no equivalent for, and the
  // replacement without --strict.
  WriteFile(tmp / "box.txt", "a\n\xB0");
  EXPECT_EQ(Vemor({"--from", "866", "--to", "1251", "--strict", "box.txt"}).err,
            "vemor: box.txt: line 2: '░' (U+2591) has no place in 1251\n");
  EXPECT_EQ(Vemor({"--window", "--from", "866", "--to", "koi8", "--strict", "box.txt"}).err,
            "vemor: box.txt: line 2: byte 0xB0 has no equivalent in 866\n");
  EXPECT_EQ(Vemor({"--from", "866", "--to", "1251", "-o", "-", "box.txt"}).out, "a\r\n \r\n");
  // UTF-16 with no character at a place: what stands there is told, not a byte of UTF-8.
  WriteFile(tmp / "odd.txt", std::string("\xFF\xFE"
                                         "A\0"
                                         "\n\0"
                                         "B",
                                         7));
  WriteFile(tmp / "lone.txt", std::string("\xFF\xFE"
                                          "\x00\xD8"
                                          "A\0",
                                          6));
  EXPECT_EQ(Vemor({"--from", "utf-16le", "--to", "1251", "--strict", "odd.txt", "lone.txt"}).err,
            "vemor: odd.txt: line 2: the file ends in an odd byte, half of a UTF-16 unit, which "
            "is not valid utf-16le\n"
            "vemor: lone.txt: line 1: half of a surrogate pair stands alone, which is not valid "
            "utf-16le\n");
}

// --repair gives back lines read in a wrong code and saved, each by its own damage, keeps
// sound lines, and leaves sound files as the plain recoding makes them.
TEST_F(CliTest, RepairGivesBackBrokenLines) {
  const std::string sound =
      "Сегодня мы идём в театр, билеты уже куплены.\n"
      "Завтра будет дождь, возьми зонт и тёплую куртку.\n"
      "Сегодня мы идём в театр, билеты уже куплены.\n";
  WriteFile(tmp / "sound.txt", sound);
  WriteFile(tmp / "broken.txt",
            "РЎРµРіРѕРґРЅСЏ РјС‹ РёРґС‘Рј РІ С‚РµР°С‚СЂ, Р±РёР»РµС‚С‹ СѓР¶Рµ РєСѓРїР»РµРЅС‹.\n"
            "гЮБРПЮ АСДЕР ДНФДЭ, БНГЭЛХ ГНМР Х Р╦ОКСЧ ЙСПРЙС.\n"
            "Сегодня мы идём в театр, билеты уже куплены.\n");
  const Outcome plain = Vemor({"--from", "utf8", "--to", "1251", "-o", "-", "sound.txt"});
  ASSERT_EQ(plain.status, 0);
  const Outcome repaired = Vemor({"--repair", "--to", "1251", "-o", "-", "broken.txt"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(repaired.out, plain.out);
  // Sound files, in UTF-8 and in KOI8-R, come out as the plain recoding makes them.
  const std::string koi8 = Recoded(plain.out, encAnsi1251, encKoi8R);
  WriteFile(tmp / "sound-koi8.txt", koi8);
  EXPECT_EQ(Vemor({"--repair", "--to", "866", "-o", "-", "sound.txt"}).out,
            Vemor({"--from", "utf8", "--to", "866", "-o", "-", "sound.txt"}).out);
  EXPECT_EQ(Vemor({"--repair", "--to", "866", "-o", "-", "sound-koi8.txt"}).out,
            Vemor({"--from", "koi8", "--to", "866", "-o", "-", "sound-koi8.txt"}).out);

  WriteFile(tmp / "once.txt",
            "РЎРµРіРѕРґРЅСЏ РјС‹ РёРґС‘Рј РІ С‚РµР°С‚СЂ, Р±РёР»РµС‚С‹ СѓР¶Рµ РєСѓРїР»РµРЅС‹.\n");
  const Outcome detected = Vemor({"--detect", "--repair", "once.txt", "sound.txt", "broken.txt"});
  EXPECT_EQ(detected.status, 0);
  // Each damage named, and sure of it (at 90% or more, whatever figure the tuning gives).
  EXPECT_TRUE(std::regex_match(
      detected.out, std::regex(std::string("once\\.txt: utf8 read as 1251") + kRepairSure +
                               "\n"
                               "sound\\.txt: utf8, no damage found\n"
                               "broken\\.txt: 1251 read as koi8, saved as utf8" +
                               kRepairSure + ", and 1 line otherwise\n")))
      << detected.out;
  EXPECT_EQ(Vemor({"--repair", "once.txt"}).status, 2);  // --to is still needed

  // Windows-1251 text taken for KOI8-R and saved in windows-1251 («сРПНЛ ЛШ БШЕУЮКХ»), and
  // KOI8-R text taken for windows-1251 and saved in KOI8-R: each is read in the code it is
  // kept in, though the guess reads it as another, and named so.
  WriteFile(
      tmp / "kept-1251.txt",
      "\xF1\xD0\xCF\xCD\xCB \xCB\xD8 \xC1\xD8\xC5\xD3\xDE\xCA\xD5 \xCF\xDE\xCC\xCD, \xC4\xCD "
      "\xCF\xDE\xDF\xDF\xC1\xC5\xD0\xDE, \xD5 \xC9 \xCD\xC0\xC5\xC4\xD1 \xC0\xD8\xCA\xD5 \xC1 "
      "\xD6\xCD\xCF\xCD\xC4\xC5.\n\xE1\xC5\xC2\xC5\xCF\xCD\xCB \xCC\xDE\xC2\xDE\xCA\xDF\xDA "
      "\xC4\xCD\xD4\xC4\xDD.\n");
  WriteFile(
      tmp / "kept-koi8.txt",
      "\xC8\xE6\xF4\xF0\xEE \xEE\xFD \xFE\xFD\xE5\xE9\xE2\xED\xEA \xF4\xE2\xEF\xF0, \xE4\xF0 "
      "\xF4\xE2\xF5\xF5\xFE\xE5\xE6\xE2, \xEA \xEC \xF0\xF7\xE5\xE4\xE8 \xF7\xFD\xED\xEA \xFE "
      "\xFA\xF0\xF4\xF0\xE4\xE5.\n\xDE\xE5\xE0\xE5\xF4\xF0\xEE \xEF\xE2\xE0\xE2\xED\xF5\xF3 "
      "\xE4\xF0\xE3\xE4\xFB.\n");
  const std::string morning =
      "Утром мы выехали рано, до рассвета, и к обеду были в городе.\r\n"
      "Вечером начался дождь.\r\n";
  EXPECT_EQ(Vemor({"--repair", "--to", "utf8", "-o", "-", "kept-1251.txt"}).out, morning);
  EXPECT_EQ(Vemor({"--repair", "--to", "utf8", "-o", "-", "kept-koi8.txt"}).out, morning);
  const Outcome keptDetected = Vemor({"--detect", "--repair", "kept-1251.txt", "kept-koi8.txt"});
  EXPECT_TRUE(std::regex_match(
      keptDetected.out,
      std::regex(std::string("kept-1251\\.txt: 1251 read as koi8, saved as 1251") + kRepairSure +
                 "\n"
                 "kept-koi8\\.txt: koi8 read as 1251, saved as koi8" +
                 kRepairSure + "\n")))
      << keptDetected.out;
}

// A character the damage lost is not made up: the target is written with the replacement
// character in its place, the first line that has one is named and the status is 1.
TEST_F(CliTest, RepairTellsOfLostCharacters) {
  WriteFile(tmp / "lost.txt",
            "Всё хорошо.\n"
            "Р?С‚Р°Рє, РјС‹ СЃРЅРѕРІР° Р·РґРµСЃСЊ.\n");
  const Outcome r = Vemor({"--repair", "--to", "utf8", "--replace", "star", "lost.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vemor: lost.txt: line 2: 1 character lost before the repair, written as the "
            "replacement character\n");
  EXPECT_EQ(ReadFile(tmp / "lost.lit"), "Всё хорошо.\r\n�так, мы снова здесь.\r\n");
  // Strict, the file fails and nothing of it is written.
  std::filesystem::remove(tmp / "lost.lit");
  const Outcome strict = Vemor({"--repair", "--strict", "--to", "utf8", "lost.txt"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "vemor: lost.txt: line 2: 1 character lost before the repair\n");
  EXPECT_FALSE(Exists(tmp / "lost.lit"));
}

// The examples of swapped letters that --help, the manual page and the README give are
// those iconv makes: "Привет" written in one code and read in another.
TEST_F(CliTest, ExamplesOfWrongReadingsAreRight) {
  const std::map<std::string, std::string> iconvName = {{"utf8", "UTF-8"},
                                                        {"1251", "CP1251"},
                                                        {"1252", "CP1252"},
                                                        {"koi8", "KOI8-R"},
                                                        {"866", "CP866"}};
  struct Source {
    std::string name;
    std::string text;
    std::regex example;  // broken form, written in, read as
  };
  const Source sources[] = {
      {"--help", Vemor({"--help"}).out,
       std::regex(R"re("([^" ]+)"\s+\((\w+)\s+read as\s+(\w+)\))re")},
      {"the manual page", ReadFile(VEMOR_SOURCE_DIR "/docs/vemor.1"),
       std::regex("\n([^\\s\\\\]+)\t(\\w+) read as (\\w+)(?=[\n ])")},
      {"the Russian manual page", ReadFile(VEMOR_SOURCE_DIR "/docs/vemor.ru.1"),
       std::regex("\n([^\\s\\\\]+)\t(\\w+) прочитан как (\\w+)(?=[\n ])")},
      {"the README", ReadFile(VEMOR_SOURCE_DIR "/README.md"),
       std::regex("\n\\| ([^ |]+) \\| (\\w+) read as (\\w+) (?=[(|])")},
  };
  for (const Source& source : sources) {
    int checked = 0;
    for (std::sregex_iterator m(source.text.begin(), source.text.end(), source.example), end;
         m != end; ++m) {
      const std::string broken = (*m)[1];
      const std::string written = (*m)[2];
      const std::string read = (*m)[3];
      ASSERT_TRUE(iconvName.contains(written) && iconvName.contains(read)) << m->str();
      const std::optional<std::string> bytes = Iconv(iconvName.at(written), "UTF-8", "Привет");
      ASSERT_TRUE(bytes) << written;
      EXPECT_EQ(Iconv("UTF-8", iconvName.at(read), *bytes).value_or("?"), broken)
          << source.name << ": " << written << " read as " << read;
      ++checked;
    }
    EXPECT_GE(checked, 8) << source.name;  // every example but the one read twice
  }
}

// A target that would replace a source is refused, however it is reached; a second target
// of the same file, named alike or reached through a link, does not replace the first.
TEST_F(CliTest, NoSourceIsWrittenOver) {
  WriteFile(tmp / "a.txt", sample);
  WriteFile(tmp / "b.lit", "b's own text");
  std::filesystem::create_symlink("a.txt", tmp / "link.lit");
  std::filesystem::create_hard_link(tmp / "a.txt", tmp / "hard.lit");
  WriteFile(tmp / "c.lit", "c's own text");
  WriteFile(tmp / "c.txt", sample);
  WriteFile(tmp / "d.txt", sample);
  WriteFile(tmp / "d.koi", "the second d\r\n");
  // Targets reached through links: a folder, and a target's name.
  std::filesystem::create_directory_symlink(".", tmp / "here");
  WriteFile(tmp / "e.txt", "the e\r\n");
  std::filesystem::create_symlink("d.lit", tmp / "e.lit");
  const std::string want = Recoded(sample, encAscii866, encAnsi1251);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> errors;  // after "vemor: ", one a line
  };
  const Case cases[] = {
      {{"b.lit"},
       {"b.lit: the target b.lit is the source itself; choose another with -o or "
        "--output-dir"}},
      {{"-o", "link.lit", "a.txt"},
       {"a.txt: the target link.lit is the source itself; choose another with -o or "
        "--output-dir"}},
      {{"-o", "hard.lit", "a.txt"},
       {"a.txt: the target hard.lit is the source itself; choose another with -o or "
        "--output-dir"}},
      {{"-o", "a.txt", "-"},
       {"-: the target a.txt is the source itself; choose another with -o or --output-dir"}},
      {{"c.txt", "c.lit"},
       {"c.txt: the target c.lit is one of the files to recode; it is left as it is",
        "c.lit: the target c.lit is the source itself; choose another with -o or "
        "--output-dir"}},
      {{"d.txt", "d.koi"}, {"d.koi: the target d.lit was already written from d.txt"}},
      {{"d.txt", "here/d.koi"},
       {"here/d.koi: the target here/d.lit was already written from d.txt"}},
      {{"d.txt", "e.txt"}, {"e.txt: the target e.lit was already written from d.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--from", "866", "--to", "1251"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const std::string& a : args) label += a + " ";
    // Standard input is a.txt itself for "-".
    const Outcome r = Vemor(args, [&] {
      Redirect r;
      r.stdinFile = tmp / "a.txt";
      return r;
    }());
    std::string errors;
    for (const std::string& e : c.errors) errors += "vemor: " + e + "\n";
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.err, errors) << label;
  }
  EXPECT_EQ(ReadFile(tmp / "a.txt"), sample);
  EXPECT_EQ(ReadFile(tmp / "b.lit"), "b's own text");
  EXPECT_EQ(ReadFile(tmp / "c.lit"), "c's own text");
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "link.lit"));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "e.lit"));
  EXPECT_TRUE(ReadFile(tmp / "d.lit") == want);

  // Standard output appending to the source would read its own output for ever.
  const Outcome appended =
      Vemor({"--from", "866", "--to", "1251", "-o", "-", "a.txt"}, ToFile(tmp / "a.txt"));
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(appended.err, "vemor: a.txt: standard output is the source itself\n");
  EXPECT_EQ(ReadFile(tmp / "a.txt"), sample);
}

// A file that fails is named with the reason; the others are still done.
TEST_F(CliTest, AFailedFileLeavesTheOthersDone) {
  WriteFile(tmp / "a.txt", sample);
  WriteFile(tmp / "b.txt", SampleIn(encKoi8R));
  std::filesystem::create_directory(tmp / "folder.txt");
  const Outcome ok =
      Vemor({"--from", "auto", "--to", "866", "a.txt", "missing.txt", "folder.txt", "b.txt"});
  EXPECT_EQ(ok.status, 1);
  EXPECT_EQ(ok.err,
            "vemor: missing.txt: No such file or directory\n"
            "vemor: folder.txt: Is a directory; -r walks it\n");
  EXPECT_EQ(ok.out, "");
  EXPECT_TRUE(ReadFile(tmp / "a.lit") == Recoded(sample, encAscii866, encAscii866));
  EXPECT_TRUE(ReadFile(tmp / "b.lit") == Recoded(SampleIn(encKoi8R), encKoi8R, encAscii866));
  EXPECT_EQ(ListFolder(tmp.path()), "a.lit a.txt b.lit b.txt folder.txt home ");
}

// --from auto takes a sure guess and refuses the rest, saying why; --detect reports them.
TEST_F(CliTest, GuessedEncodings) {
  std::vector<std::string> files;
  std::string detected;
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    const std::string name = std::string("in-") + kNames[enc] + ".txt";
    WriteFile(tmp / name, SampleIn(enc));
    files.push_back(name);
    detected += "in-" + std::string(kNames[enc]) + "\\.txt: " + kNames[enc] + kSure;
  }
  std::vector<std::string> args = {"--from", "auto", "--to", "1251", "--output-dir", "out"};
  args.insert(args.end(), files.begin(), files.end());
  const Outcome r = Vemor(args);
  EXPECT_EQ(r.status, 0) << r.err;
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    EXPECT_TRUE(ReadFile(tmp / ("out/in-" + std::string(kNames[enc]) + ".txt")) ==
                Recoded(SampleIn(enc), enc, encAnsi1251))
        << kNames[enc];
  }

  // Standard input longer than the sample read for the guess: the rest streams after it.
  std::string longKoi8;
  while (longKoi8.size() < 3 * kDetectSampleSize) longKoi8 += SampleIn(encKoi8R);
  const Outcome piped = Vemor({"--from", "auto", "--to", "866"}, Input(longKoi8));
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out == Recoded(longKoi8, encKoi8R, encAscii866));

  WriteFile(tmp / "close.txt", "\xEC");  // ь in 866, м in 1251: one letter tells nothing
  WriteFile(tmp / "utf8.txt", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");  // Привет
  WriteFile(tmp / "binary.txt", std::string("ab\0cd", 5));
  WriteFile(tmp / "digits.txt", "12 345\r\n");
  WriteFile(tmp / "english.txt", "Plain English, read alike in every encoding.\n");
  // The guess holds for the whole file: English past the first 64 KiB, then Russian in 866;
  // and a file whose second part is in another code, each part sure of its own: each is
  // recoded from its own code, and the parts are told. A part of a few lines is not sure
  // enough for that: the file is refused.
  std::string english;
  while (english.size() < 70000) english += "The quick brown fox jumps over the lazy dog.\n";
  const std::string lateRussian = english + SampleIn(encAscii866);
  WriteFile(tmp / "late.txt", lateRussian);
  std::string twoCodes;
  for (int i = 0; i < 40; ++i) twoCodes += SampleIn(encAscii866).substr(0, 300) + "\n";
  const auto lines = static_cast<std::uint64_t>(std::count(twoCodes.begin(), twoCodes.end(), '\n'));
  const std::string change = std::to_string(lines + 1);
  WriteFile(tmp / "short.txt", twoCodes + SampleIn(encKoi8R).substr(0, 400));
  const std::string koi8Part = SampleIn(encKoi8R) + SampleIn(encKoi8R);
  twoCodes += koi8Part;
  WriteFile(tmp / "two.txt", twoCodes);
  const Outcome refused = Vemor({"--from", "auto", "--to", "866", "close.txt", "utf8.txt",
                                 "binary.txt", "digits.txt", "late.txt", "short.txt", "two.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(std::regex_match(
      refused.err,
      std::regex("vemor: close\\.txt: cannot tell the encoding for sure \\((866|1251) [0-9]+%, "
                 "(866|1251) [0-9]+%.*\\); give it with --from\n"
                 "vemor: binary\\.txt: not a text \\(NUL bytes or many control codes\\); give "
                 "--from to recode it anyway\n"
                 "vemor: short\\.txt: reads as 866 up to line [0-9]+, koi8 from line " +
                 change + "; give --from, or split the file there\n" +
                 "vemor: two\\.txt: read as 866 up to line " + std::to_string(lines) +
                 ", koi8 from line " + change + "\n")))
      << refused.err;
  EXPECT_FALSE(Exists(tmp / "close.lit"));
  EXPECT_FALSE(Exists(tmp / "binary.lit"));
  EXPECT_FALSE(Exists(tmp / "short.lit"));
  const std::size_t seam = twoCodes.size() - koi8Part.size();
  EXPECT_TRUE(ReadFile(tmp / "two.lit") ==
              Recoded(twoCodes.substr(0, seam), encAscii866, encAscii866) +
                  Recoded(koi8Part, encKoi8R, encAscii866));
  EXPECT_EQ(ReadFile(tmp / "utf8.lit"), "\x8F\xE0\xA8\xA2\xA5\xE2\r\n");  // a UTF-8 source
  EXPECT_EQ(ReadFile(tmp / "digits.lit"), "12 345\r\n");  // no letters: any guess reads it
  EXPECT_TRUE(ReadFile(tmp / "late.lit") == Recoded(lateRussian, encAscii866, encAscii866));
  // Strict: the start's guess (plain ASCII) would lose the 866 bytes past it; the whole
  // file's guess decides before a loss is told.
  const Outcome lateStrict =
      Vemor({"--from", "auto", "--to", "utf8", "--strict", "-o", "late-strict.lit", "late.txt"});
  EXPECT_EQ(lateStrict.status, 0) << lateStrict.err;
  EXPECT_TRUE(ReadFile(tmp / "late-strict.lit") == Recoded(lateRussian, encAscii866, encUtf8));
  // Standard input cannot be read again in the code its end shows.
  const Outcome latePiped =
      Vemor({"--from", "auto", "--to", "1251", "-o", "piped.lit"}, Input(lateRussian));
  EXPECT_EQ(latePiped.status, 1);
  EXPECT_EQ(latePiped.err,
            "vemor: -: reads as 866 only past its start, and cannot be read again; give --from "
            "866\n");
  EXPECT_FALSE(Exists(tmp / "piped.lit"));
  // A source in parts that the guess's start holds whole is judged before a byte is
  // written, and recoded part by part.
  const Outcome twoPiped =
      Vemor({"--from", "auto", "--to", "866", "-o", "piped.lit"}, Input(twoCodes));
  EXPECT_EQ(twoPiped.status, 0);
  EXPECT_EQ(twoPiped.err, "vemor: -: read as 866 up to line " + std::to_string(lines) +
                              ", koi8 from line " + change + "\n");
  EXPECT_TRUE(ReadFile(tmp / "piped.lit") == ReadFile(tmp / "two.lit"));
  // Standard output cannot take back what went there: a whole input too close to call is
  // refused before a byte of it is written.
  const Outcome closePiped = Vemor({"--from", "auto", "--to", "866"}, Input("\xEC"));
  EXPECT_EQ(closePiped.status, 1);
  EXPECT_EQ(closePiped.out, "");
  EXPECT_TRUE(closePiped.err.starts_with("vemor: -: cannot tell the encoding for sure"))
      << closePiped.err;
  // A lone byte, which every reading makes a letter or a sign of: the likely readings are
  // named.
  WriteFile(tmp / "same.txt", "\xEC");
  const Outcome same = Vemor({"--from", "auto", "--to", "866", "same.txt"});
  EXPECT_EQ(same.status, 1);
  EXPECT_TRUE(std::regex_match(
      same.err, std::regex("vemor: same\\.txt: cannot tell the encoding for sure \\([a-z0-9-]+ "
                           "[0-9]+%(, [a-z0-9-]+ [0-9]+%)*\\); give it with --from\n")))
      << same.err;

  args = {"--detect"};
  args.insert(args.end(), files.begin(), files.end());
  for (const char* name : {"close.txt", "utf8.txt", "binary.txt", "digits.txt", "english.txt",
                           "late.txt", "two.txt", "none.txt"}) {
    args.emplace_back(name);
  }
  const Outcome detect = Vemor(args);
  EXPECT_EQ(detect.status, 1);  // none.txt could not be read
  EXPECT_EQ(detect.err, "vemor: none.txt: No such file or directory\n");
  EXPECT_TRUE(std::regex_match(
      detect.out, std::regex(detected +
                             "close\\.txt: unsure: (866|1251) [0-9]+%, (866|1251) [0-9]+%.*\n"
                             "utf8\\.txt: utf8" +
                             kSure +
                             "binary\\.txt: binary: not a text\n"
                             "digits\\.txt: 1251 \\(no letters\\)\n"
                             "english\\.txt: 1251 \\(plain ASCII\\)\n"
                             "late\\.txt: 866" +
                             kSure + "two\\.txt: mixed: 866 up to line [0-9]+, koi8 from line " +
                             change + "\n")))
      << detect.out;
  const Outcome detectStdin = Vemor({"--detect"}, Input(longKoi8));
  EXPECT_EQ(detectStdin.status, 0);
  EXPECT_TRUE(std::regex_match(detectStdin.out, std::regex(std::string("-: koi8") + kSure)))
      << detectStdin.out;
}

// A regular file sent to standard output, which takes nothing back, is judged whole before
// a byte is written, however long: a file in parts, or one whose code shows only past its
// first 64 KiB, gives there the bytes it gives in a file.
TEST_F(CliTest, AFileToStandardOutputIsJudgedBeforeItIsWritten) {
  std::string in866;
  while (in866.size() < 1500) in866 += SampleIn(encAscii866);
  std::string inKoi8;
  while (inKoi8.size() < 1500) inKoi8 += SampleIn(encKoi8R);
  std::string english;
  while (english.size() < 70000) english += "The quick brown fox jumps over the lazy dog.\n";
  std::string longParts;
  while (longParts.size() < 2 * kDetectSampleSize) longParts += in866;
  WriteFile(tmp / "mixed.txt", in866 + inKoi8);
  WriteFile(tmp / "late.txt", english + in866);
  WriteFile(tmp / "long.txt", longParts + inKoi8);
  for (const char* file : {"mixed.txt", "late.txt", "long.txt"}) {
    const Outcome inFile = Vemor({"--to", "utf8", "-o", "out.lit", file});
    EXPECT_EQ(inFile.status, 0) << file << inFile.err;
    const Outcome toStdout = Vemor({"--to", "utf8", "-o", "-", file});
    EXPECT_EQ(toStdout.status, 0) << file << toStdout.err;
    EXPECT_EQ(toStdout.err, inFile.err) << file;
    EXPECT_TRUE(toStdout.out == ReadFile(tmp / "out.lit")) << file;
  }
  EXPECT_TRUE(ReadFile(tmp / "out.lit") ==
              Recoded(longParts, encAscii866, encUtf8) + Recoded(inKoi8, encKoi8R, encUtf8));
  // A pipe is read once: a long one keeps to the guess from its start.
  const Outcome piped = Vemor({"--to", "utf8"}, Input(longParts + inKoi8));
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("cannot be read again"), std::string::npos) << piped.err;
}

// A single line in another code between two parts of a file, too short to tell its code as
// surely as a part's: it is found as a part, so that the file is refused rather than taken
// as all in the code of the parts around it.
TEST_F(CliTest, AShortLineInAnotherCodeAmidAFile) {
  // Paragraphs of a line each, which no chunk of a fixed size lines up with.
  std::string paragraph;
  std::istringstream lines(SampleIn(encAscii866));
  for (std::string l; std::getline(lines, l);) {
    const std::size_t first = l.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += l.substr(first, l.find_last_not_of(" \t\r") + 1 - first);
  }
  std::string around;
  for (int i = 0; i < 4; ++i) around += paragraph + "\n";
  // 63 letters, and one sign beyond ASCII.
  const std::string line = InCode(
      encKoi8R, "Численность войска сама по себе значит для исхода сражения куда меньше, чем\n");
  WriteFile(tmp / "line.txt", around + line + around);
  const std::string at = std::to_string(std::count(around.begin(), around.end(), '\n') + 1);
  const std::string parts = "866 up to line " + std::to_string(std::stoi(at) - 1) +
                            ", koi8 from line " + at + ", 866 from line " +
                            std::to_string(std::stoi(at) + 1);
  const Outcome detect = Vemor({"--detect", "line.txt"});
  EXPECT_EQ(detect.out, "line.txt: mixed: " + parts + "\n");
  const Outcome recoded = Vemor({"--to", "utf8", "-o", "-", "line.txt"});
  EXPECT_EQ(recoded.status, 1);
  EXPECT_EQ(recoded.out, "");
  EXPECT_EQ(recoded.err,
            "vemor: line.txt: reads as " + parts + "; give --from, or split the file there\n");
}

// --detect exits 0 only when every file was told: in one encoding, as plain ASCII, or in
// parts each sure of its own; a file unsure, no text or mixed without sure parts makes it 1.
TEST_F(CliTest, DetectTellsWhetherEveryFileWasTold) {
  WriteFile(tmp / "sure.txt", sample);
  WriteFile(tmp / "close.txt", "\xEC");
  WriteFile(tmp / "binary.txt", std::string("ab\0cd", 5));
  WriteFile(tmp / "ascii.txt", "Plain English.\n");
  std::string twoCodes;
  for (int i = 0; i < 40; ++i) twoCodes += sample.substr(0, 300) + "\n";
  WriteFile(tmp / "short.txt", twoCodes + SampleIn(encKoi8R).substr(0, 400));
  WriteFile(tmp / "two.txt", twoCodes + SampleIn(encKoi8R) + SampleIn(encKoi8R));
  struct Case {
    std::vector<std::string> files;
    int status;
  };
  const Case cases[] = {
      {{"sure.txt", "ascii.txt", "two.txt"}, 0},
      {{"sure.txt", "close.txt"}, 1},
      {{"binary.txt", "sure.txt"}, 1},
      {{"short.txt"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--detect"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Outcome r = Vemor(args);
    EXPECT_EQ(r.status, c.status) << c.files.front() << " " << c.files.back();
    EXPECT_EQ(r.err, "") << c.files.front();  // the lines on standard output say why
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.files.size()) << r.out;
  }
}

// A Russian text that every code iconv knows can write.
const char* const kIconvText =
    "Дед встречал нас на мотоцикле с коляской. Мотоцикл был старый, синий, с облупившейся\n"
    "краской на баке, и заводился он только у деда. Отец пытался несколько раз, но мотоцикл\n"
    "только кашлял и молчал. Ёлки у дома стояли тихо, а Юля ждала нас у калитки и махала\n"
    "рукой. Утро в доме начиналось рано: бабушка вставала в пять, топила печь, ставила тесто.\n";

// "iconv -f "$(vemor --detect --iconv-names f | cut ...)"" gives back the text of a file in
// any code iconv knows; a code iconv lacks keeps its own name, which iconv refuses, and the
// status is 1.
TEST_F(CliTest, DetectNamesEncodingsAsIconvDoes) {
  const char* const pipeline =
      "name=$(\"$0\" --detect --iconv-names f.txt) || exit 9\n"
      "iconv -f \"$(echo \"$name\" | cut -d' ' -f2)\" -t UTF-8 f.txt";
  for (const EncodingInfo& info : Encodings()) {
    if (info.iconvName.empty() || IsLatin(info.id)) continue;  // Latin codes: no Russian
    WriteFile(tmp / "text.txt", kIconvText);
    const Outcome made = RunProgram(
        tmp.path(),
        {"/bin/sh", "-c", "iconv -f UTF-8 -t \"$0\" text.txt >f.txt", std::string(info.iconvName)});
    ASSERT_EQ(made.status, 0) << info.name << made.err;
    const Outcome r = RunProgram(tmp.path(), {"/bin/sh", "-c", pipeline, VEMOR_BINARY});
    EXPECT_EQ(r.status, 0) << info.name << ": " << r.err;
    EXPECT_EQ(r.out, kIconvText) << info.name;
  }
  for (const int enc : {encIskra1030, encGostSev, encKoi7}) {
    const std::string name = kNames[enc];
    WriteFile(tmp / "f.txt", SampleIn(enc));
    const Outcome told = Vemor({"--detect", "--iconv-names", "f.txt"});
    EXPECT_EQ(told.status, 1) << name;
    EXPECT_TRUE(std::regex_match(told.out, std::regex("f\\.txt: " + name + kSure))) << told.out;
    EXPECT_EQ(told.err, std::string("vemor: f.txt: iconv has no name for ")
                            .append(name)
                            .append("; recode it with vemor --from ")
                            .append(name)
                            .append("\n"));
    const Outcome refused =
        RunProgram(tmp.path(), {"/bin/sh", "-c", "iconv -f \"$0\" -t UTF-8 f.txt", name});
    EXPECT_NE(refused.status, 0) << name;  // iconv fails rather than read it otherwise
    EXPECT_EQ(refused.out, "") << name;
  }
  // Files not told keep their lines, in the program's names; so does a text that is not
  // Cyrillic, which is told on standard error.
  WriteFile(tmp / "close.txt", "\xEC");
  const Outcome unsure = Vemor({"--detect", "--iconv-names", "close.txt"});
  EXPECT_EQ(unsure.status, 1);
  EXPECT_TRUE(unsure.out.starts_with("close.txt: unsure: ")) << unsure.out;
  std::string french;
  while (french.size() < 2000) french += "Les \xE9l\xE8ves \xE9tudient tr\xE8s s\xE9rieusement.\n";
  WriteFile(tmp / "fr.txt", french);
  const Outcome latin = Vemor({"--detect", "--iconv-names", "fr.txt"});
  EXPECT_EQ(latin.status, 1);
  EXPECT_EQ(latin.out, "fr.txt: not Cyrillic (reads as windows-1252)\n");
  EXPECT_EQ(latin.err, "vemor: fr.txt: not Cyrillic, and not named for iconv\n");
}

// -l lists every encoding in the registry's order, whether it is written, and the names
// iconv gives it: each name reads every byte as the program does, and a name iconv gives
// another code (its KOI8 and KOI-7) is not among them.
TEST_F(CliTest, ListShowsEveryEncoding) {
  const Outcome r = Vemor({"-l"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Vemor({"--list"}).out, r.out);
  std::istringstream lines(r.out);
  std::string line;
  for (const EncodingInfo& info : Encodings()) {
    ASSERT_TRUE(std::getline(lines, line)) << info.name;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("(\\S+) +(read, write|read) +(.*)"))) << line;
    EXPECT_EQ(m[1].str(), info.name);
    EXPECT_EQ(m[2].str(), info.target ? "read, write" : "read") << line;
    if (info.iconvName.empty()) {
      EXPECT_EQ(m[3].str(), "(iconv lacks it)") << line;
      continue;
    }
    std::vector<std::string> names;
    std::istringstream listed(m[3].str());
    for (std::string name; std::getline(listed, name, ',');)
      names.push_back(name.substr(name[0] == ' '));
    ASSERT_FALSE(names.empty()) << line;
    EXPECT_EQ(names.front(), info.iconvName);
    for (const std::string& name : names) {
      EXPECT_TRUE(EncodingNamed(name).has_value()) << name;  // vemor takes it too
      if (!IsOneByte(info.id)) continue;
      const CharTable chars = StandardCharsOf(info.id);
      for (int b = 0x80; b < 0x100; ++b) {
        const std::optional<std::string> got =
            Iconv("UTF-8", name, std::string(1, static_cast<char>(b)));
        char utf8[4];
        const std::string want =
            chars[b] == kNoChar ? "" : std::string(utf8, EncodeUtf8(chars[b], utf8));
        EXPECT_EQ(got.value_or(""), want) << name << " byte " << b;
      }
    }
    if (info.id == encKoi8R) {
      EXPECT_EQ(std::count(names.begin(), names.end(), "KOI8"), 0);
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

// A line whose letters a wrong reading swapped reads as a third text in some code, too short
// for the guess to see it: the repair's knowledge of such damage refuses it all the same.
TEST_F(CliTest, AShortLineOfSwappedLettersIsRefused) {
  struct Case {
    Encoding kept;
    const char* text;      // as it reads in the code it is kept in
    const char* repaired;  // what --repair gives back, cleaned
  };
  for (const Case& c : {Case{encAnsi1251, "оПХБЕР, ЙЮЙ ДЕКЮ?\n", "Привет, как дела?\r\n"},
                        Case{encKoi8R, "рТЙЧЕФ, ЛБЛ ДЕМБ?\n", "Привет, как дела?\r\n"}}) {
    WriteFile(tmp / "line.txt", InCode(c.kept, c.text));
    const Outcome detect = Vemor({"--detect", "line.txt"});
    EXPECT_TRUE(detect.out.starts_with("line.txt: no encoding reads it as text")) << detect.out;
    const Outcome refused = Vemor({"--from", "auto", "--to", "utf8", "-o", "-", "line.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--repair may mend it"), std::string::npos) << refused.err;
    const Outcome repaired = Vemor({"--repair", "--to", "utf8", "-o", "-", "line.txt"});
    EXPECT_EQ(repaired.out, c.repaired);
  }
}

// Western and Central European text is named and passed over, never recoded as Cyrillic
// (into UTF-8 it is recoded from its own code); and a text that no code reads as text is
// refused, with a word on --repair.
TEST_F(CliTest, TextThatIsNoCyrillicIsLeftAlone) {
  std::string french;
  while (french.size() < 2000) {
    french +=
        InCode(encCp1252, "Les élèves étudient très sérieusement à l’école, même le samedi.\n");
  }
  std::string polish;
  while (polish.size() < 2000) {
    polish += InCode(encCp1250, "Zażółć gęślą jaźń, bo jest już późno i ciemno za oknem.\n");
  }
  // The sample written in windows-1251, read as KOI8-R and saved in windows-1251.
  std::string swapped;
  const CharEncoder to1251(encAnsi1251);
  for (int i = 0; i < 4; ++i) {
    for (char c : SampleIn(encAnsi1251)) {
      const int b = to1251.ByteOf(CharsOf(encKoi8U)[static_cast<std::uint8_t>(c)]);
      if (b >= 0) swapped.push_back(static_cast<char>(b));
    }
  }
  std::filesystem::create_directory(tmp / "lib");
  WriteFile(tmp / "lib/fr.txt", french);
  WriteFile(tmp / "lib/pl.txt", polish);
  WriteFile(tmp / "lib/ru.txt", SampleIn(encAscii866));
  WriteFile(tmp / "swapped.txt", swapped);

  const Outcome detect = Vemor({"--detect", "lib/fr.txt", "lib/pl.txt", "swapped.txt"});
  EXPECT_EQ(detect.status, 1);  // swapped.txt could not be told; the others were
  EXPECT_EQ(Vemor({"--detect", "lib/fr.txt", "lib/pl.txt"}).status, 0);
  EXPECT_TRUE(std::regex_match(
      detect.out, std::regex("lib/fr\\.txt: not Cyrillic \\(reads as windows-1252\\)\n"
                             "lib/pl\\.txt: not Cyrillic \\(reads as windows-1250\\)\n"
                             "swapped\\.txt: no encoding reads it as text \\(likeliest "
                             "[a-z0-9-]+ [0-9]+%.*\\)\n")))
      << detect.out;

  // Named, each fails, and nothing is written, not even to standard output.
  const Outcome named = Vemor({"--from", "auto", "--to", "1251", "-o", "-", "lib/fr.txt"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(named.err,
            "vemor: lib/fr.txt: not Cyrillic: reads as windows-1252, and is left as it is\n");
  const Outcome refused = Vemor({"--from", "auto", "--to", "utf8", "swapped.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("no encoding reads it as text"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--repair may mend it"), std::string::npos) << refused.err;
  EXPECT_FALSE(Exists(tmp / "swapped.lit"));

  // A longer one is passed over by its start, before a byte of it is recoded.
  std::string longFrench;
  while (longFrench.size() < 2 * kDetectSampleSize) longFrench += french;
  WriteFile(tmp / "long.txt", longFrench);
  const Outcome longOne = Vemor({"--from", "auto", "--to", "866", "-o", "-", "long.txt"});
  EXPECT_EQ(longOne.status, 1);
  EXPECT_EQ(longOne.out, "");

  // In a walk, skipped and counted, and replaced in place by nothing.
  const Outcome walk =
      Vemor({"-v", "-r", "--from", "auto", "--to", "1251", "--in-place", "--backup", "lib"});
  EXPECT_EQ(walk.status, 0) << walk.err;
  EXPECT_TRUE(
      walk.err.ends_with("1 file written, 2 skipped, 0 failed; 0.0 MB read; 0 characters "
                         "replaced\n"))
      << walk.err;
  EXPECT_EQ(ListFolder(tmp / "lib"), "fr.txt pl.txt ru.txt ru.txt~ ");
  EXPECT_TRUE(ReadFile(tmp / "lib/fr.txt") == french);
  EXPECT_TRUE(ReadFile(tmp / "lib/pl.txt") == polish);

  // Into UTF-8, which has every letter of it, a file sure of its code is recoded from it, and
  // told so; a long one too.
  const Outcome utf8 = Vemor({"--from", "auto", "--to", "utf8", "-o", "-", "lib/pl.txt"});
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_TRUE(utf8.out == Recoded(polish, encCp1250, encUtf8));
  EXPECT_EQ(utf8.err, "vemor: lib/pl.txt: not Cyrillic: read as windows-1250\n");
  const Outcome longUtf8 = Vemor({"--from", "auto", "--to", "utf8", "-o", "-", "long.txt"});
  EXPECT_EQ(longUtf8.status, 0) << longUtf8.err;
  EXPECT_TRUE(longUtf8.out == Recoded(longFrench, encCp1252, encUtf8));
}

// Old archives name their files in Windows-1251, which is no UTF-8: the names are used and
// reported byte for byte.
TEST_F(CliTest, NonUtf8NamesKeepTheirBytes) {
  const std::string book = "\xEA\xED\xE8\xE3\xE0";  // "книга" in Windows-1251
  WriteFile(tmp / (book + ".txt"), sample);
  const Outcome r = Vemor({"--from", "866", "--to", "koi8", book + ".txt", book + "2.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vemor: " + book + "2.txt: No such file or directory\n");
  EXPECT_TRUE(ReadFile(tmp / (book + ".lit")) == Recoded(sample, encAscii866, encKoi8R));
  EXPECT_EQ(ListFolder(tmp.path()), "home " + book + ".lit " + book + ".txt ");
  EXPECT_TRUE(std::regex_match(Vemor({"--detect", book + ".txt"}).out,
                               std::regex(book + "\\.txt: 866" + kSure)));
}

// Sources without a size to go by: a FIFO fed by another program, and a /proc file that
// reports a size of 0; both are read to their real end. And targets that are no files.
TEST_F(CliTest, PipesDevicesAndSizelessFiles) {
  WriteFile(tmp / "a.txt", sample);
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const Outcome fifo = RunProgram(
      tmp.path(),
      {"/bin/sh", "-c", "cat a.txt >fifo & exec \"$0\" --from 866 --to 1251 fifo", VEMOR_BINARY});
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_TRUE(ReadFile(tmp / "fifo.lit") == Recoded(sample, encAscii866, encAnsi1251));

  // A FIFO or a device as target has no file to replace: the text is streamed into it.
  ASSERT_EQ(mkfifo((tmp / "fifo-out").c_str(), 0600), 0);
  const Outcome intoFifo = RunProgram(
      tmp.path(),
      {"/bin/sh", "-c",
       "\"$0\" --from 866 --to 1251 -o fifo-out a.txt & cat fifo-out >got; wait $!", VEMOR_BINARY});
  EXPECT_EQ(intoFifo.status, 0) << intoFifo.err;
  EXPECT_TRUE(ReadFile(tmp / "got") == Recoded(sample, encAscii866, encAnsi1251));
  const Outcome intoNull = Vemor({"--from", "866", "--to", "1251", "-o", "/dev/null", "a.txt"});
  EXPECT_EQ(intoNull.status, 0) << intoNull.err;
  const Outcome intoFull =
      Vemor({"--from", "866", "--to", "1251", "-o", "-", "a.txt", "--"}, ToFile("/dev/full"));
  EXPECT_EQ(intoFull.status, 1);
  EXPECT_EQ(intoFull.err, "vemor: a.txt: cannot write standard output: No space left on device\n");

  const std::string version = ReadFile("/proc/version");
  ASSERT_FALSE(version.empty());
  const Outcome proc = Vemor({"--to", "1251", "-o", "-", "/proc/version"});
  EXPECT_EQ(proc.status, 0);
  EXPECT_EQ(proc.out, Recoded(version, encAnsi1251, encAnsi1251));

  // Standard input already read in part by a command before: the rest is the whole text,
  // not a file that ended too soon.
  const Outcome rest = RunProgram(
      tmp.path(), {"/bin/sh", "-c",
                   "{ dd bs=100 count=1 of=/dev/null 2>/dev/null; exec \"$0\" --from 866 "
                   "--to 1251; } <a.txt",
                   VEMOR_BINARY});
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_TRUE(rest.out == Recoded(sample.substr(100), encAscii866, encAnsi1251));
}

// On a terminal the bar shows the file and the speed while it is read, and is erased at
// the end, where the summary line follows; the tests above show that elsewhere nothing is
// printed.
TEST_F(CliTest, ProgressBarOnATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  WriteFile(tmp / "a.txt", sample);
  // The pause between the two halves outlasts the bar's first delay.
  const Outcome r = RunProgram(tmp.path(),
                               {"/bin/sh", "-c",
                                "{ cat a.txt; sleep 1; cat a.txt; } | "
                                "\"$0\" --from 866 --to 1251 -o out.lit -",
                                VEMOR_BINARY},
                               [&] {
                                 Redirect r;
                                 r.stderrTerminal = terminal;
                                 return r;
                               }());
  EXPECT_EQ(r.status, 0);
  std::string shown;
  char buffer[4096];
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(master);
  // The terminal shows each line end as CR LF.
  EXPECT_TRUE(std::regex_match(
      shown, std::regex("(\r- +[0-9.]+ MB +[0-9.]+ MB/s\x1B\\[K)+\r\x1B\\[K"
                        "vemor: 1 file written, 0 skipped, 0 failed; 0\\.0 MB read; "
                        "0 characters replaced\r\n")))
      << shown;
  EXPECT_TRUE(ReadFile(tmp / "out.lit") == Recoded(sample + sample, encAscii866, encAnsi1251));

  // Several files share one bar: the files done of all, and the bytes read of them all.
  const int master2 = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master2, 0);
  ASSERT_EQ(grantpt(master2), 0);
  ASSERT_EQ(unlockpt(master2), 0);
  const std::string terminal2 = ptsname(master2);
  const Outcome many = RunProgram(tmp.path(),
                                  {"/bin/sh", "-c",
                                   "mkfifo f.txt; { cat a.txt; sleep 1; cat a.txt; } >f.txt & "
                                   "\"$0\" -j 1 --from 866 --to 1251 a.txt f.txt",
                                   VEMOR_BINARY},
                                  [&] {
                                    Redirect r;
                                    r.stderrTerminal = terminal2;
                                    return r;
                                  }());
  EXPECT_EQ(many.status, 0);
  std::string shownMany;
  fcntl(master2, F_SETFL, fcntl(master2, F_GETFL) | O_NONBLOCK);
  for (ssize_t n; (n = read(master2, buffer, sizeof buffer)) > 0;) shownMany.append(buffer, n);
  close(master2);
  EXPECT_TRUE(std::regex_search(shownMany,
                                std::regex("\r\\(1/2 done\\) f\\.txt +[0-9.]+ MB +[0-9.]+ MB/s")))
      << shownMany;
  EXPECT_TRUE(ReadFile(tmp / "f.lit") == Recoded(sample + sample, encAscii866, encAnsi1251));
}

// The command line in the user's language: gettext's catalogue, by the locale's variables.
class CliLanguageTest : public CliTest {
 protected:
  Outcome VemorIn(const std::vector<std::string>& locale, std::vector<std::string> args) {
    Redirect redirect;
    redirect.locale = locale;
    return Vemor(std::move(args), redirect);
  }
  // Whether this system has the locale (script/bootstrap makes the Russian ones).
  static bool Installed(const char* name) {
    locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (l == nullptr) return false;
    freelocale(l);
    return true;
  }
  static constexpr const char* kRussianError =
      "vemor: недопустимая кодировка обработанного файла 'xx' (866, koi8, 1251, iso-8859-5, "
      "maccyrillic, ibm855, koi8-u, cp1125 или utf8)\n";
  static constexpr const char* kEnglishError =
      "vemor: invalid target encoding 'xx' (866, koi8, 1251, iso-8859-5, maccyrillic, ibm855, "
      "koi8-u, cp1125 or utf8)\n";
};

// The options --help names, in the order it names them: "--from", "-r", ...
std::vector<std::string> OptionsNamed(const std::string& help) {
  static const std::regex kOption("\n  (?:    )?(-[a-z]|--[a-z-]+)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), kOption);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

TEST_F(CliLanguageTest, RussianWhereTheLocaleAsksAndTheCodeCanShowIt) {
  const Outcome englishHelp = Vemor({"--help"});
  const std::vector<std::string> options = OptionsNamed(englishHelp.out);
  ASSERT_GE(options.size(), 20U) << englishHelp.out;
  struct Case {
    std::vector<std::string> locale;
    bool russian;
  };
  const Case cases[] = {
      // gettext takes LANGUAGE where the messages' locale is not C.
      {{"LANGUAGE=ru", "LC_ALL=C.UTF-8"}, true},
      {{"LANGUAGE=ru", "LANG=C"}, false},
      {{"LANGUAGE=ru", "LC_ALL=C"}, false},
      // Russian messages in a code without Russian letters: English, not question marks.
      {{"LANGUAGE=ru", "LC_MESSAGES=C.UTF-8"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.locale);
    const Outcome error = VemorIn(c.locale, {"--to", "xx", "a.txt"});
    EXPECT_EQ(error.status, 2) << label;
    EXPECT_TRUE(error.err.starts_with(c.russian ? kRussianError : kEnglishError))
        << label << error.err;
    const Outcome help = VemorIn(c.locale, {"--help"});
    EXPECT_EQ(help.status, 0) << label;
    EXPECT_TRUE(help.out.starts_with(c.russian ? "Использование: vemor [--from ENC] [FILE]\n"
                                               : "Usage: vemor [--from ENC] [FILE]\n"))
        << label << help.out;
    EXPECT_EQ(help.out.find("--exact           только перекодировать") != std::string::npos,
              c.russian)
        << label;
    // The options keep their names, and the table its rows.
    EXPECT_EQ(OptionsNamed(help.out), options) << label;
  }
}

TEST_F(CliLanguageTest, NamedRussianLocales) {
  if (!Installed("ru_RU.UTF-8") || !Installed("ru_RU.KOI8-R")) {
    GTEST_SKIP() << "ru_RU.UTF-8 or ru_RU.KOI8-R is not installed (script/bootstrap makes them)";
  }
  EXPECT_TRUE(VemorIn({"LANG=ru_RU.UTF-8"}, {"--to", "xx"}).err.starts_with(kRussianError));
  // LC_ALL wins over LANG, as gettext has it.
  EXPECT_TRUE(
      VemorIn({"LANG=ru_RU.UTF-8", "LC_ALL=C"}, {"--to", "xx"}).err.starts_with(kEnglishError));

  // Under KOI8-R, the messages are in KOI8-R, and a sign it lacks is near, not "?".
  const Outcome koi8 = VemorIn({"LANG=ru_RU.KOI8-R"}, {"--to", "xx"});
  EXPECT_EQ(koi8.status, 2);
  EXPECT_TRUE(Iconv("UTF-8", "KOI8-R", koi8.err).value_or("").starts_with(kRussianError))
      << koi8.err;
  const Outcome koi8Help = VemorIn({"LANG=ru_RU.KOI8-R"}, {"--help"});
  const std::string shown = Iconv("UTF-8", "KOI8-R", koi8Help.out).value_or("");
  EXPECT_TRUE(shown.starts_with("Использование: vemor")) << koi8Help.out;
  EXPECT_NE(shown.find("ENC -- одна из"), std::string::npos);  // "—" as "--"

  // Numbers are written as in C whatever the locale: "1.5 MB", not "1,5".
  std::string many;
  while (many.size() < 1'500'000) many += sample;
  WriteFile(tmp / "b.txt", many);
  const Outcome summary =
      VemorIn({"LANG=ru_RU.UTF-8"}, {"-v", "--from", "866", "--to", "1251", "b.txt"});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_TRUE(std::regex_search(summary.err, std::regex(" 1\\.5 "))) << summary.err;
}

}  // namespace
}  // namespace vemor::test
