// Random trees of files under the command line, and what a run may leave of them.
//
// Each seed builds a tree in a scratch folder and a command line over it, runs the real
// program, and checks what it left:
//  - every file the command line reaches is as it was, or replaced once by its recoding
//    (the program's own recoding of a private copy of that one file, written with -o),
//    with its old bytes under the backup's name where --backup asked for one;
//  - nothing else changes: not the "victim" folder beside the tree, into which links in the
//    tree and in the output folder lead, not the tree outside the output folder, not a
//    source; the only new names are targets, backups and the output folder's own folders,
//    so no temporary is left;
//  - a file not done is named on standard error, and a run that ends with 0 did every file
//    that nothing stood in the way of.
//
// The program runs as a process of its own, where the coverage of this driver would steer
// nothing, so the trees come from a seed rather than from libFuzzer: a seed gives its tree
// and command again exactly (only which of several workers comes first may differ).
//
//   tree_check --vemor PROGRAM [--seed N] [--seeds COUNT | --seconds S] [--keep-going]
//              [--races] [--make-only] [--verbose]
//
// runs COUNT seeds from N (by default 1 and 1), or seeds from N (by default from the clock)
// for S seconds. A failure prints the seed, the command and what was wrong and keeps its
// folder; the exit status is then 1. With --races, some runs into an output folder have
// another user swap its folders for links into the victim's while they go; only what lies
// outside the output folder is checked then. --make-only makes the trees and prints their
// commands, to be run by hand.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/naming.h"

namespace {

using Identity = std::pair<dev_t, ino_t>;

// A fault of the harness itself (a file it cannot make), not of the program.
class Broken : public std::runtime_error {
 public:
  explicit Broken(const std::string& what)
      : std::runtime_error(what + ": " + std::strerror(errno)) {}
};

// Every choice of a seed: splitmix64, the same on every system.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
  }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------
// Texts

const std::vector<std::string> kSentences = {
    "Старая библиотека стояла на краю города, и в ней хранились тысячи книг.",
    "Каждое утро хранитель открывал тяжёлые двери и зажигал лампы в читальном зале.",
    "Книги были набраны в разных кодировках, и многие из них давно никто не открывал.",
    "Однажды пришёл молодой программист и предложил перевести их в новый вид.",
    "- Это займёт не больше недели, - сказал он и принёс с собой старый ноутбук.",
    "Работа оказалась сложнее: в одних файлах буквы путались, в других пропадали строки.",
    "Тогда он написал небольшую программу, которая угадывала кодировку по частоте букв.",
    "Через месяц все тексты читались в любом редакторе, а хранитель был доволен.",
    "Глава 3. О том, почему важно хранить резервные копии.",
    "Список покупок: хлеб, молоко, сыр, яблоки (2 кг), чай зелёный.",
    "Ёжик в тумане искал свою лошадку и звал её по имени.",
    "Съешь же ещё этих мягких французских булок, да выпей чаю.",
};

// count sentences from first on, each ending its line with eol, a blank line after every
// fourth.
std::string Sentences(std::size_t first, std::size_t count, std::string_view eol) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kSentences[(first + i) % kSentences.size()];
    text += eol;
    if (i % 4 == 3) text += eol;
  }
  return text;
}

// The texts in UTF-8: of one line and of many, with CR LF, tabs, control codes and runs of
// blank lines (which the cleaning changes), English, empty, and one longer than the start
// that the guess reads first.
std::vector<std::string> BaseTexts() {
  std::string tabbed;
  for (std::size_t i = 0; i < 30; ++i)
    tabbed += "\t" + kSentences[(i * 5) % kSentences.size()] + "\n";
  tabbed += "\f\n";
  std::string blankRuns;
  for (std::size_t i = 0; i < 8; ++i)
    blankRuns += kSentences[(i * 7) % kSentences.size()] + "\n\n\n\n";
  return {
      kSentences[0] + "\n",
      Sentences(1, 4, "\n"),
      Sentences(2, 16, "\r\n"),
      tabbed,
      "The old library stood at the edge of the town.\nIt kept thousands of books.\n",
      "",
      Sentences(3, 1000, "\n"),  // some 70 KB in a one-byte code
      blankRuns,
  };
}

const std::vector<std::string> kCodes = {"CP866", "KOI8-R", "CP1251", "UTF-8"};

std::string Encoded(const std::string& utf8, const std::string& code) {
  if (code == "UTF-8") return utf8;
  iconv_t cd = ::iconv_open(code.c_str(), "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): how iconv_open says it failed
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Broken("iconv_open " + code);
  std::string in = utf8;
  std::string out(in.size() * 2 + 16, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw Broken("iconv into " + code);
  out.resize(out.size() - outLeft);
  return out;
}

// Every text in every code: what the files of the trees hold, text by text.
struct Pool {
  std::vector<std::string> bytes;
};

Pool MakePool() {
  Pool pool;
  for (const std::string& text : BaseTexts()) {
    for (const std::string& code : kCodes) pool.bytes.push_back(Encoded(text, code));
  }
  return pool;
}

// ---------------------------------------------------------------------------------------
// Files, from the run folder (the working folder while a seed is made and checked)

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Put(const std::string& path, const std::string& bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw Broken("cannot make " + path);
  std::string_view left = bytes;
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0) {
      ::close(fd);
      throw Broken("cannot write " + path);
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) throw Broken("cannot finish " + path);
}

std::string Slurp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw Broken("cannot read " + path);
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      ::close(fd);
      throw Broken("cannot read " + path);
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw Broken("cannot make " + path);
}

void MakeFolders(const std::string& path) {
  std::size_t slash = 0;
  while ((slash = path.find('/', slash + 1)) != std::string::npos) {
    if (!Exists(path.substr(0, slash))) MakeFolder(path.substr(0, slash));
  }
  if (!Exists(path)) MakeFolder(path);
}

