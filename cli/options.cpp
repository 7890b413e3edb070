#include "options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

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

// Whether a long option takes a value: never, always (as --name=V or --name V), or only
// as --name=V.
enum class Value : std::uint8_t { None, Required, Optional };

// One long option: its name, whether it takes a value, and what it does with it (an
// optional value left out comes as nullopt); a returned text is a usage error.
struct LongOption {
  std::string_view name;
  Value value;
  std::function<std::string(Options&, std::optional<std::string_view>)> apply;
};

template <std::size_t N>
std::optional<int> Pick(std::string_view value, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value == names[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

// What the options said beyond the options themselves, for the checks after them all.
struct Given {
  bool to = false;
  bool from = false;
  bool detect = false;
  std::string recodingOption;  // the first option that only recoding takes
  void Recoding(std::string_view name) {
    if (recodingOption.empty()) recodingOption = name;
  }
};

// The short names of the sources or of the targets, for messages: "866, koi8 ... utf8".
std::string NameList(bool targets) {
  std::string list;
  std::size_t left = 0;
  for (const EncodingInfo& info : Encodings()) left += !targets || info.target ? 1 : 0;
  for (const EncodingInfo& info : Encodings()) {
    if (targets && !info.target) continue;
    --left;
    list += std::string(info.name) + (left == 0 ? "" : left == 1 && targets ? " or " : ", ");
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

std::vector<LongOption> LongOptions(Given& given) {
  return {
      {"from", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         const std::string_view v = *value;  // always given
         given.Recoding("--from");
         given.from = true;
         opt.guessSource = Lower(v) == "auto";
         if (opt.guessSource) return {};
         if (auto enc = EncodingNamed(v)) {
           opt.settings.SrcCode = *enc;
         } else {
           return "invalid source encoding " + Quoted(v) + " (" + NameList(false) + " or auto)";
         }
         return {};
       }},
      {"to", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         const std::string_view v = *value;  // always given
         given.Recoding("--to");
         auto enc = EncodingNamed(v);
         if (!enc || !IsTarget(*enc)) {
           return "invalid target encoding " + Quoted(v) + " (" + NameList(true) + ")";
         }
         opt.settings.DstCode = *enc;
         given.to = true;
         return {};
       }},
      {"tab", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         const std::string_view v = *value;  // always given
         given.Recoding("--tab");
         if (v.size() != 1 || v[0] < '1' || v[0] > '8') {
           return "invalid tab width " + Quoted(v) + " (1 to 8)";
         }
         opt.settings.TabWidth = static_cast<std::uint8_t>(v[0] - '0');
         return {};
       }},
      {"controls", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         const std::string_view v = *value;  // always given
         given.Recoding("--controls");
         auto mode = Pick(v, std::array<std::string_view, 2>{"keep", "enter"});
         if (!mode) return "invalid control-code mode " + Quoted(v) + " (keep or enter)";
         opt.settings.CtrlMode = static_cast<ControlCodes>(*mode);
         return {};
       }},
      {"replace", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         const std::string_view v = *value;  // always given
         given.Recoding("--replace");
         auto mode = Pick(v, std::array<std::string_view, 4>{"space", "star", "hash", "plus"});
         if (!mode) return "invalid replacement " + Quoted(v) + " (space, star, hash or plus)";
         opt.settings.ReplMode = static_cast<Replacement>(*mode);
         return {};
       }},
      {"output-dir", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         const std::string_view v = *value;  // always given
         given.Recoding("--output-dir");
         if (v.empty()) return "empty folder name for --output-dir";
         opt.outputDir = std::string(v);
         return {};
       }},
      {"recursive", Value::None,
       [](Options& opt, std::optional<std::string_view>) -> std::string {
         opt.recursive = true;
         return {};
       }},
      {"verbose", Value::None,
       [](Options& opt, std::optional<std::string_view>) -> std::string {
         opt.verbose = true;
         return {};
       }},
      {"strict", Value::None,
       [&given](Options& opt, std::optional<std::string_view>) -> std::string {
         given.Recoding("--strict");
         opt.strict = true;
         return {};
       }},
      {"jobs", Value::Required,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         given.Recoding("--jobs");
         return SetJobs(opt, *value);
       }},
      {"in-place", Value::None,
       [&given](Options& opt, std::optional<std::string_view>) -> std::string {
         given.Recoding("--in-place");
         opt.inPlace = true;
         return {};
       }},
      {"backup", Value::Optional,
       [&given](Options& opt, std::optional<std::string_view> value) -> std::string {
         given.Recoding("--backup");
         if (value && value->empty()) return "empty suffix for --backup";
         opt.backupSuffix = std::string(value.value_or("~"));
         return {};
       }},
      {"repair", Value::None,
       [](Options& opt, std::optional<std::string_view>) -> std::string {
         opt.repair = true;
         return {};
       }},
      {"detect", Value::None,
       [&given](Options&, std::optional<std::string_view>) -> std::string {
         given.detect = true;
         return {};
       }},
      {"help", Value::None,
       [](Options& opt, std::optional<std::string_view>) -> std::string {
         opt.action = Action::Help;
         return {};
       }},
      {"version", Value::None,
       [](Options& opt, std::optional<std::string_view>) -> std::string {
         opt.action = Action::Version;
         return {};
       }},
  };
}

}  // namespace

