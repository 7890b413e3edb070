#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "core/encoding/encodings.h"

#ifndef VEMOR_VERSION
#error "VEMOR_VERSION must be defined by the build"
#endif

namespace vemor::cli {
namespace {

std::string Lower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

template <std::size_t N>
std::optional<int> Pick(std::string_view value, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value == names[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

// The options that have a long name only, numbered past every short one.
enum LongOnly : int {
  optFrom = 256,
  optTo,
  optTab,
  optEol,
  optBlankLines,
  optExact,
  optControls,
  optReplace,
  optOutputDir,
  optStrict,
  optWindow,
  optInPlace,
  optBackup,
  optSuffix,
  optRepair,
  optDetect,
  optIconvNames,
  optHelp,
  optVersion,
};

// In this order getopt_long names the possibilities of an ambiguous start ("--t": --to,
// --tab).
constexpr std::array<option, 24> kLongOptions = {{
    {"from", required_argument, nullptr, optFrom},
    {"to", required_argument, nullptr, optTo},
    {"tab", required_argument, nullptr, optTab},
    {"eol", required_argument, nullptr, optEol},
    {"blank-lines", required_argument, nullptr, optBlankLines},
    {"exact", no_argument, nullptr, optExact},
    {"controls", required_argument, nullptr, optControls},
    {"replace", required_argument, nullptr, optReplace},
    {"output-dir", required_argument, nullptr, optOutputDir},
    {"recursive", no_argument, nullptr, 'r'},
    {"verbose", no_argument, nullptr, 'v'},
    {"strict", no_argument, nullptr, optStrict},
    {"window", no_argument, nullptr, optWindow},
    {"jobs", required_argument, nullptr, 'j'},
    {"in-place", no_argument, nullptr, optInPlace},
    {"backup", optional_argument, nullptr, optBackup},
    {"suffix", required_argument, nullptr, optSuffix},
    {"repair", no_argument, nullptr, optRepair},
    {"detect", no_argument, nullptr, optDetect},
    {"iconv-names", no_argument, nullptr, optIconvNames},
    {"list", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, optHelp},
    {"version", no_argument, nullptr, optVersion},
    {nullptr, 0, nullptr, 0},
}};
constexpr const char* kShortOptions = "rvj:o:l";

// What the options said beyond the options themselves, for the checks after them all.
struct Given {
  bool to = false;
  bool from = false;
  bool detect = false;
  // The cleaning's options given: each wins over what --exact implies, wherever it stands.
  bool eol = false;
  bool blankLines = false;
  bool tab = false;
  bool controls = false;
  bool suffix = false;
  std::string recodingOption;  // the first option that only recoding takes
  std::string beyondWindow;    // the first option that the window does not take (all but --from)
  void Recoding(const std::string& name) {
    if (recodingOption.empty()) recodingOption = name;
  }
};

// The short names of the encodings that pass a test, for messages: "866, koi8 or utf8",
// or with more to follow, "866, koi8, utf8".
template <typename Test>
std::string NameList(Test passes, bool last = true) {
  std::vector<std::string_view> names;
  for (const EncodingInfo& info : Encodings()) {
    if (passes(info)) names.push_back(info.name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() && last ? " or " : ", ";
    list += names[i];
  }
  return list;
}

// -j N: from 1 to 1024 files at once.
std::string SetJobs(Options& opt, std::string_view v) {
  unsigned n = 0;
  for (char c : v) {
    if (c < '0' || c > '9' || n > 1024)
      return "invalid number of jobs " + Quoted(v) + " (1 to 1024)";
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (v.empty() || n < 1 || n > 1024) return "invalid number of jobs " + Quoted(v) + " (1 to 1024)";
  opt.jobs = n;
  return {};
}

// Takes one option, as given (its name for messages: "--jobs" or "-j"), with its value
// (null where it has none); a returned text is a usage error.
std::string Apply(int id, const char* value, const std::string& as, Options& opt, Given& given) {
  const std::string_view v = value != nullptr ? value : "";
  if (id != optFrom) {
    if (given.beyondWindow.empty()) given.beyondWindow = as;
  }
  switch (id) {
    case optFrom:
      given.Recoding(as);
      given.from = true;
      opt.guessSource = Lower(v) == "auto";
      if (opt.guessSource) return {};
      if (auto enc = EncodingNamed(v)) {
        opt.settings.SrcCode = *enc;
        return {};
      }
      return "invalid source encoding " + Quoted(v) + " (" +
             NameList([](const EncodingInfo&) { return true; }, /*last=*/false) + " or auto)";
    case optTo: {
      given.Recoding(as);
      auto enc = EncodingNamed(v);
      if (!enc || !IsTarget(*enc)) {
        return "invalid target encoding " + Quoted(v) + " (" +
               NameList([](const EncodingInfo& info) { return info.target; }) + ")";
      }
      opt.settings.DstCode = *enc;
      given.to = true;
      return {};
    }
    case optTab:
      given.Recoding(as);
      given.tab = true;
      if (v == "keep") {
        opt.layout.tabs = Tabs::Keep;
        return {};
      }
      if (v.size() != 1 || v[0] < '1' || v[0] > '8') {
        return "invalid tab width " + Quoted(v) + " (1 to 8, or keep)";
      }
      opt.layout.tabs = Tabs::ByControlMode;
      opt.settings.TabWidth = static_cast<std::uint8_t>(v[0] - '0');
      return {};
    case optEol: {
      given.Recoding(as);
      given.eol = true;
      auto end = Pick(v, std::array<std::string_view, 3>{"crlf", "lf", "keep"});
      if (!end) return "invalid line end " + Quoted(v) + " (crlf, lf or keep)";
      opt.layout.lineEnd = static_cast<LineEnd>(*end);
      return {};
    }
    case optBlankLines: {
      given.Recoding(as);
      given.blankLines = true;
      auto mode = Pick(v, std::array<std::string_view, 2>{"collapse", "keep"});
      if (!mode) return "invalid blank-line mode " + Quoted(v) + " (collapse or keep)";
      opt.layout.keepBlankLines = *mode == 1;
      return {};
    }
    case optExact:
      given.Recoding(as);
      opt.exact = true;
      return {};
    case optControls: {
      given.Recoding(as);
      given.controls = true;
      auto mode = Pick(v, std::array<std::string_view, 2>{"keep", "enter"});
      if (!mode) return "invalid control-code mode " + Quoted(v) + " (keep or enter)";
      opt.settings.CtrlMode = static_cast<ControlCodes>(*mode);
      return {};
    }
    case optReplace: {
      given.Recoding(as);
      auto mode = Pick(v, std::array<std::string_view, 4>{"space", "star", "hash", "plus"});
      if (!mode) return "invalid replacement " + Quoted(v) + " (space, star, hash or plus)";
      opt.settings.ReplMode = static_cast<Replacement>(*mode);
      return {};
    }
    case optOutputDir:
      given.Recoding(as);
      if (v.empty()) return "empty folder name for --output-dir";
      opt.outputDir = std::string(v);
      return {};
    case 'o':
      given.Recoding(as);
      if (v.empty()) return "empty file name for -o";
      opt.output = std::string(v);
      return {};
    case 'r':
      opt.recursive = true;
      return {};
    case 'v':
      opt.verbose = true;
      return {};
    case optStrict:
      given.Recoding(as);
      opt.strict = true;
      return {};
    case optWindow:
      given.Recoding(as);
      opt.windowTables = true;
      return {};
    case 'j':
      given.Recoding(as);
      return SetJobs(opt, v);
    case optInPlace:
      given.Recoding(as);
      opt.inPlace = true;
      return {};
    case optBackup:
      given.Recoding(as);
      if (value != nullptr && v.empty()) return "empty suffix for --backup";
      opt.backupSuffix = value != nullptr ? std::string(v) : "~";
      return {};
    case optSuffix: {
      given.Recoding(as);
      given.suffix = true;
      // The extension's dot may be given or left out: --suffix=txt and --suffix=.txt agree.
      const std::string_view extension = v.starts_with('.') ? v.substr(1) : v;
      if (extension.empty() ||
          extension.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return "invalid extension " + Quoted(v) + " for --suffix (a name's end, without '/')";
      }
      opt.targetExtension = std::string(extension);
      return {};
    }
    case optRepair:
      opt.repair = true;
      return {};
    case optDetect:
      given.detect = true;
      return {};
    case optIconvNames:
      opt.iconvNames = true;
      return {};
    case 'l':
      opt.action = Action::List;
      return {};
    case optHelp:
      opt.action = Action::Help;
      return {};
    case optVersion:
      opt.action = Action::Version;
      return {};
    default:
      return "unknown option " + Quoted(as);  // not in the tables above
  }
}

// --exact keeps what the cleaning's options given do not choose otherwise.
void ApplyExact(Options& o, const Given& given) {
  if (!o.exact) return;
  if (!given.eol) o.layout.lineEnd = LineEnd::AsSource;
  if (!given.blankLines) o.layout.keepBlankLines = true;
  // A tab width given expands tabs, which control codes kept would otherwise keep.
  o.layout.tabs = given.tab && o.layout.tabs != Tabs::Keep ? Tabs::Blanks : Tabs::Keep;
  if (!given.controls) o.settings.CtrlMode = ControlCodes::Keep;
}

// The checks of the options together, once all are read; a returned text is a usage error.
std::string CheckTogether(Options& o, const Given& given) {
  ApplyExact(o, given);
  if (o.iconvNames && !given.detect)
    return "--iconv-names names what --detect finds; give --detect";
  if (o.iconvNames && o.repair) return "--iconv-names cannot be combined with --repair";
  if (given.detect) {
    if (!given.recodingOption.empty()) {
      return "--detect cannot be combined with " + given.recodingOption;
    }
    o.action = Action::Detect;
  } else if (!given.to) {
    // The window: no option but --from, and one file or none (standard input it cannot read).
    if (given.beyondWindow.empty() && o.files.size() <= 1 &&
        (o.files.empty() || o.files.front() != "-")) {
      if (!o.guessSource && !IsWindowSource(o.settings.SrcCode)) {
        return "the window reads " +
               NameList([](const EncodingInfo& info) { return info.sourceItem >= 0; }) + ", not " +
               std::string(InfoOf(o.settings.SrcCode).name) + "; recode it with --to ENC";
      }
      o.action = Action::Window;
      return {};
    }
    if (given.recodingOption.empty() && o.files.size() > 1) {
      return "the window opens one file; recode several with --to ENC";
    }
    return "missing --to ENC, the encoding to recode into";
  }
  if (o.output && o.outputDir) return "-o and --output-dir cannot be combined";
  if (o.inPlace && o.output) return "--in-place cannot be combined with -o";
  if (o.inPlace && o.outputDir) return "--in-place cannot be combined with --output-dir";
  if (o.backupSuffix && !o.inPlace) return "--backup keeps files replaced by --in-place";
  if (given.suffix && (o.output || o.outputDir || o.inPlace)) {
    return "--suffix names targets beside their sources; it cannot be combined with " +
           std::string(o.output      ? "-o"
                       : o.outputDir ? "--output-dir"
                                     : "--in-place");
  }
  if (o.output && o.files.size() > 1) {
    return "-o names one target, but " + std::to_string(o.files.size()) + " files were given";
  }
  if (o.files.empty()) o.files.emplace_back("-");
  const auto stdinCount = std::count(o.files.begin(), o.files.end(), "-");
  if (stdinCount > 1) return "standard input ('-') can be read only once";
  if (stdinCount == 1 && o.inPlace) return "standard input ('-') is no file to recode in place";
  if (stdinCount == 1 && o.outputDir) {
    return "standard input ('-') has no name to write into --output-dir; use -o";
  }
  return {};
}

}  // namespace

Parsed ParseArguments(std::span<char* const> args, GetoptErrors errors) {
  Parsed parsed;
  Options& o = parsed.options;
  Given given;

  // getopt_long reorders what it is given: a copy of the arguments, after the name it
  // tells its errors under.
  std::string program = "vemor";
  std::vector<char*> argv = {program.data()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  optind = 0;  // glibc: start afresh, as if on a new command line
  opterr = errors == GetoptErrors::Tell ? 1 : 0;
  for (;;) {
    int longIndex = -1;
    const int id = getopt_long(argc, argv.data(), kShortOptions, kLongOptions.data(), &longIndex);
    if (id == -1) break;
    if (id == '?' || id == ':') {  // told by getopt_long, unless quiet
      parsed.wrong = true;
      return parsed;
    }
    const std::string as =
        longIndex >= 0
            ? "--" + std::string(kLongOptions.at(static_cast<std::size_t>(longIndex)).name)
            : "-" + std::string(1, static_cast<char>(id));
    std::string error = Apply(id, optarg, as, o, given);
    if (!error.empty()) {
      parsed.wrong = true;
      parsed.error = std::move(error);
      return parsed;
    }
    // --help, --version and --list act where they stand: what follows is not looked at.
    if (o.action != Action::Recode) return parsed;
  }
  for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[static_cast<std::size_t>(i)]);

  std::string error = CheckTogether(o, given);
  if (!error.empty()) {
    parsed.wrong = true;
    parsed.error = std::move(error);
  }
  return parsed;
}

std::string HelpText() {
  return R"help(Usage: vemor [--from ENC] [FILE]
  or:  vemor --to ENC [OPTION]... [FILE]...
  or:  vemor --detect [--iconv-names] [-r] [FILE]...
  or:  vemor -l
Recode Russian plain-text files between Cyrillic encodings and clean them.

Without --to, --detect or -l, open the window, and FILE in it if one is given,
with the source code that --from names selected (one of the window's six), or
else the one the guess over FILE is sure of, where it is one of them.
With --to, recode each FILE without a window; with --detect, guess encodings.
With no FILE, or when FILE is -, read standard input.

      --from=ENC        the sources' encoding, or auto (the default) to guess
                          it for each file and refuse one whose guess is unsure
      --to=ENC          the targets' encoding
      --strict          fail a file in which a character would not come through
                          (the target lacks it, or the source's bytes are not
                          valid), naming it and its line; write nothing of it
      --tab=N|keep      a tab becomes N+1 blanks, N from 1 to 8 (default 5);
                          keep: tabs stay tabs
      --controls=MODE   keep: keep control codes as they are, tabs among them;
                          enter: keep only line ends, replace the other codes
                          (default enter)
      --eol=END         the line ends written: crlf (the default), lf, or keep,
                          each as the source has it (CR LF, LF or a lone CR)
      --blank-lines=MODE  collapse (the default): each run of line ends
                          becomes one, so blank lines go, and the text ends
                          with one; keep: every line end is written, and none
                          is added
      --exact           recode only: line ends, blank lines, tabs and control
                          codes (DEL too) stay as they are, and only what the
                          target lacks is replaced; as --eol=keep
                          --blank-lines=keep --tab=keep --controls=keep, each
                          of which, given too, wins
      --replace=CHAR    what stands for a character without an equivalent:
                          space, star, hash or plus (default space)
      --window          read and write 866, koi8, 1251 through the window's
                          tables, for the very bytes the window writes: signs
                          such as quotation marks and dashes read as plain
                          ones, pseudo-graphics as the replacement, and a
                          character the window's target table lacks is
                          written as byte 0x7F
  -r, --recursive       walk each FILE that is a folder, and its subfolders:
                          every file in them but hidden ones and links (without
                          -r, a folder fails, saying that -r walks it)
  -o PATH               write the target to PATH (one FILE only);
                          - is standard output
      --output-dir=DIR  write the targets into DIR (made if missing) under their
                          sources' names, where no link is followed
      --in-place        replace each FILE with its recoded text; without
                          --backup, a file that would lose a character fails
                          as with --strict, and stays as it was
      --backup[=SUFFIX] with --in-place, keep each old file beside the new one
                          under its name and SUFFIX (default ~); where an older
                          file has that name, leave both as they are
      --suffix=EXT      end the name of a target beside its source in EXT
                          rather than lit (the dot before it may be left out)
  -j, --jobs=N          recode N files at once (default: one a processor core)
  -v, --verbose         end with a summary line, as on a terminal: files
                          written, skipped and failed, MB read, characters
                          replaced
      --repair          give back the text of lines that were read in a wrong
                          code and saved, one or two times over (see below);
                          the file's own code is guessed unless --from gives it
      --detect          only print each file's guessed encoding and how sure
                          the guess is; write nothing (with --repair: the
                          wrong readings found)
      --iconv-names     with --detect, name each encoding as iconv does
                          (CP1251 for 1251), for iconv -f
  -l, --list            list the encodings: each one's name, whether it is
                          read and written or read only, and the names iconv
                          gives it
      --help            display this help and exit
      --version         output version information and exit

ENC is one of
  866, koi8, 1251      the window's codes, read and written by their whole
                         character sets, as iconv does (--window: through
                         the window's tables)
  iskra, gost, koi7    the window's old codes, read only, through its tables
  iso-8859-5, maccyrillic, ibm855, koi8-u, cp1125, utf8
  utf-16le, utf-16be   read only; a byte order mark decides the order
  windows-1252, iso-8859-1, windows-1250, iso-8859-2
                       Western and Central European codes, read only
or a name iconv gives it, in any case: CP866, KOI8-R, WINDOWS-1251, UTF-8...
(vemor -l lists them).
A UTF-8 byte order mark is dropped, and none is written (--exact keeps one
from UTF-8 into UTF-8). A character that the target lacks becomes the
replacement character (with --strict, it fails the file); so does each byte of
invalid UTF-8.

By default the text is cleaned as the window cleans it: every line end (CR LF,
LF or a lone CR) and every run of them becomes one CR LF, so blank lines are
removed and the text ends with one CR LF; a tab becomes 6 blanks (--tab); the
other control codes and DEL become the replacement character (--controls=keep
keeps the codes and tabs, not DEL). --exact recodes only, so that UTF-8 into
UTF-8 gives the same bytes. With --in-place, a file whose recoding gives its own
bytes is left as it is: its time and inode stay, and no backup is made.

Without -o, --output-dir or --in-place, each target goes beside its source
under its name up to the last dot, then "lit" (book.v2.txt gives book.v2.lit,
README gives README.lit). Except with --in-place, a source is never
written over: a target that is a FILE of the run is refused, and so is a
second target of the same name. A file is recoded once, however many names
reach it: a later name is passed over, and told. Standard input goes to
standard output unless -o names a target; it cannot go into --output-dir. A
FILE sent to standard output is read twice: judged whole before a byte is
written, then recoded.
Targets are written to a temporary file and renamed into place when complete,
so a failed run leaves no partial file; with several files, one flush puts a
batch on disk before its files take their names.

Short options bundle (-rv, -j4, -o-), a long option may be cut to any unique
start (--out=DIR), and options may follow the files; -- ends the options, so
that every argument after it is a FILE (-- -a.txt; - is still standard input).

Without --from, or with --from auto, the guess reads each file whole: a file
whose guess is unsure is refused, naming the likely encodings; give --from
then. A file that no encoding reads as text (letters swapped by an earlier
wrong reading) is refused so, and --repair may mend it. A file of Western or
Central European text (in windows-1252, iso-8859-1, windows-1250 or
iso-8859-2) is not Cyrillic and is left as it is: named, it fails; found in a
folder, it is skipped; into utf8 it is recoded from its own code where the
guess is sure of it. A file whose parts read in different encodings is
recoded part by part where each part is sure, and the parts are told; else it
is refused, naming the lines where the reading changes. --detect prints a line
per file, such as "a.txt: koi8 (98%)", "b.txt: unsure: koi8 55%, 866 40%",
"c.txt: mixed: 866 up to line 40, koi8 from line 41" or
"d.txt: not Cyrillic (reads as windows-1252)"; with --iconv-names,
"a.txt: KOI8-R (98%)", so that iconv can be told the encoding:
  iconv -f "$(vemor --detect --iconv-names a | cut -d' ' -f2)" -t UTF-8 a
iconv lacks iskra, gost and koi7: such a file keeps its name here (which iconv
refuses), and is told on standard error; so is a file that is not Cyrillic.

--repair looks for chains of "written in X, read as Y", up to two deep, over
utf8, the one-byte codes above, latin1 and 1252, and repairs a line only where
the result reads far more like Russian or English text; sound lines stay as
they are. For example, "Привет" comes back from "РџСЂРёРІРµС‚" (utf8 read as
1251), "ÐŸÑ€Ð¸Ð²ÐµÑ‚" (utf8 read as 1252), "п÷я─п╦п╡п╣я┌" (utf8 read as koi8),
"╨Я╤А╨╕╨▓╨╡╤В" (utf8 read as 866), "оПХБЕР" (1251 read as koi8), "рТЙЧЕФ"
(koi8 read as 1251), "ЏаЁўҐв" (866 read as 1251), "Ïðèâåò" (1251 read as
1252) and "Р В Р’В..." (utf8 read as 1251 twice), saved as utf8 or in a
one-byte code. Where swapped letters were saved in a one-byte code again (1251
read as koi8 and saved in 1251, its mirror in koi8, and the same between koi8
and 866), the code the file is kept in is found by repairing its start as
1251, koi8 and 866. A character that the damage lost (a byte dropped, or
turned into "?") is not made up: it becomes the replacement character, its
first line is named and the exit status is 1.
"vemor --detect --repair a.txt" prints "a.txt: utf8 read as 1251 (99%)", or
"a.txt: 1251 read as koi8, saved as 1251 (99%)" for a file kept in 1251.

On a terminal, a progress bar on standard error shows the file, the per cent
done and the speed (with several files: the files done, the megabytes read and
the speed); otherwise nothing is printed unless a file fails.

Exit status:
 0  if every file was recoded (with --detect: told, in one encoding, as plain
    ASCII, in parts each sure of its own, or as not Cyrillic), or passed over
    as a second name of one, or a backup,
 1  if a file failed; the others are still done (with --detect: a file could
    not be read or told, or with --iconv-names, not named for iconv),
 2  if the command line is wrong; then nothing is written.
)help";
}

std::string VersionText() { return "vemor " VEMOR_VERSION "\n"; }

}  // namespace vemor::cli