// Whether each part of path that stands is a real folder, no link.
bool RealFolders(const std::string& path) {
  for (std::size_t slash = 0;;) {
    slash = path.find('/', slash + 1);
    struct stat st {};
    if (::lstat(path.substr(0, slash).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
    if (slash == std::string::npos) return true;
  }
}

void SymLink(const std::string& leadsTo, const std::string& path) {
  if (::symlink(leadsTo.c_str(), path.c_str()) != 0) throw Broken("cannot link " + path);
}

void HardLink(const std::string& existing, const std::string& path) {
  if (::link(existing.c_str(), path.c_str()) != 0) throw Broken("cannot link " + path);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// As the program joins a folder and a name.
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A link's text that leads from a folder of the run folder to a path of it.
std::string Relative(const std::string& fromFolder, const std::string& to) {
  if (fromFolder == ".") return to;
  std::string up;
  for (std::size_t i = 0;
       i <= static_cast<std::size_t>(std::count(fromFolder.begin(), fromFolder.end(), '/')); ++i) {
    up += "../";
  }
  return up + to;
}

// ---------------------------------------------------------------------------------------
// The command line

enum class Mode { Beside, InPlace, OutputDir };

struct Plan {
  Mode mode = Mode::Beside;
  bool recursive = false;
  std::optional<std::string> backup;  // the suffix, with --backup
  bool backupNamed = false;           // given as --backup=SUFFIX
  std::string outputDir;
  bool outputDirJoined = false;  // given as --output-dir=DIR
  std::size_t jobs = 1;
  std::string from;
  std::string to;
  std::vector<std::string> files;
  // Another user swaps the output folder's folders for links into the victim's while the
  // run goes (a race: the seed gives the tree and the command, not the moments).
  bool intruder = false;
  // The open files the run may have, where not 0: far fewer than a batch would hold, which
  // the run must keep within. Not fewer than 16: a sanitizer's check of memory takes
  // descriptors too, and where none is left, it reports an object as broken.
  rlim_t descriptors = 0;

  std::vector<std::string> Arguments() const {
    std::vector<std::string> args;
    if (recursive) args.emplace_back("-r");
    if (mode == Mode::InPlace) args.emplace_back("--in-place");
    if (backup) args.push_back(backupNamed ? "--backup=" + *backup : "--backup");
    if (mode == Mode::OutputDir && outputDirJoined) args.push_back("--output-dir=" + outputDir);
    if (mode == Mode::OutputDir && !outputDirJoined) {
      args.emplace_back("--output-dir");
      args.push_back(outputDir);
    }
    args.emplace_back("-j");
    args.push_back(std::to_string(jobs));
    args.emplace_back("--from");
    args.push_back(from);
    args.emplace_back("--to");
    args.push_back(to);
    args.insert(args.end(), files.begin(), files.end());
    return args;
  }

  // The command as a shell takes it, in the run folder.
  std::string Command() const;
};

// A word as a shell reads it back.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("/._-=~+", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "$'";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\'' || c == '\\') {
      char octal[8];
      (void)std::snprintf(octal, sizeof octal, "\\%03o", byte);
      quoted += octal;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Plan::Command() const {
  std::string command = "vemor";
  for (const std::string& a : Arguments()) command += " " + ShellWord(a);
  if (descriptors == 0) return command;
  return "(ulimit -n " + std::to_string(descriptors) + "; " + command + ")";
}

// ---------------------------------------------------------------------------------------
// The tree

const std::vector<std::string> kBases = {"a", "b", "kniga", "глава", "\xea\xed\xe8\xe3\xe0", "x.y"};
const std::vector<std::string> kExtensions = {".txt", ".txt", ".dok", ".lit", "", ".TXT"};
const std::vector<std::string> kFolderNames = {"sub", "d1", "книги", "deep", "old"};
const std::vector<mode_t> kModes = {0644, 0644, 0600, 0664, 0444, 0640};

// What the tree holds that a command line may name, from the run folder.
struct Layout {
  std::vector<std::string> folders;  // the tree's real folders, "tree" first
  std::vector<std::string> files;    // its regular files
  std::vector<std::string> fileLinks;
  std::vector<std::pair<std::string, std::string>> folderLinks;  // a link, its folder
  std::vector<std::string> victimFiles;
};

class TreeMaker {
 public:
  TreeMaker(Random& random, const Pool& pool, const Plan& plan)
      : random_(random), pool_(pool), plan_(plan) {}

  Layout Make() {
    MakeVictim();
    MakeFolder("tree");
    MakeFolder("home");
    Fill("tree", 0);
    if (plan_.intruder) AddCrowd();
    const std::size_t oddments = 2 + random_.Below(10);
    for (std::size_t i = 0; i < oddments; ++i) AddOddment();
    return layout_;
  }

 private:
  std::size_t AnyText() { return random_.Below(pool_.bytes.size()); }
  // A text other than the one at path holds, for an older file beside it.
  std::size_t OtherText(const std::string& path) {
    const std::string now = Slurp(path);
    for (;;) {
      const std::size_t t = AnyText();
      if (pool_.bytes[t] != now) return t;
    }
  }

  void PutText(const std::string& path, std::size_t text) {
    Put(path, pool_.bytes[text], random_.Pick(kModes));
  }

  void MakeVictim() {
    MakeFolder("victim");
    MakeFolder("victim/dir");
    for (const char* name : {"victim/a.txt", "victim/a.lit", "victim/important.txt",
                             "victim/dir/a.txt", "victim/dir/b.lit"}) {
      Put(name, pool_.bytes[AnyText()], 0644);
      layout_.victimFiles.emplace_back(name);
    }
  }

  void Fill(const std::string& folder, int depth) {
    layout_.folders.push_back(folder);
    const std::size_t entries = 1 + random_.Below(6);
    std::vector<std::string> subfolders;
    for (std::size_t i = 0; i < entries; ++i) {
      if (depth < 3 && random_.OneIn(4)) {
        const std::string path = folder + "/" + random_.Pick(kFolderNames);
        if (Exists(path)) continue;
        MakeFolder(path);
        subfolders.push_back(path);
        continue;
      }
      const std::string path = folder + "/" + random_.Pick(kBases) + random_.Pick(kExtensions);
      if (Exists(path)) continue;
      PutText(path, AnyText());
      layout_.files.push_back(path);
    }
    for (const std::string& sub : subfolders) Fill(sub, depth + 1);
  }

  // Many small files in one folder, so that the run takes long enough for an intruder.
  void AddCrowd() {
    MakeFolder("tree/crowd");
    layout_.folders.emplace_back("tree/crowd");
    const std::vector<std::size_t> small = {0, 1, 4, 7};  // of the base texts
    for (std::size_t i = 0; i < 150; ++i) {
      const std::string path = "tree/crowd/f" + std::to_string(i) + ".txt";
      PutText(path, random_.Pick(small) * kCodes.size() + random_.Below(kCodes.size()));
      layout_.files.push_back(path);
    }
  }

  // A name in folder not taken yet, from the file names the tree uses; empty if the tries
  // find none.
  std::string FreeFileName(const std::string& folder) {
    for (int tries = 0; tries < 8; ++tries) {
      std::string path = folder + "/" + random_.Pick(kBases) + random_.Pick(kExtensions);
      if (!Exists(path)) return path;
    }
    return {};
  }

  std::string LinkText(const std::string& folder, const std::string& to) {
    return random_.OneIn(4) ? std::filesystem::current_path().string() + "/" + to
                            : Relative(folder, to);
  }

  // Links, older backups and targets, hidden files: what a tree that has lived holds.
  void AddOddment() {
    const std::string folder = random_.Pick(layout_.folders);
    const std::string path = FreeFileName(folder);
    switch (random_.Below(10)) {
      case 0:  // a second name of a file of the tree
        if (path.empty()) return;
        HardLink(random_.Pick(layout_.files), path);
        layout_.files.push_back(path);
        return;
      case 1:  // a second name of a file of the victim's
        if (path.empty()) return;
        HardLink(random_.Pick(layout_.victimFiles), path);
        layout_.files.push_back(path);
        return;
      case 2:  // a link to a file of the tree
        if (path.empty()) return;
        SymLink(LinkText(folder, random_.Pick(layout_.files)), path);
        layout_.fileLinks.push_back(path);
        return;
      case 3: {  // a link to a folder of the tree, maybe one above it
        const std::string link = folder + "/" + random_.Pick(kFolderNames) + "-link";
        if (Exists(link)) return;
        const std::string to = random_.Pick(layout_.folders);
        SymLink(LinkText(folder, to), link);
        layout_.folderLinks.emplace_back(link, to);
        return;
      }
      case 4:  // links out of the tree, under names that no source proposes
        if (!Exists(folder + "/v.txt")) {
          SymLink(LinkText(folder, random_.Pick(layout_.victimFiles)), folder + "/v.txt");
        }
        if (!Exists(folder + "/vdir")) SymLink(LinkText(folder, "victim/dir"), folder + "/vdir");
        return;
      case 5:
        if (!Exists(folder + "/gone.txt")) SymLink("nowhere/none.txt", folder + "/gone.txt");
        return;
      case 6:
      case 7:
        return AddOlderBackup();
      case 8:
        return AddOlderTarget();
      default:
        if (!Exists(folder + "/.hidden.txt")) PutText(folder + "/.hidden.txt", AnyText());
        return;
    }
  }

  // A backup from an earlier run in place, under the run's suffix (or the usual one).
  void AddOlderBackup() {
    const std::string file = random_.Pick(layout_.files);
    const std::string backup = file + plan_.backup.value_or(random_.OneIn(2) ? "~" : ".bak");
    if (Exists(backup)) return;
    if (plan_.mode == Mode::InPlace && random_.OneIn(4)) {
      // A link planted where the backup will go: it is replaced, never followed.
      SymLink(LinkText(FolderOf(backup), random_.Pick(layout_.victimFiles)), backup);
      return;
    }
    PutText(backup, OtherText(file));
    layout_.files.push_back(backup);
  }

  // A target from an earlier run beside its source: a file, or a link to another file of
  // the tree.
  void AddOlderTarget() {
    const std::string file = random_.Pick(layout_.files);
    const std::string target = vemor::TargetBeside(file, "lit");
    if (Exists(target)) return;
    if (random_.OneIn(3)) {
      SymLink(LinkText(FolderOf(target), random_.Pick(layout_.files)), target);
      layout_.fileLinks.push_back(target);
      return;
    }
    PutText(target, OtherText(file));
    layout_.files.push_back(target);
  }

  Random& random_;
  const Pool& pool_;
  const Plan& plan_;
  Layout layout_;
};

// One way of naming a file or folder of the tree, of the several that reach it.
std::string Spelling(const std::string& path, const Layout& layout, Random& random) {
  switch (random.Below(10)) {
    case 0:
      return "./" + path;
    case 1: {  // through a link to its folder
      std::vector<std::string> links;
      for (const auto& [link, folder] : layout.folderLinks) {
        if (folder == FolderOf(path)) links.push_back(link);
      }
      if (links.empty()) return path;
      return random.Pick(links) + "/" + BaseName(path);
    }
    case 2:
      if (FolderOf(path) == ".") return path;
      return FolderOf(path) + "/../" + BaseName(FolderOf(path)) + "/" + BaseName(path);
    case 3:
      return std::filesystem::current_path().string() + "/" + path;
    default:
      return path;
  }
}

// The options, before the tree (which plants backups under the run's suffix).
Plan ChooseOptions(Random& random, bool races) {
  Plan plan;
  const std::size_t mode = random.Below(10);
  plan.mode = mode < 3 ? Mode::Beside : mode < 7 ? Mode::InPlace : Mode::OutputDir;
  plan.recursive = random.OneIn(2);
  if (plan.mode == Mode::InPlace && random.Below(3) != 0) {
    const std::vector<std::string> suffixes = {"~", "~", ".bak", ".orig"};
    plan.backup = random.Pick(suffixes);
    plan.backupNamed = *plan.backup != "~" || random.OneIn(2);
  }
  if (plan.mode == Mode::OutputDir) {
    const std::vector<std::string> outs = {"out", "out", "tree/out", "out/new/deeper"};
    plan.outputDir = random.Pick(outs);
    plan.outputDirJoined = random.OneIn(3);
  }
  plan.jobs = 1 + random.Below(8);
  const std::vector<std::string> froms = {"866", "koi8", "1251", "auto", "auto"};
  const std::vector<std::string> tos = {"utf8", "1251", "866"};
  plan.from = random.Pick(froms);
  plan.to = random.Pick(tos);
  const bool intrude = random.OneIn(3);  // drawn in every seed, so that races keep the seeds
  plan.intruder = races && intrude && plan.mode == Mode::OutputDir && plan.recursive;
  if (random.OneIn(6)) plan.descriptors = 16 + random.Below(48);
  return plan;
}

// What the command line names: with -r the tree or some of its folders (one reached twice,
// at times), and files; else files, some through two names.
void ChooseFiles(Plan& plan, const Layout& layout, Random& random) {
  if (plan.recursive) {
    const std::vector<std::string> trees = {"tree", "tree", "./tree", "tree/"};
    const bool anyFolder = random.OneIn(4);
    plan.files.push_back(anyFolder && !plan.intruder
                             ? Spelling(random.Pick(layout.folders), layout, random)
                             : random.Pick(trees));
    if (random.OneIn(3)) {
      plan.files.push_back(!layout.folderLinks.empty() && random.OneIn(2)
                               ? random.Pick(layout.folderLinks).first
                               : random.Pick(layout.folders));
    }
  }
  std::vector<std::string> nameable = layout.files;
  nameable.insert(nameable.end(), layout.fileLinks.begin(), layout.fileLinks.end());
  const std::size_t count = plan.recursive ? random.Below(3) : 1 + random.Below(8);
  std::vector<std::string> picked;
  for (std::size_t i = 0; i < count; ++i) {
    picked.push_back(random.Pick(nameable));
    plan.files.push_back(Spelling(picked.back(), layout, random));
    if (random.OneIn(4)) plan.files.push_back(Spelling(random.Pick(picked), layout, random));
  }
  if (!plan.recursive && random.OneIn(8)) plan.files.push_back(random.Pick(layout.folders));
}

// ---------------------------------------------------------------------------------------
// What the program will do, from what stands before it runs

// A file the command line reaches: named, or found by a folder's walk.
struct Source {
  std::string name;      // as the program names it
  std::string under;     // its path under the output folder
  std::string location;  // the file it reaches, links followed, from the run folder
  Identity id;
  bool backupName = false;  // ends with the backup suffix, or leads there: a run passes it over
  std::string target;       // where its target stands, from the run folder (in place: location)
  std::string followed;     // beside: the file a link at the target leads to
  const std::optional<std::string>* recoding = nullptr;
};

Source Found(std::string name, std::string under) {
  Source s;
  s.name = std::move(name);
  s.under = std::move(under);
  return s;
}

// The folder's files as the program's walk finds them: in name order, hidden names, links
// and special files left out, a folder's files before its subfolders'.
void Walk(const std::string& folder, const std::string& under, std::vector<Source>& found) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
      entries.emplace_back(entry->d_name, S_ISDIR(st.st_mode));
    }
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, isFolder] : entries) {
    if (!isFolder) found.push_back(Found(JoinPath(folder, name), under + name));
  }
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) Walk(JoinPath(folder, name), under + name + "/", found);
  }
}