Parsed ParseArguments(std::span<char* const> args) {
  Parsed parsed;
  Options& o = parsed.options;
  Given given;
  const std::vector<LongOption> longOptions = LongOptions(given);

  auto fail = [&](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };

  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      o.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    std::string error;
    if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      // A unique start of a name will do, as with getopt_long; a whole name always does.
      const LongOption* chosen = nullptr;
      std::vector<const LongOption*> candidates;
      for (const LongOption& opt : longOptions) {
        if (opt.name == name) {
          chosen = &opt;
          break;
        }
        if (opt.name.starts_with(name)) candidates.push_back(&opt);
      }
      if (chosen == nullptr && candidates.size() == 1) chosen = candidates[0];
      if (chosen == nullptr && candidates.size() > 1) {
        std::string all;
        for (const LongOption* c : candidates) all += " '--" + std::string(c->name) + "'";
        return fail("option " + Quoted("--" + std::string(name)) +
                    " is ambiguous; possibilities:" + all);
      }
      if (chosen == nullptr) return fail("unrecognized option " + Quoted(arg));
      const std::string full = "--" + std::string(chosen->name);
      std::optional<std::string_view> value;
      if (chosen->value == Value::None) {
        if (eq != std::string_view::npos) {
          return fail("option " + Quoted(full) + " doesn't allow an argument");
        }
      } else if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (chosen->value == Value::Optional) {
        value = std::nullopt;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail("option " + Quoted(full) + " requires an argument");
      }
      error = chosen->apply(o, value);
      if (error.empty() && (o.action == Action::Help || o.action == Action::Version)) {
        return parsed;
      }
    } else if (arg == "-r") {
      o.recursive = true;
    } else if (arg == "-v") {
      o.verbose = true;
    } else if (arg[1] == 'j') {
      given.Recoding("-j");
      if (arg.size() > 2) {
        error = SetJobs(o, arg.substr(2));
      } else if (i + 1 < args.size()) {
        error = SetJobs(o, args[++i]);
      } else {
        return fail("option requires an argument -- 'j'");
      }
    } else if (arg[1] == 'o') {
      given.Recoding("-o");
      if (arg.size() > 2) {
        o.output = std::string(arg.substr(2));
      } else if (i + 1 < args.size()) {
        o.output = std::string(args[++i]);
      } else {
        return fail("option requires an argument -- 'o'");
      }
      if (o.output->empty()) error = "empty file name for -o";
    } else {
      error = "invalid option -- '" + std::string(1, arg[1]) + "'";
    }
    if (!error.empty()) return fail(error);
  }

  // The repair guesses the stored code unless --from gives it.
  if (o.repair && !given.from) o.guessSource = true;
  if (given.detect) {
    if (!given.recodingOption.empty()) {
      return fail("--detect cannot be combined with " + given.recodingOption);
    }
    o.action = Action::Detect;
  } else if (!given.to) {
    if (given.recodingOption.empty() && o.files.size() > 1) {
      return fail("the window opens one file; recode several with --to ENC");
    }
    return fail("missing --to ENC, the encoding to recode into");
  }
  if (o.output && o.outputDir) return fail("-o and --output-dir cannot be combined");
  if (o.inPlace && o.output) return fail("--in-place cannot be combined with -o");
  if (o.inPlace && o.outputDir) return fail("--in-place cannot be combined with --output-dir");
  if (o.backupSuffix && !o.inPlace) return fail("--backup keeps files replaced by --in-place");
  if (o.output && o.files.size() > 1) {
    return fail("-o names one target, but " + std::to_string(o.files.size()) + " files were given");
  }
  if (o.files.empty()) o.files.emplace_back("-");
  const auto stdinCount = std::count(o.files.begin(), o.files.end(), "-");
  if (stdinCount > 1) return fail("standard input ('-') can be read only once");
  if (stdinCount == 1 && o.inPlace) {
    return fail("standard input ('-') is no file to recode in place");
  }
  if (stdinCount == 1 && o.outputDir) {
    return fail("standard input ('-') has no name to write into --output-dir; use -o");
  }
  return parsed;
}