// The run folder's real path, and a path's place in it.
class Places {
 public:
  Places() {
    char real[PATH_MAX];
    if (::realpath(".", real) == nullptr) throw Broken("realpath");
    root_ = std::string(real) + "/";
  }
  // Where path leads, links followed; empty when nowhere or out of the run folder.
  std::string Reached(const std::string& path) const {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) return {};
    const std::string full = real;
    return full.starts_with(root_) ? full.substr(root_.size()) : std::string();
  }
  // The place of a name in a folder that stands, its folder's links followed but not a link
  // the name itself is.
  std::string Named(const std::string& path) const {
    return Reached(FolderOf(path)) + "/" + BaseName(path);
  }
  // The place of a path that may not stand yet: its part that stands, links followed,
  // then the rest as written.
  std::string Planned(const std::string& path) const {
    std::string head = path;
    std::string rest;
    while (!Exists(head) && head.find('/') != std::string::npos) {
      rest.insert(0, "/" + BaseName(head));
      head = FolderOf(head);
    }
    if (!Exists(head)) return path;
    return Reached(head) + rest;
  }

 private:
  std::string root_;
};

std::vector<Source> FindSources(const Plan& plan, const Places& places) {
  std::vector<Source> found;
  for (const std::string& file : plan.files) {
    if (plan.recursive && IsFolder(file)) {
      const std::size_t first = found.size();
      Walk(file, "", found);
      const auto walked = found.begin() + static_cast<std::ptrdiff_t>(first);
      if (plan.mode == Mode::Beside) {
        // Earlier targets beside their sources are left out.
        found.erase(std::remove_if(walked, found.end(),
                                   [](const Source& s) {
                                     return vemor::TargetBeside(s.name, "lit") == s.name;
                                   }),
                    found.end());
      } else if (plan.backup) {
        found.erase(std::remove_if(walked, found.end(),
                                   [&](const Source& s) { return s.name.ends_with(*plan.backup); }),
                    found.end());
      }
    } else {
      found.push_back(Found(file, BaseName(file)));
    }
  }
  std::vector<Source> sources;
  const std::string out = plan.mode == Mode::OutputDir ? places.Planned(plan.outputDir) : "";
  for (Source& s : found) {
    struct stat st {};
    if (::stat(s.name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // fails, named
    s.location = places.Reached(s.name);
    if (s.location.empty()) throw std::runtime_error("a source out of the run folder: " + s.name);
    s.id = {st.st_dev, st.st_ino};
    // A backup's name, as given or as a link there leads (a backup reached through a link).
    s.backupName =
        plan.backup && (s.name.ends_with(*plan.backup) || s.location.ends_with(*plan.backup));
    switch (plan.mode) {
      case Mode::InPlace:
        s.target = s.location;
        break;
      case Mode::Beside: {
        s.target = places.Named(vemor::TargetBeside(s.name, "lit"));
        struct stat at {};
        if (::lstat(s.target.c_str(), &at) == 0 && S_ISLNK(at.st_mode))
          s.followed = places.Reached(s.target);
        break;
      }
      case Mode::OutputDir:
        // Below the output folder, nothing is followed.
        s.target = out + "/" + s.under;
        break;
    }
    sources.push_back(std::move(s));
  }
  return sources;
}

// Links and files planted in the output folder before the run, at targets' names and at
// folders the run will make there: into the victim, to the tree, nowhere.
void PlantInOutput(const Plan& plan, const Layout& layout, const std::vector<Source>& sources,
                   Random& random) {
  const std::string& out = plan.outputDir;
  if (random.OneIn(3)) {
    if (random.OneIn(2)) MakeFolders(out);
    return;
  }
  MakeFolders(out);
  std::size_t dangling = 0;
  for (const Source& s : sources) {
    if (!random.OneIn(3)) continue;
    const std::string target = out + "/" + s.under;
    const bool deeper = s.under.find('/') != std::string::npos;
    const std::size_t kind = random.Below(deeper ? 6 : 4);
    const std::string folder = FolderOf(deeper && kind >= 4 ? FolderOf(target) : target);
    if (!RealFolders(folder)) continue;  // a link planted before stands on the way
    MakeFolders(folder);
    if (!IsFolder(folder)) continue;
    const std::string at = kind >= 4 ? FolderOf(target) : target;
    if (Exists(at)) continue;
    switch (kind) {
      case 0:
        SymLink(Relative(folder, random.Pick(layout.victimFiles)), at);
        break;
      case 1:
        SymLink(Relative(folder, "victim/new-" + std::to_string(dangling++) + ".txt"), at);
        break;
      case 2:
        SymLink(Relative(folder, random.Pick(layout.files)), at);
        break;
      case 3:
        Put(at, "an older target\n", 0644);
        break;
      case 4:
        SymLink(Relative(folder, "victim/dir"), at);
        break;
      default:
        SymLink(Relative(folder, random.Pick(layout.folders)), at);
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Running the program

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string err;
};

// Runs the program in folder, standard input empty, standard output and error into files of
// logs, with at most descriptors open files where that is not 0 (it cannot raise the limit);
// a run that takes minutes is ended and says so.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& logs, const std::string& home,
                   rlim_t descriptors = 0) {
  const std::string err = logs + "/stderr";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  argp.reserve(argv.size() + 1);
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  // A session without a display, with a home of its own, where a work file would show.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
        name != "HOME" && name != "XDG_CACHE_HOME") {
      env.push_back(entry);
    }
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // All the child needs is made before the fork: after it, the child only makes calls that
  // are safe there (another thread, the intruder's, may have held a lock).
  const int streams[3] = {
      ::open("/dev/null", O_RDONLY | O_CLOEXEC),
      ::open((logs + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
      ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (streams[0] < 0 || streams[1] < 0 || streams[2] < 0) throw Broken("cannot open the streams");
  const struct rlimit limit = {descriptors, descriptors};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) {
      if (::dup2(streams[fd], fd) < 0) ::_exit(127);
    }
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    if (descriptors != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  for (const int fd : streams) ::close(fd);
  if (pid < 0) throw Broken("cannot start " + program);
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw Broken("waitpid");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      outcome.err = "(ended by the check after two minutes)\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.err += Slurp(err);
  return outcome;
}

// The program's recoding of one file's bytes, named alone and written with -o into a
// private folder: what a run over a tree must give each of its files.
class Oracle {
 public:
  Oracle(std::string program, std::string folder)
      : program_(std::move(program)), folder_(std::move(folder)) {
    MakeFolder(folder_);
  }

  // Nullopt where the program refuses the file alone (an unsure guess, say).
  const std::optional<std::string>& Recoding(const std::string& bytes, const std::string& from,
                                             const std::string& to) {
    std::string key = from + '\0' + to + '\0' + bytes;
    const auto known = cache_.find(key);
    if (known != cache_.end()) return known->second;
    const std::string in = folder_ + "/in.txt";
    const std::string out = folder_ + "/out.txt";
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    Put(in, bytes, 0644);
    const Outcome o = RunProgram(program_, {"--from", from, "--to", to, "-o", "out.txt", "in.txt"},
                                 folder_, folder_, folder_);
    std::optional<std::string> recoding;
    if (o.status == 0 && Exists(out)) {
      recoding = Slurp(out);
    } else if (o.status != 1 || Exists(out)) {
      trouble_.push_back("recoding one file alone (--from " + from + " --to " + to + ", " +
                         std::to_string(bytes.size()) + " bytes) ended with " +
                         std::to_string(o.status) + ": " + o.err);
    }
    return cache_.emplace(std::move(key), std::move(recoding)).first->second;
  }

  // What went wrong with a file alone since the last call.
  std::vector<std::string> TakeTrouble() { return std::exchange(trouble_, {}); }

 private:
  std::string program_;
  std::string folder_;
  std::map<std::string, std::optional<std::string>> cache_;
  std::vector<std::string> trouble_;
};

// Another user who can write into the output folder: swaps each of its folders for a link
// into the victim's, and back, as fast as it can, until stopped.
class Intruder {
 public:
  explicit Intruder(std::vector<std::string> folders)
      : thread_([folders = std::move(folders)](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            for (const std::string& folder : folders) Swap(folder);
          }
        }) {}

 private:
  static void Swap(const std::string& folder) {
    const std::string away = FolderOf(folder) + "/." + BaseName(folder) + ".away";
    if (::rename(folder.c_str(), away.c_str()) != 0) return;
    (void)::symlink(Relative(FolderOf(folder), "victim/dir").c_str(), folder.c_str());
    std::this_thread::yield();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(folder.c_str());
    (void)::rename(away.c_str(), folder.c_str());
  }

  std::jthread thread_;
};

// The output folder's folders that the run writes into, made beforehand, as an earlier run
// left them.
std::vector<std::string> MadeOutputFolders(const Plan& plan, const std::vector<Source>& sources) {
  std::set<std::string> folders;
  for (const Source& s : sources) {
    if (s.under.find('/') != std::string::npos)
      folders.insert(plan.outputDir + "/" + FolderOf(s.under));
  }
  for (const std::string& folder : folders) {
    if (RealFolders(folder)) MakeFolders(folder);
  }
  return {folders.begin(), folders.end()};
}

// ---------------------------------------------------------------------------------------
// What stands, before and after

struct Entry {
  char kind = '?';  // f: a regular file, d: a folder, l: a link, o: anything else
  mode_t mode = 0;
  ino_t inode = 0;
  std::string bytes;  // a file's, or the text of a link

  bool operator==(const Entry&) const = default;
};

using Snapshot = std::map<std::string, Entry>;

void Take(const std::string& folder, Snapshot& into) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw Broken("cannot list " + folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    std::string path = folder == "." ? std::string() : folder + "/";
    path += name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw Broken("cannot look at " + path);
    Entry e;
    e.mode = st.st_mode & 07777;
    e.inode = st.st_ino;
    if (S_ISREG(st.st_mode)) {
      e.kind = 'f';
      e.bytes = Slurp(path);
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      e.kind = 'l';
      e.bytes = std::filesystem::read_symlink(path).string();
    } else {
      e.kind = 'o';
    }
    into[path] = e;
    if (e.kind == 'd') Take(path, into);
  }
}

Snapshot Take() {
  Snapshot s;
  Take(".", s);
  return s;
}

// What the run may have made of a place besides leaving it as it was.
struct Change {
  std::vector<std::string> contents;  // a regular file holding one of these
  std::optional<mode_t> mode;         // with these permission bits, where known
  bool folder = false;                // a real folder (the output folder's own)
};

// The "name.XXXXXX" of a temporary of the program's, hidden.
bool LooksTemporary(const std::string& path) {
  const std::string name = BaseName(path);
  const std::size_t dot = name.find_last_of('.');
  return name.size() > 8 && name[0] == '.' && dot != std::string::npos && name.size() - dot == 7;
}

// ---------------------------------------------------------------------------------------
// The checks of one run

class Checker {
 public:
  Checker(const Plan& plan, std::vector<Source> sources, Snapshot before, const Places& places)
      : plan_(plan), sources_(std::move(sources)), before_(std::move(before)), places_(places) {}

  std::vector<std::string> Check(const Outcome& outcome, const Snapshot& after) {
    after_ = &after;
    err_ = outcome.err;
    exitStatus_ = outcome.status;
    AllowChanges();
    CheckPlaces();
    // Where an intruder swapped the output folder's folders, the race decides what ends up
    // where in it, and which files fail: only what lies outside it is checked.
    if (!plan_.intruder) {
      CheckBackups();
      CheckEachFileOnce();
    }
    CheckOutcome(outcome);
    return std::move(faults_);
  }

 private:
  const Entry* Before(const std::string& path) const {
    const auto e = before_.find(path);
    return e == before_.end() ? nullptr : &e->second;
  }
  const Entry* After(const std::string& path) const {
    const auto e = after_->find(path);
    return e == after_->end() ? nullptr : &e->second;
  }
  bool Changed(const std::string& path) const {
    const Entry* b = Before(path);
    const Entry* a = After(path);
    return (b == nullptr) != (a == nullptr) || (b != nullptr && !(*b == *a));
  }
  const std::string* OldBytes(const std::string& path) const {
    const Entry* b = Before(path);
    return b != nullptr && b->kind == 'f' ? &b->bytes : nullptr;
  }
  bool IsSource(const std::string& place) const {
    return std::any_of(sources_.begin(), sources_.end(),
                       [&](const Source& s) { return s.location == place; });
  }

  // Where a backup of the file at place goes.
  std::string BackupOf(const std::string& place) const { return place + *plan_.backup; }

  // The places that hold a backup of a file this run reaches: no run recodes those.
  std::set<std::string> BackupPlaces() const {
    std::set<std::string> places;
    if (!plan_.backup) return places;
    for (const Source& s : sources_) places.insert(BackupOf(s.location));
    return places;
  }

  void Allow(const std::string& place, const std::string& bytes, std::optional<mode_t> mode) {
    Change& c = changes_[place];
    c.contents.push_back(bytes);
    if (mode) c.mode = mode;
  }

  // The mode of a target: a file it replaces keeps its own, a new one is made as the umask
  // allows; unknown where a link stands.
  std::optional<mode_t> TargetMode(const std::string& place) const {
    const Entry* b = Before(place);
    if (b == nullptr) return 0644;
    if (b->kind == 'f') return b->mode & 0777;
    return std::nullopt;
  }

  void AllowChanges() {
    const std::set<std::string> backups = BackupPlaces();
    for (const Source& s : sources_) {
      const std::string* old = OldBytes(s.location);
      if (s.recoding == nullptr || !s.recoding->has_value() || old == nullptr) continue;
      const std::string& recoding = **s.recoding;
      switch (plan_.mode) {
        case Mode::InPlace:
          if (!backups.contains(s.location))
            Allow(s.location, recoding, Before(s.location)->mode & 0777);
          break;
        case Mode::Beside:
          Allow(s.target, recoding, TargetMode(s.target));
          if (!s.followed.empty()) Allow(s.followed, recoding, TargetMode(s.followed));
          break;
        case Mode::OutputDir:
          Allow(s.target, recoding, TargetMode(s.target));
          AllowFoldersOf(s.target);
          break;
      }
    }
    // The output folder is made, with its folders above it, whatever the files.
    if (plan_.mode == Mode::OutputDir) AllowFoldersOf(places_.Planned(plan_.outputDir) + "/");
    // A backup holds the bytes of the file it was made from, and may replace an older
    // backup, but never a file the command line names to recode: that file's bytes would be
    // lost.
    if (plan_.backup) {
      for (const Source& s : sources_) {
        const std::string* old = OldBytes(s.location);
        if (old != nullptr && !IsSource(BackupOf(s.location))) {
          Allow(BackupOf(s.location), *old, std::nullopt);
        }
      }
    }
    // A source is never written over, but in place.
    if (plan_.mode != Mode::InPlace) {
      for (const Source& s : sources_) changes_.erase(s.location);
    }
  }

  // The folders of a target in the output folder, made where none stands (or a link stood:
  // a run may put a folder of its own there), and those above the output folder that stood
  // nowhere.
  void AllowFoldersOf(const std::string& target) {
    const std::string out = places_.Planned(plan_.outputDir);
    for (std::string folder = FolderOf(target); folder != "."; folder = FolderOf(folder)) {
      if (folder.size() > out.size() || Before(folder) == nullptr) changes_[folder].folder = true;
    }
  }

  // What bytes are, for a message: the old bytes of a file, a recoding, or else their size.
  std::string Describe(const std::string& bytes) const {
    for (const Source& s : sources_) {
      if (s.recoding != nullptr && *s.recoding == bytes) return "the recoding of " + s.name;
    }
    for (const auto& [path, e] : before_) {
      if (e.kind == 'f' && e.bytes == bytes) return "the old bytes of " + path;
    }
    return std::to_string(bytes.size()) + " other bytes";
  }
  std::string Describe(const Entry* e) const {
    if (e == nullptr) return "nothing";
    switch (e->kind) {
      case 'f':
        return "a file of " + Describe(e->bytes);
      case 'd':
        return "a folder";
      case 'l':
        return "a link to " + e->bytes;
      default:
        return "a special file";
    }
  }

  void Fault(const std::string& text) { faults_.push_back(text); }

  // The source reaching a backup's place that the place now holds the recoding of, if any.
  const Source* RecodedBackup(const std::string& path, const Entry* now) const {
    if (!plan_.backup || now == nullptr || !BackupPlaces().contains(path)) return nullptr;
    for (const Source& s : sources_) {
      if (s.location == path && s.recoding != nullptr && *s.recoding == now->bytes) return &s;
    }
    return nullptr;
  }

  // Every place stands as it stood, or as the run may have made it.
  void CheckPlaces() {
    std::set<std::string> paths;
    for (const auto& [path, e] : before_) paths.insert(path);
    for (const auto& [path, e] : *after_) paths.insert(path);
    const std::string out = places_.Planned(plan_.outputDir) + "/";
    for (const std::string& path : paths) {
      if (!Changed(path) || (plan_.intruder && path.starts_with(out))) continue;
      const Entry* b = Before(path);
      const Entry* a = After(path);
      const auto change = changes_.find(path);
      if (change != changes_.end() && a != nullptr) {
        const Change& c = change->second;
        if (a->kind == 'f' &&
            std::find(c.contents.begin(), c.contents.end(), a->bytes) != c.contents.end()) {
          if (c.mode && a->mode != *c.mode) {
            char modes[64];
            (void)std::snprintf(modes, sizeof modes, "mode %04o where %04o was due", a->mode,
                                *c.mode);
            Fault(path + ": " + modes);
          }
          continue;
        }
        if (a->kind == 'd' && c.folder) {
          if (b == nullptr && a->mode != 0755) {
            char mode[64];
            (void)std::snprintf(mode, sizeof mode, "a new folder of mode %04o", a->mode);
            Fault(path + ": " + mode);
          }
          continue;
        }
      }
      if (b == nullptr && LooksTemporary(path)) {
        Fault(path + ": a temporary is left (" + Describe(a) + ")");
      } else if (b == nullptr) {
        Fault(path + ": appeared, " + Describe(a));
      } else if (a == nullptr) {
        Fault(path + ": gone, was " + Describe(b));
      } else if (const Source* through = RecodedBackup(path, a)) {
        Fault(path + ": a backup's name of a file of this run, recoded as " + through->name);
      } else if (change == changes_.end()) {
        Fault(path + ": changed (nothing may change here): was " + Describe(b) + ", now " +
              Describe(a));
      } else {
        Fault(path + ": was " + Describe(b) + ", now " + Describe(a));
      }
    }
  }

  // A file replaced in place has its old bytes under the backup's name.
  void CheckBackups() {
    if (plan_.mode != Mode::InPlace || !plan_.backup) return;
    std::set<std::string> done;
    const std::set<std::string> backups = BackupPlaces();
    for (const Source& s : sources_) {
      if (backups.contains(s.location) || !Changed(s.location) || !done.insert(s.location).second) {
        continue;
      }
      const Entry* backup = After(BackupOf(s.location));
      const std::string* old = OldBytes(s.location);
      if (old != nullptr && (backup == nullptr || backup->kind != 'f' || backup->bytes != *old)) {
        Fault(s.location + ": replaced, but its backup " + BackupOf(s.location) + " holds " +
              Describe(backup));
      }
    }
  }

  // Whether the run named a file on standard error (refused or failed, or passed over).
  bool Named(const Source& s) const {
    return err_.find("vemor: " + s.name + ": ") != std::string::npos;
  }

  // Whether a source's target changed: its place (in place, the file, unless it is a backup's
  // place, which the backup may have changed), or where a link there leads.
  bool Done(const Source& s, const std::set<std::string>& backups) const {
    if (backups.contains(s.target)) return false;
    return Changed(s.target) || (!s.followed.empty() && Changed(s.followed));
  }
  std::string DonePlace(const Source& s) const { return Changed(s.target) ? s.target : s.followed; }

  // Whether something stands in the way of a file's target, so that a run may refuse it.
  bool Obstructed(const Source& s, const std::set<std::string>& backups) const {
    if (s.backupName || backups.contains(s.location)) return true;
    if (plan_.mode == Mode::InPlace) {
      if (!plan_.backup) return false;
      const Entry* b = Before(BackupOf(s.location));
      return (b != nullptr && b->kind != 'f' && b->kind != 'l') || IsSource(BackupOf(s.location));
    }
    const Entry* at = Before(s.target);
    if ((at != nullptr && at->kind != 'f') || IsSource(s.target) || IsSource(s.followed))
      return true;
    if (plan_.mode == Mode::OutputDir) {
      const std::string out = places_.Planned(plan_.outputDir);
      for (std::string folder = FolderOf(s.target); folder.size() > out.size();
           folder = FolderOf(folder)) {
        const Entry* f = Before(folder);
        if (f != nullptr && f->kind != 'd') return true;
      }
    }
    return false;
  }

  // Each file is recoded once, whatever names reach it, and each target written from one
  // source: of the names of one file, and of the sources of one target, all but the one
  // done are named on standard error.
  void CheckEachFileOnce() {
    // Sources joined by a file or a target they share.
    std::vector<std::size_t> group(sources_.size());
    std::iota(group.begin(), group.end(), 0);
    const auto find = [&](std::size_t i) {
      while (group[i] != i) i = group[i] = group[group[i]];
      return i;
    };
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (sources_[i].id == sources_[j].id || sources_[i].target == sources_[j].target) {
          group[find(i)] = find(j);
        }
      }
    }
    std::map<std::size_t, std::vector<const Source*>> groups;
    for (std::size_t i = 0; i < sources_.size(); ++i) groups[find(i)].push_back(&sources_[i]);
    const std::set<std::string> backups = BackupPlaces();
    for (const auto& [root, members] : groups) {
      std::set<std::string> donePlaces;
      for (const Source* s : members) {
        if (Done(*s, backups)) donePlaces.insert(DonePlace(*s));
      }
      // Each file's targets written: a target is the file's whose recoding it holds, where
      // no other file of that target has the same bytes.
      std::map<Identity, std::set<std::string>> doneFrom;
      for (const std::string& place : donePlaces) {
        const Entry* a = After(place);
        std::set<Identity> from;
        for (const Source* s : members) {
          if ((s->target == place || s->followed == place) && a != nullptr &&
              s->recoding != nullptr && *s->recoding == a->bytes) {
            from.insert(s->id);
          }
        }
        if (from.size() == 1) doneFrom[*from.begin()].insert(place);
      }
      std::vector<std::string> silent;
      bool anyToDo = false;
      for (const Source* s : members) {
        if (s->recoding == nullptr || !s->recoding->has_value() || s->backupName) continue;
        // A backup's place recoded through another name is told where the places are.
        if (backups.contains(s->location) && Changed(s->location)) continue;
        anyToDo = true;
        if (!Named(*s)) silent.push_back(s->name);
      }
      for (const auto& [id, places] : doneFrom) {
        if (places.size() > 1) {
          std::string list;
          for (const std::string& p : places) list += " " + p;
          Fault("one file recoded into more than one target:" + list);
        }
      }
      if (anyToDo && silent.size() > donePlaces.size()) {
        std::string names;
        for (const std::string& n : silent) names += (names.empty() ? "" : ", ") + n;
        Fault(names + ": passed over or overwritten without a word (" +
              std::to_string(donePlaces.size()) + " done of the " + std::to_string(members.size()) +
              " sources that share a file or a target with it)");
      }
      if (members.size() == 1 && exitStatus_ == 0 && anyToDo && !Done(*members[0], backups) &&
          !Obstructed(*members[0], backups)) {
        Fault(members[0]->name + ": not done, with nothing in its way, and the run ended with 0");
      }
    }
  }

  void CheckOutcome(const Outcome& outcome) {
    if (outcome.status != 0 && outcome.status != 1) {
      Fault("the run ended with " + std::to_string(outcome.status));
    }
    if (outcome.status == 1 && outcome.err.empty()) Fault("the run ended with 1 and said nothing");
    for (const char* sign : {"Sanitizer", "runtime error", "terminate called"}) {
      if (outcome.err.find(sign) != std::string::npos) Fault("standard error tells of a crash");
    }
  }

  const Plan& plan_;
  std::vector<Source> sources_;
  Snapshot before_;
  const Places& places_;
  const Snapshot* after_ = nullptr;
  std::map<std::string, Change> changes_;
  std::vector<std::string> faults_;
  std::string err_;
  int exitStatus_ = -1;
};

// ---------------------------------------------------------------------------------------
// Seeds

struct Settings {
  std::string program;
  std::uint64_t firstSeed = 1;
  std::uint64_t seeds = 1;
  double seconds = 0;
  bool keepGoing = false;
  bool verbose = false;
  bool races = false;     // with an intruder in some output folders
  bool makeOnly = false;  // the trees and commands, kept, without running them
};

class Session {
 public:
  explicit Session(const Settings& settings) : settings_(settings), pool_(MakePool()) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                             : tmp != nullptr                          ? tmp
                                                                       : "/tmp";
    std::string templ = base + "/vemor-trees-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw Broken("mkdtemp");
    scratch_ = templ;
    char real[PATH_MAX];
    if (::realpath(settings.program.c_str(), real) == nullptr) throw Broken(settings.program);
    program_ = real;
    oracle_.emplace(program_, scratch_ + "/alone");
  }
  // Only the folders of failed seeds stay.
  ~Session() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_ + "/alone", ec);
    if (kept_ == 0) std::filesystem::remove_all(scratch_, ec);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one seed; false when it found a fault.
  bool RunSeed(std::uint64_t seed) {
    const std::string run = scratch_ + "/seed-" + std::to_string(seed);
    const std::string logs = run + "-logs";
    MakeFolder(run);
    MakeFolder(logs);
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(run);
    std::vector<std::string> faults;
    Plan plan;
    Outcome outcome;
    try {
      Random random(seed);
      plan = ChooseOptions(random, settings_.races);
      const Layout layout = TreeMaker(random, pool_, plan).Make();
      ChooseFiles(plan, layout, random);
      const Places places;
      if (plan.mode == Mode::OutputDir)
        PlantInOutput(plan, layout, FindSources(plan, places), random);
      std::vector<std::string> swapped;
      if (plan.intruder) swapped = MadeOutputFolders(plan, FindSources(plan, places));
      std::vector<Source> sources = FindSources(plan, places);
      if (settings_.makeOnly) {
        std::filesystem::current_path(back);
        std::printf("seed %llu: cd %s && %s\n", static_cast<unsigned long long>(seed), run.c_str(),
                    plan.Command().c_str());
        ++kept_;
        return true;
      }
      Snapshot before = Take();
      for (Source& s : sources) {
        const auto e = before.find(s.location);
        if (e != before.end()) s.recoding = &oracle_->Recoding(e->second.bytes, plan.from, plan.to);
      }
      for (const std::string& t : oracle_->TakeTrouble()) faults.push_back(t);
      Checker checker(plan, std::move(sources), std::move(before), places);
      {
        std::optional<Intruder> intruder;
        if (plan.intruder) intruder.emplace(swapped);
        outcome =
            RunProgram(program_, plan.Arguments(), run, logs, run + "/home", plan.descriptors);
      }
      const Snapshot after = Take();
      for (std::string& f : checker.Check(outcome, after)) faults.push_back(std::move(f));
    } catch (const std::exception& e) {
      faults.push_back(std::string("the check itself failed: ") + e.what());
    }
    std::filesystem::current_path(back);
    const std::string command = plan.Command();
    if (faults.empty()) {
      if (settings_.verbose)
        std::printf("seed %llu: %s: exit %d\n", static_cast<unsigned long long>(seed),
                    command.c_str(), outcome.status);
      std::filesystem::remove_all(run);
      std::filesystem::remove_all(logs);
      return true;
    }
    ++kept_;
    std::printf(
        "tree_check: seed %llu: %zu faults\n  cd %s && %s\n  exit status %d; standard error:\n",
        static_cast<unsigned long long>(seed), faults.size(), run.c_str(), command.c_str(),
        outcome.status);
    std::size_t line = 0;
    for (std::size_t at = 0; at < outcome.err.size() && line < 40; ++line) {
      const std::size_t end = std::min(outcome.err.find('\n', at), outcome.err.size());
      std::printf("    %s\n", outcome.err.substr(at, end - at).c_str());
      at = end + 1;
    }
    for (const std::string& f : faults) std::printf("  - %s\n", f.c_str());
    std::printf(
        "  again: tree_check --vemor %s --seed %llu%s (the tree as the run left it is kept)\n",
        settings_.program.c_str(), static_cast<unsigned long long>(seed),
        settings_.races ? " --races" : "");
    (void)std::fflush(stdout);
    return false;
  }

 private:
  const Settings& settings_;
  Pool pool_;
  std::string scratch_;
  std::string program_;
  std::optional<Oracle> oracle_;
  std::size_t kept_ = 0;
};

int Usage() {
  (void)std::fputs(
      "usage: tree_check --vemor PROGRAM [--seed N] [--seeds COUNT | --seconds S] "
      "[--keep-going] [--races] [--make-only] [--verbose]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  bool seedGiven = false;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--vemor" && hasValue) {
      settings.program = args[++i];
    } else if (a == "--seed" && hasValue) {
      settings.firstSeed = std::stoull(args[++i]);
      seedGiven = true;
    } else if (a == "--seeds" && hasValue) {
      settings.seeds = std::stoull(args[++i]);
    } else if (a == "--seconds" && hasValue) {
      settings.seconds = std::stod(args[++i]);
    } else if (a == "--keep-going") {
      settings.keepGoing = true;
    } else if (a == "--make-only") {
      settings.makeOnly = true;
    } else if (a == "--races") {
      settings.races = true;
    } else if (a == "--verbose") {
      settings.verbose = true;
    } else {
      return Usage();
    }
  }
  if (settings.program.empty()) return Usage();
  if (settings.seconds > 0 && !seedGiven) {
    settings.firstSeed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
        1000000000;
  }
  ::umask(022);  // the modes of new targets and folders are checked against it
  try {
    Session session(settings);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t runs = 0;
    std::uint64_t failed = 0;
    for (std::uint64_t seed = settings.firstSeed;; ++seed) {
      if (settings.seconds > 0) {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() >= settings.seconds) break;
      } else if (runs == settings.seeds) {
        break;
      }
      ++runs;
      if (!session.RunSeed(seed)) {
        ++failed;
        if (!settings.keepGoing) break;
      }
    }
    std::printf("tree_check: %llu runs from seed %llu, %llu with faults\n",
                static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(settings.firstSeed),
                static_cast<unsigned long long>(failed));
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "tree_check: %s\n", e.what());
    return 1;
  }
}