std::string HelpText() {
  return R"help(Usage: vemor [FILE]
  or:  vemor --to ENC [OPTION]... [FILE]...
  or:  vemor --detect [FILE]...
Recode Russian plain-text files between Cyrillic encodings and clean them.

Without options, open the window, and FILE in it if one is given.
With --to, recode each FILE without a window; with --detect, guess encodings.
With no FILE, or when FILE is -, read standard input.

      --from=ENC        the sources' encoding, or auto to guess it for each
                          file (default 1251)
      --to=ENC          the targets' encoding
      --strict          fail a file in which a character would not come through
                          (the target lacks it, or the source's bytes are not
                          valid), naming it and its line; write nothing of it
      --tab=N           a tab becomes N+1 blanks, N from 1 to 8 (default 5)
      --controls=MODE   keep: keep control codes as they are; enter: keep only
                          line ends, replace the other codes (default enter)
      --replace=CHAR    what stands for a character without an equivalent:
                          space, star, hash or plus (default space)
  -r, --recursive       walk each FILE that is a folder, and its subfolders:
                          every file in them but hidden ones and links
  -o PATH               write the target to PATH (one FILE only);
                          - is standard output
      --output-dir=DIR  write the targets into DIR (made if missing), where no
                          link is followed
      --in-place        replace each FILE with its recoded text
      --backup[=SUFFIX] with --in-place, keep each old file beside the new one
                          under its name and SUFFIX (default ~); where an older
                          file has that name, leave both as they are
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
      --help            display this help and exit
      --version         output version information and exit

ENC is one of
  866, koi8, 1251      the window's codes, read and written through its tables
  iskra, gost, koi7    the window's old codes, read only
  iso-8859-5, maccyrillic, ibm855, koi8-u, cp1125, utf8
  utf-16le, utf-16be   read only; a byte order mark decides the order
or a name iconv gives it, in any case: CP866, KOI8-R, WINDOWS-1251, UTF-8...
A UTF-8 byte order mark is dropped, and none is written. A character that the
target lacks becomes the replacement character (with --strict, it fails the
file); so does each byte of invalid UTF-8.

Without -o, --output-dir or --in-place, each target goes beside its source
under the name the window proposes: the file name up to its first dot, then
"lit" (book.txt gives book.lit). Except with --in-place, a source is never
written over: a target that is a FILE of the run is refused, and so is a
second target of the same name. A file is recoded once, however many names
reach it: a later name is passed over, and told. Standard input goes to standard output
unless -o names a target; it cannot go into --output-dir. Targets are written
to a temporary file and renamed into place when complete, so a failed run
leaves no partial file; with several files, one flush puts a batch on disk
before its files take their names.

--from auto guesses each file's encoding from all of it: a file whose guess is
unsure is refused, naming the likely encodings; give --from then. A file whose
parts read in different encodings is recoded part by part where each part is
sure, and the parts are told; else it is refused, naming the lines where the
reading changes. --detect prints a line per file, such as "a.txt: koi8 (98%)",
"b.txt: unsure: koi8 55%, 866 40%" or
"c.txt: mixed: 866 up to line 40, koi8 from line 41".

--repair looks for chains of "written in X, read as Y", up to two deep, over
utf8, the one-byte codes above, latin1 and 1252, and repairs a line only where
the result reads far more like Russian or English text; sound lines stay as
they are. For example, "Привет" comes back from "РџСЂРёРІРµС‚" (utf8 read as
1251), "ÐŸÑ€Ð¸Ð²ÐµÑ‚" (utf8 read as 1252), "п÷я─п╦п╡п╣я┌" (utf8 read as koi8),
"╨Я╤А╨╕╨▓╨╡╤В" (utf8 read as 866), "рТЙЧЕФ" (1251 read as koi8), "оПХБЕР"
(koi8 read as 1251), "ЏаЁўҐв" (866 read as 1251), "Ïðèâåò" (1251 read as
1252) and "Р В Р’В..." (utf8 read as 1251 twice). A character that the damage
lost (a byte dropped, or turned into "?") is not made up: it becomes the
replacement character, its first line is named and the exit status is 1.
"vemor --detect --repair a.txt" prints "a.txt: utf8 read as 1251 (99%)".

On a terminal, a progress bar on standard error shows the file, the per cent
done and the speed (with several files: the files done, the megabytes read and
the speed); otherwise nothing is printed unless a file fails.

Exit status:
 0  if every file was recoded (with --detect: read, however sure the guess),
    or passed over as a second name of one, or a backup,
 1  if a file failed; the others are still done,
 2  if the command line is wrong; then nothing is written.
)help";
}

std::string VersionText() { return "vemor " VEMOR_VERSION "\n"; }

}  // namespace vemor::cli
