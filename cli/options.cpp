/*
 * Turns a command line into a checked set of options, and writes the help and manual texts. One
 * constant table feeds getopt_long, --help and the manual, while what an option does stands in its
 * case in Apply. Parsing has two steps: Apply stores each option as it is met and notes in Given
 * what was said, then CheckTogether settles what depends on several options and picks the action.
 * Both return an error as text, and an empty string means success. The help is laid out by
 * Wrapped, the manual by Roff and the functions that use it.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <array>

#include "core/encoding/encodings.h"
#include "translation.h"

#ifndef VEMOR_VERSION
#error "VEMOR_VERSION must be defined by the build"
#endif

namespace vemor::cli {
namespace {

// Lowers ASCII letters alone, whatever the locale: the bytes of a UTF-8 character lie outside A to
// Z and stay as they are, so a value that is not ASCII cannot be damaged on its way into a
// comparison.
std::string Lower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Gives the position of value in names, matched exactly and with case, or nothing. Apply casts
// that position straight to an enum for line ends, control codes and replacements, so the names
// must be listed in the order of the enum's values; reordering either side alone changes what an
// option means without any error.
template <std::size_t N>
std::optional<int> Pick(std::string_view value, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value == names[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

// The options that have a long name only, numbered past every short one.
enum LongOnly : int {
  // getopt_long returns a short option as its character, which is at most 255. Starting at 256
  // keeps these numbers apart from the characters that share the switch in Apply.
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

// One row of the options' table: what getopt_long reads, what --help says of it, and its
// entry in the manual page's OPTIONS section (script/update-man writes that section from
// here, in English and through the catalogue in Russian).
struct OptionRow {
  // Where a row has both names, id is this same character, so that -j and --jobs arrive at one
  // case in Apply.
  char shortName;        // 0: none
  const char* longName;  // nullptr: none
  int id;                // what getopt_long returns for it
  int hasArgument;       // no_argument, required_argument or optional_argument
  // How --help writes its value ("ENC": --from=ENC), and how the manual page does, in the
  // manual's marks (see ManualRoff): "_N_|*keep*".
  const char* helpValue;
  // Kept apart from helpValue because this one passes through Roff, which turns the marks into
  // fonts, while --help prints its value as it stands.
  const char* manualValue;
  const char* help;    // --help's words, wrapped there
  const char* manual;  // the manual page's paragraphs, in the manual's marks
};

// In this order --help and the manual page list the options, and getopt_long names the
// possibilities of an ambiguous start ("--t": --to, --tab).
constexpr std::array<OptionRow, 24> kOptionTable = {{
    {0, "from", optFrom, required_argument, "ENC", "_ENC_",
     TrLater("the sources' encoding, or auto (the default) to guess it for each file and refuse "
             "one whose guess is unsure"),
     TrLater("The sources' encoding, one of those under *ENCODINGS* below, or *auto*, which "
             "guesses it for each file (see *THE GUESS* below). The default is *auto*: a file "
             "whose guess is unsure is refused, and nothing of it is written.")},
    {0, "to", optTo, required_argument, "ENC", "_ENC_", TrLater("the targets' encoding"),
     TrLater("The targets' encoding, one of those under *ENCODINGS* below but *iskra*, *gost*, "
             "*koi7* and the UTF-16 ones. Required for recoding.")},
    {0, "strict", optStrict, no_argument, nullptr, nullptr,
     TrLater("fail a file in which a character would not come through (the target lacks it, or "
             "the source's bytes are not valid), naming it and its line; write nothing of it"),
     TrLater("Fail a file in which a character would not come through as itself: one the target "
             "lacks, a byte the source's table has no equivalent for, or bytes that are not "
             "valid UTF-8 or UTF-16. The message names the first such character and its line in "
             "the source, as in\n"
             "\n"
             "    vemor: a.txt: line 12: '≠' (U+2260) has no place in koi8\n"
             "\n"
             "and nothing of the file is written (with *-o -*, the text before the block that "
             "holds it has already gone out). Control codes and tabs are still cleaned as the "
             "options say; that is not a loss.")},
    {0, "tab", optTab, required_argument, "N|keep", "_N_|*keep*",
     TrLater("a tab becomes N+1 blanks, N from 1 to 8 (default 5); keep: tabs stay tabs"),
     TrLater("The value of the window's slider, from 1 to 8: a tab becomes _N_+1 blanks, exactly "
             "as in the window. The default is 5. *keep* keeps tabs as they are. With "
             "*--controls=keep* tabs stay whatever _N_ is, as in the window, unless *--exact* is "
             "given too.")},
    {0, "controls", optControls, required_argument, "MODE", "*keep*|*enter*",
     TrLater("keep: keep control codes as they are, tabs among them; enter: keep only line ends, "
             "replace the other codes (default enter)"),
     TrLater("The two items of the control-code group: *keep* keeps the control codes, tabs "
             "among them (*Не менять*); *enter* keeps "
             "only the line ends and replaces the other control codes (*Только Enter*). The "
             "default is *enter*. DEL (0x7F) is replaced either way, "
             "unless *--exact* is given.")},
    {0, "eol", optEol, required_argument, "END", "*crlf*|*lf*|*keep*",
     TrLater("the line ends written: crlf (the default), lf, or keep, each as the source has it "
             "(CR LF, LF or a lone CR)"),
     TrLater("The line ends written: *crlf* (CR LF, the default, as the window writes them), "
             "*lf*, or *keep*: each as the source has it, CR LF, LF or a lone CR. Where runs of "
             "line ends are collapsed, a run is written as its first line end is, and the line "
             "end that ends the text as the last one read (CR LF in a text that has none).")},
    {0, "blank-lines", optBlankLines, required_argument, "MODE", "*collapse*|*keep*",
     TrLater("collapse (the default): each run of line ends becomes one, so blank lines go, and "
             "the text ends with one; keep: every line end is written, and none is added"),
     TrLater("*collapse* (the default, the window's): each run of line ends becomes one, so "
             "blank lines are removed, and the text ends with one line end, added where it has "
             "none. *keep*: every line end of the source is written (CR LF, a lone LF and a lone "
             "CR are one each), so blank lines stay, and none is added at the end.")},
    {0, "exact", optExact, no_argument, nullptr, nullptr,
     TrLater("recode only: line ends, blank lines, tabs and control codes (DEL too) stay as they "
             "are, and only what the target lacks is replaced; as --eol=keep --blank-lines=keep "
             "--tab=keep --controls=keep, each of which, given too, wins"),
     TrLater("Recode only: line ends, blank lines, tabs and control codes (DEL among them) stay "
             "as they are, and so does a UTF-8 byte order mark where UTF-8 is written into "
             "UTF-8; only a character that the target lacks becomes the replacement character "
             "(and so do a byte that the source's encoding has no character for and each byte "
             "that is not valid UTF-8). It stands for *--eol=keep --blank-lines=keep --tab=keep "
             "--controls=keep* and keeps DEL; each of those options given too wins over it, "
             "before or after it: with *--exact --eol=lf*, the line ends become LF and the rest "
             "stays, and with *--exact --tab=3*, a tab becomes four blanks. So UTF-8 recoded "
             "into UTF-8 gives the very bytes it was, and so does a text in 866 recoded into "
             "UTF-8 and back.")},
    {0, "replace", optReplace, required_argument, "CHAR", "*space*|*star*|*hash*|*plus*",
     TrLater("what stands for a character without an equivalent: space, star, hash or plus "
             "(default space)"),
     TrLater("The character that replaces what has no equivalent in the target's encoding: a "
             "blank, an asterisk, a hash sign or a plus sign. The default is *space*.")},
    {0, "window", optWindow, no_argument, nullptr, nullptr,
     TrLater("read and write 866, koi8, 1251 through the window's tables, for the very bytes the "
             "window writes: signs such as quotation marks and dashes read as plain ones, "
             "pseudo-graphics as the replacement, and a character the window's target table "
             "lacks is written as byte 0x7F"),
     TrLater("Read and write the window's codes (*866*, *koi8*, *1251*) through the window's own "
             "tables, so that the command line gives the very bytes the window writes: "
             "typographic signs of Windows-1251 (quotation marks, dashes, the ellipsis) are read "
             "as plain ones, pseudo-graphics and the signs the tables lack become the "
             "replacement character, and a character of Windows-1251 that a target table has no "
             "equivalent for is written as byte 0x7F, as the window writes it. Then *--from 866 "
             "--to utf8* gives the window's work file in UTF-8. The other encodings are read and "
             "written as without it.")},
    {'r', "recursive", 'r', no_argument, nullptr, nullptr,
     TrLater("walk each FILE that is a folder, and its subfolders: every file in them but hidden "
             "ones and links (without -r, a folder fails, saying that -r walks it)"),
     TrLater("A _FILE_ that is a folder is walked, with the folders in it: every file in them is "
             "recoded, except hidden ones (whose names start with a dot), symbolic links (a link "
             "named as _FILE_ is followed), and, where targets go beside their sources, files "
             "whose proposed name is their own (an earlier run's targets), and with *--backup* "
             "the backups of an earlier run in place. With *--output-dir*, the tree under each "
             "folder is made again under _DIR_. When the encoding is guessed, a file found in a "
             "folder that is no text (a binary file), or no Cyrillic text (see *THE GUESS*), is "
             "passed over and counted as skipped, not failed. A file in UTF-8 is recoded as any "
             "other, into UTF-8 too: it is cleaned (see *CLEANING*), and with *--in-place* left "
             "as it is where that changes none of its bytes (with *--exact*, every valid UTF-8 "
             "file). Without *-r*, a folder fails as a _FILE_, and the message says that *-r* "
             "walks it: *vemor: books: Is a directory; -r walks it*.")},
    {'o', nullptr, 'o', required_argument, "PATH", "_PATH_",
     TrLater("write the target to PATH (one FILE only); - is standard output"),
     TrLater("Write the target to _PATH_; for one _FILE_ only. *-* is standard output; a pipe or "
             "a device (such as _/dev/null_) is written into as it is.")},
    {0, "output-dir", optOutputDir, required_argument, "DIR", "_DIR_",
     TrLater("write the targets into DIR (made if missing) under their sources' names, where no "
             "link is followed"),
     TrLater("Write the targets into _DIR_ under their sources' own names, in the folders of a "
             "walk mirrored (_lib/a/book.txt_ gives _DIR/a/book.txt_); the folder is made if it "
             "is missing. _DIR_ itself is followed where it is a symbolic link, but no link "
             "inside it is, whoever put it there: the folders beneath it are opened one name at "
             "a time, and a file whose way goes through a folder that is a link fails, naming "
             "it; a link, pipe or device under a target's name is replaced by the target, as a "
             "name.")},
    {0, "in-place", optInPlace, no_argument, nullptr, nullptr,
     TrLater("replace each FILE with its recoded text, and leave one that this would not change "
             "as it is; without --backup, a file that would lose a character fails as with "
             "--strict, and stays as it was"),
     TrLater("Replace each _FILE_ with its recoded text, as safely as any target: the file keeps "
             "its permission bits (less setuid and setgid), and its owner and group where the "
             "system lets the user give them; a symbolic link stays a link to the replaced file. "
             "Only regular files can be recoded in place, and not standard input; anything "
             "else, a pipe say, is refused before it is opened. Without *--backup*, which would "
             "replace a file for good, a file whose recoding would lose a character fails as "
             "with *--strict* (its first such character and line named) and stays as it was; "
             "with *--backup* it is replaced anyway. A file whose recoding gives the very bytes "
             "it has is left as it is: it is not written, so its time, inode and other names "
             "stay, and no backup is made of it (its new bytes are compared with the old as they "
             "are made, and nothing is written while they agree). It cannot be combined with "
             "*-o* or *--output-dir*.")},
    {0, "backup", optBackup, optional_argument, "SUFFIX", "_SUFFIX_",
     TrLater("with --in-place, keep each old file beside the new one under its name and SUFFIX "
             "(default ~); where an older file has that name, leave both as they are"),
     TrLater("With *--in-place*, keep each old file beside the new one, under its name followed "
             "by _SUFFIX_ (by default *~*). An older file under that name is never replaced: the "
             "file then fails and is left as it is, and so it is wherever its backup cannot be "
             "made. A _FILE_ whose name ends in _SUFFIX_, or that is a symbolic link to a name "
             "that does, is a backup, and is passed over.")},
    {0, "suffix", optSuffix, required_argument, "EXT", "_EXT_",
     TrLater("end the name of a target beside its source in EXT rather than lit (the dot before "
             "it may be left out)"),
     TrLater("End the name of a target beside its source in _EXT_ rather than *lit* (with or "
             "without its dot: *--suffix=koi* and *--suffix=.koi* both give _book.koi_); not with "
             "*-o*, *--output-dir* or *--in-place*.")},
    {'j', "jobs", 'j', required_argument, "N", "_N_",
     TrLater("recode N files at once (default: one a processor core)"),
     TrLater("Recode _N_ files at once, from 1 to 1024; the default is one a processor core. "
             "Messages still come in the order of the files. Fewer are recoded at once where the "
             "limit of open files would not hold them (the run keeps to half of it, whatever the "
             "number of files), or where the system lets fewer threads start.")},
    {'v', "verbose", 'v', no_argument, nullptr, nullptr,
     TrLater("end with a summary line, as on a terminal: files written, skipped and failed, MB "
             "read, characters replaced"),
     TrLater("End the run with the summary line that a terminal shows, also when standard error "
             "is none: *vemor: 3 files written, 1 skipped, 0 failed; 12.5 MB read; 4 characters "
             "replaced*.")},
    {0, "repair", optRepair, no_argument, nullptr, nullptr,
     TrLater("give back the text of lines that were read in a wrong code and saved, one or two "
             "times over (see below); the file's own code is guessed unless --from gives it"),
     TrLater("Give back the text of lines that were read in a wrong code and saved, one or two "
             "times over, before recoding them (see *REPAIR* below). The file's own code is "
             "guessed unless *--from* gives it.")},
    {0, "detect", optDetect, no_argument, nullptr, nullptr,
     TrLater("only print each file's guessed encoding and how sure the guess is; write nothing "
             "(with --repair: the wrong readings found)"),
     TrLater("Only print each file's guessed encoding and how sure the guess is; nothing is "
             "written. It cannot be combined with the options that recode. With *--repair*, "
             "print the wrong readings found instead, as in *a.txt: utf8 read as 1251 (99%)* or, "
             "for a text saved in a one-byte code again, *b.txt: 1251 read as koi8, saved as "
             "1251 (99%)*. The exit status is 1 when a file could not be told (see *EXIT "
             "STATUS*).")},
    {0, "iconv-names", optIconvNames, no_argument, nullptr, nullptr,
     TrLater("with --detect, name each encoding as iconv does (CP1251 for 1251), for iconv -f"),
     TrLater("With *--detect*, name each encoding as *iconv*(1) names it (*a.txt: CP1251 "
             "(98%)*), so that its name can be handed on:\n"
             "\n"
             "    iconv -f \"$(vemor --detect --iconv-names a.txt | cut -d' ' -f2)\" -t UTF-8 "
             "a.txt\n"
             "\n"
             "iconv lacks *iskra*, *gost* and *koi7*: a file in one of them keeps that name, "
             "which iconv refuses rather than read the file otherwise, the file is told on "
             "standard error (*vemor: a.txt: iconv has no name for koi7; recode it with vemor "
             "--from koi7*) and the exit status is 1; so it is for a file read in parts, and for "
             "one that is not Cyrillic. The lines of files not told are as without the "
             "option.")},
    {'l', "list", 'l', no_argument, nullptr, nullptr,
     TrLater("list the encodings: each one's name, whether it is read and written or read only, "
             "and the names iconv gives it"),
     TrLater("List the encodings, one a line, with the name the options take, whether the "
             "command line reads and writes it or only reads it, and the names that *iconv*(1) "
             "here gives it: those of its names that iconv reads exactly as *vemor* does, "
             "iconv's own first, or *(iconv lacks it)*:\n"
             "\n"
             "    866           read, write  CP866, 866, IBM866, CSIBM866\n"
             "    iskra         read         (iconv lacks it)")},
    {0, "help", optHelp, no_argument, nullptr, nullptr, TrLater("display this help and exit"),
     TrLater("Print a summary of the usage and exit.")},
    {0, "version", optVersion, no_argument, nullptr, nullptr,
     TrLater("output version information and exit"), TrLater("Print the version and exit.")},
}};

// getopt_long's table of the long options, in the table's order.
const std::vector<option>& LongOptions() {
  // Built at the first call and kept for the rest of the run. The entries point at the table's
  // string literals, which live as long, so getopt_long may be handed the same array each time.
  static const std::vector<option> options = [] {
    std::vector<option> list;
    for (const OptionRow& row : kOptionTable) {
      // The null flag makes getopt_long return row.id instead of storing it somewhere. A row
      // without a long name is left out, so positions after it here are one less than in
      // kOptionTable.
      if (row.longName != nullptr) list.push_back({row.longName, row.hasArgument, nullptr, row.id});
    }
    // getopt_long is given no length: it finds the end of the table by this entry of zeros.
    list.push_back({nullptr, 0, nullptr, 0});
    return list;
  }();
  return options;
}

// getopt_long's string of the short options: "rj:...".
const std::string& ShortOptions() {
  // Gives "ro:j:vl" for the rows above, in their order.
  static const std::string options = [] {
    std::string list;
    for (const OptionRow& row : kOptionTable) {
      if (row.shortName == 0) continue;
      list += row.shortName;
      // An optional value would need two colons here. The one row that has such a value, --backup,
      // has no short name, so that case does not come up; a short name given to it would need it.
      if (row.hasArgument == required_argument) list += ':';
    }
    return list;
  }();
  return options;
}

// What the options said beyond the options themselves, for the checks after them all.
struct Given {
  // Set only once --to has named a valid target. CheckTogether takes its absence, without
  // --detect, as a wish for the window or as an error.
  bool to = false;
  bool from = false;
  bool detect = false;
  // The cleaning's options given: each wins over what --exact implies, wherever it stands.
  bool eol = false;
  bool blankLines = false;
  bool tab = false;
  bool controls = false;
  bool suffix = false;
  // Holds the name as Apply was given it, and serves both as a flag, by being empty or not, and as
  // the name that the message against --detect shows.
  std::string recodingOption;  // the first option that only recoding takes
  std::string beyondWindow;    // the first option that the window does not take (all but --from)
  // Keeps the first name and ignores later ones, so that a message names the option that stands
  // first on the command line: with --eol=lf --strict --detect, it is --eol.
  void Recoding(const std::string& name) {
    if (recodingOption.empty()) recodingOption = name;
  }
};

// The short names of the encodings that pass a test, for messages: "866, koi8 or utf8",
// or with more to follow, "866, koi8, utf8".
template <typename Test>
std::string NameList(Test passes, bool last = true) {
  // For 866, koi8 and utf8 the loop below builds "866, koi8, ". With last set, the final comma and
  // blank are cut off and the result is "866, koi8 or utf8"; without it, utf8 is appended, and the
  // caller's own message goes on with "or auto".
  std::vector<std::string_view> names;
  for (const EncodingInfo& info : Encodings()) {
    if (passes(info)) names.push_back(info.name);
  }
  std::string list;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) list += std::string(names[i]) + ", ";
  // Must come before names.back(), which is undefined on an empty vector.
  if (names.empty()) return list;
  if (!last || names.size() == 1) return list + std::string(names.back());
  list.resize(list.size() - 2);
  // TRANSLATORS: the last of a list of encodings' names: "866, koi8 or utf8".
  return Fill(Tr("{1} or {2}"), {list, names.back()});
}

// -j N: from 1 to 1024 files at once.
std::string SetJobs(Options& opt, std::string_view v) {
  // Reads the digits by hand, so a sign, a blank or a unit after the number makes the value
  // invalid rather than being skipped. Leading zeros are accepted: 008 is 8.
  unsigned n = 0;
  bool number = !v.empty();
  for (char c : v) {
    // Once false, number stays false. Testing n before each digit bounds it: at most 1024 goes
    // into the multiplication, so n ends at 10249 or less and cannot overflow, however long the
    // value. 99999 stops at 9999 and is refused.
    number = number && c >= '0' && c <= '9' && n <= 1024;
    if (number) n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // An empty value is refused here too, since number starts as false for it; so is 0, which would
  // leave no file being recoded.
  if (!number || n < 1 || n > 1024) {
    return Fill(Tr("invalid number of jobs {1} (1 to 1024)"), {Quoted(v)});
  }
  opt.jobs = n;
  return {};
}

// Takes one option, as given (its name for messages: "--jobs" or "-j"), with its value
// (null where it has none); a returned text is a usage error.
std::string Apply(int id, const char* value, const std::string& as, Options& opt, Given& given) {
  // A string_view must not be made from a null pointer, so an option without a value reads as
  // empty here. Where the difference matters, as for --backup, value itself is tested.
  const std::string_view v = value != nullptr ? value : "";
  // The window takes --from and nothing else, so any other option, even -v or -r, rules it out
  // when CheckTogether decides what the run is for.
  if (id != optFrom) {
    if (given.beyondWindow.empty()) given.beyondWindow = as;
  }
  switch (id) {
    case optFrom:
      given.Recoding(as);
      given.from = true;
      // Set at each --from, so the last one wins: --from auto --from koi8 reads koi8 without a
      // guess. For auto the source code in settings is left as it was.
      opt.guessSource = Lower(v) == "auto";
      if (opt.guessSource) return {};
      if (auto enc = EncodingNamed(v)) {
        opt.settings.SrcCode = *enc;
        return {};
      }
      return Fill(Tr("invalid source encoding {1} ({2} or auto)"),
                  {Quoted(v), NameList([](const EncodingInfo&) { return true; }, /*last=*/false)});
    case optTo: {
      given.Recoding(as);
      auto enc = EncodingNamed(v);
      // Two failures share one message: a name that is no encoding, and an encoding that can be
      // read but not written. The list in the message holds the possible targets only.
      if (!enc || !IsTarget(*enc)) {
        return Fill(Tr("invalid target encoding {1} ({2})"),
                    {Quoted(v), NameList([](const EncodingInfo& info) { return info.target; })});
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
      // One character is enough for the range 1 to 8, so 08 and 10 are refused by their length,
      // and an empty value never reaches v[0].
      if (v.size() != 1 || v[0] < '1' || v[0] > '8') {
        return Fill(Tr("invalid tab width {1} (1 to 8, or keep)"), {Quoted(v)});
      }
      // Resets what an earlier --tab=keep stored, so the last one given wins. Whether tabs are
      // then expanded is left to the control-code mode, unless ApplyExact decides otherwise.
      opt.layout.tabs = Tabs::ByControlMode;
      // Stores the slider's value and not the number of blanks: --tab=5 stores 5, and a tab
      // becomes 6 blanks.
      opt.settings.TabWidth = static_cast<std::uint8_t>(v[0] - '0');
      return {};
    case optEol: {
      given.Recoding(as);
      given.eol = true;
      auto end = Pick(v, std::array<std::string_view, 3>{"crlf", "lf", "keep"});
      if (!end) return Fill(Tr("invalid line end {1} (crlf, lf or keep)"), {Quoted(v)});
      // The position in the list is the enum's value: crlf is 0, lf is 1 and keep is 2.
      opt.layout.lineEnd = static_cast<LineEnd>(*end);
      return {};
    }
    case optBlankLines: {
      given.Recoding(as);
      given.blankLines = true;
      auto mode = Pick(v, std::array<std::string_view, 2>{"collapse", "keep"});
      if (!mode) return Fill(Tr("invalid blank-line mode {1} (collapse or keep)"), {Quoted(v)});
      // Position 1 is keep; collapse, at 0, gives false.
      opt.layout.keepBlankLines = *mode == 1;
      return {};
    }
    case optExact:
      given.Recoding(as);
      // Only noted here. What it implies waits for ApplyExact, because --eol, --tab and the others
      // win over it even where they come later on the command line.
      opt.exact = true;
      return {};
    case optControls: {
      given.Recoding(as);
      given.controls = true;
      auto mode = Pick(v, std::array<std::string_view, 2>{"keep", "enter"});
      if (!mode) return Fill(Tr("invalid control-code mode {1} (keep or enter)"), {Quoted(v)});
      // The list starts with keep, so keep is 0 and enter is 1, the reverse of the order in which
      // the help explains the default.
      opt.settings.CtrlMode = static_cast<ControlCodes>(*mode);
      return {};
    }
    case optReplace: {
      given.Recoding(as);
      auto mode = Pick(v, std::array<std::string_view, 4>{"space", "star", "hash", "plus"});
      if (!mode)
        return Fill(Tr("invalid replacement {1} (space, star, hash or plus)"), {Quoted(v)});
      opt.settings.ReplMode = static_cast<Replacement>(*mode);
      return {};
    }
    case optOutputDir:
      given.Recoding(as);
      if (v.empty()) return Tr("empty folder name for --output-dir");
      opt.outputDir = std::string(v);
      return {};
    case 'o':
      given.Recoding(as);
      if (v.empty()) return Tr("empty file name for -o");
      opt.output = std::string(v);
      return {};
    case 'r':
      // Not noted as a recoding option, since --detect walks folders as well; the same holds for
      // -v. Either one still rules out the window.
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
      // Counts as a recoding option, so -j together with --detect is a usage error.
      given.Recoding(as);
      return SetJobs(opt, v);
    case optInPlace:
      given.Recoding(as);
      opt.inPlace = true;
      return {};
    case optBackup:
      given.Recoding(as);
      // Tells --backup from --backup=. The first has no value and takes ~; the second has an empty
      // one and is refused, as the backup would then bear the name of the file itself. getopt_long
      // takes an optional value only when it is attached, so in "--backup .old" the second word is
      // a FILE.
      if (value != nullptr && v.empty()) return Tr("empty suffix for --backup");
      opt.backupSuffix = value != nullptr ? std::string(v) : "~";
      return {};
    case optSuffix: {
      given.Recoding(as);
      given.suffix = true;
      // The extension's dot may be given or left out: --suffix=txt and --suffix=.txt agree.
      const std::string_view extension = v.starts_with('.') ? v.substr(1) : v;
      // A slash would lead the target into another folder. The explicit length of 2 makes the NUL
      // one of the characters looked for; without it the view would end before it. A lone dot is
      // refused as well, because nothing is left after its removal, while .tar.gz gives tar.gz.
      if (extension.empty() ||
          extension.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return Fill(Tr("invalid extension {1} for --suffix (a name's end, without '/')"),
                    {Quoted(v)});
      }
      opt.targetExtension = std::string(extension);
      return {};
    }
    case optRepair:
      // Left out of the recoding options on purpose of use: --detect --repair is a valid pair that
      // prints the wrong readings found. By itself, without --to or --detect, it ends in the error
      // that --to is missing.
      opt.repair = true;
      return {};
    case optDetect:
      // The action is not set here but in CheckTogether: ParseArguments stops reading as soon as
      // the action is no longer Recode, and the options and files after --detect would be lost.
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
      // Reached only if a row is added to the table without a case here; the option is then
      // refused by name instead of being ignored.
      return Fill(Tr("unknown option {1}"), {Quoted(as)});  // not in the tables above
  }
}

// --exact keeps what the cleaning's options given do not choose otherwise.
void ApplyExact(Options& o, const Given& given) {
  // Runs after the last option is read, so the order on the command line does not matter. With
  // --exact --tab=3, tabs arrive as ByControlMode and become Blanks, which expands them although
  // the control codes are kept; with --exact alone, or with --tab=keep, they become Keep.
  if (!o.exact) return;
  if (!given.eol) o.layout.lineEnd = LineEnd::AsSource;
  if (!given.blankLines) o.layout.keepBlankLines = true;
  // A tab width given expands tabs, which control codes kept would otherwise keep.
  o.layout.tabs = given.tab && o.layout.tabs != Tabs::Keep ? Tabs::Blanks : Tabs::Keep;
  if (!given.controls) o.settings.CtrlMode = ControlCodes::Keep;
}

// The checks of the options together, once all are read; a returned text is a usage error.
std::string CheckTogether(Options& o, const Given& given) {
  // Done first, before a check can return, so that the layout is settled whichever way the
  // function ends. Running it a second time could go wrong: it reads the tab mode that it also
  // writes.
  ApplyExact(o, given);
  if (o.iconvNames && !given.detect)
    return Tr("--iconv-names names what --detect finds; give --detect");
  if (o.iconvNames && o.repair) return Tr("--iconv-names cannot be combined with --repair");
  if (given.detect) {
    // --from counts as a recoding option as well, so --detect --from koi8 is refused: the guess
    // has nothing to find where the encoding is given.
    if (!given.recodingOption.empty()) {
      return Fill(Tr("--detect cannot be combined with {1}"), {given.recodingOption});
    }
    // Goes on to the checks below rather than returning, because the files still need them: no
    // FILE becomes standard input, and a second "-" is refused. The checks on targets cannot fire
    // here, as their options have just been excluded.
    o.action = Action::Detect;
  } else if (!given.to) {
    // The window: no option but --from, and one file or none (standard input it cannot read).
    if (given.beyondWindow.empty() && o.files.size() <= 1 &&
        (o.files.empty() || o.files.front() != "-")) {
      // Only a code named by --from is tested. Where the encoding is guessed there is none to
      // judge yet.
      if (!o.guessSource && !IsWindowSource(o.settings.SrcCode)) {
        return Fill(Tr("the window reads {1}, not {2}; recode it with --to ENC"),
                    {NameList([](const EncodingInfo& info) { return info.sourceItem >= 0; }),
                     InfoOf(o.settings.SrcCode).name});
      }
      // Returns before the lines below, so an empty list of files stays empty and the window opens
      // without a file, instead of the list being filled with standard input.
      o.action = Action::Window;
      return {};
    }
    // Chooses the message that fits better. "vemor a.txt b.txt" looks like a try at the window and
    // is told that it opens one file; with a recoding option such as --eol=lf among the arguments,
    // what is missing is --to.
    if (given.recodingOption.empty() && o.files.size() > 1) {
      return Tr("the window opens one file; recode several with --to ENC");
    }
    return Tr("missing --to ENC, the encoding to recode into");
  }
  if (o.output && o.outputDir) return Tr("-o and --output-dir cannot be combined");
  if (o.inPlace && o.output) return Tr("--in-place cannot be combined with -o");
  if (o.inPlace && o.outputDir) return Tr("--in-place cannot be combined with --output-dir");
  // Without --in-place no old file is replaced, so there would be nothing to keep. The check also
  // catches a --backup given with -o or --output-dir.
  if (o.backupSuffix && !o.inPlace) return Tr("--backup keeps files replaced by --in-place");
  if (given.suffix && (o.output || o.outputDir || o.inPlace)) {
    // The checks above leave at most one of the three options standing, so the message can name
    // the one that conflicts.
    return Fill(Tr("--suffix names targets beside their sources; it cannot be combined with {1}"),
                {o.output      ? "-o"
                 : o.outputDir ? "--output-dir"
                               : "--in-place"});
  }
  // The files are counted as given, before the default is added below: -o without any FILE is
  // valid and takes standard input.
  if (o.output && o.files.size() > 1) {
    return Fill(Tr("-o names one target, but {1} files were given"),
                {std::to_string(o.files.size())});
  }
  // Must come before the checks on "-" that follow, so that a missing FILE is held to the same
  // rules: --in-place without one is refused just as --in-place - is.
  if (o.files.empty()) o.files.emplace_back("-");
  const auto stdinCount = std::count(o.files.begin(), o.files.end(), "-");
  // The first reading uses the stream up, and a second would find it at its end.
  if (stdinCount > 1) return Tr("standard input ('-') can be read only once");
  if (stdinCount == 1 && o.inPlace) return Tr("standard input ('-') is no file to recode in place");
  if (stdinCount == 1 && o.outputDir) {
    return Tr("standard input ('-') has no name to write into --output-dir; use -o");
  }
  return {};
}

}  // namespace

// Goes through getopt_long's global variables optind, opterr and optarg, so two calls must not run
// at the same time. The arguments are expected without the program's name. On a wrong command line
// the options hold whatever was stored up to then and must not be used; parsed.wrong tells.
Parsed ParseArguments(std::span<char* const> args, GetoptErrors errors) {
  Parsed parsed;
  Options& o = parsed.options;
  Given given;

  // getopt_long reorders what it is given: a copy of the arguments, after the name it
  // tells its errors under.
  std::string program = "vemor";
  std::vector<char*> argv = {program.data()};
  argv.insert(argv.end(), args.begin(), args.end());
  // An argument vector ends in a null pointer, as main's own does; argc, taken just below, leaves
  // it out of the count.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  optind = 0;  // glibc: start afresh, as if on a new command line
  opterr = errors == GetoptErrors::Tell ? 1 : 0;
  for (;;) {
    // Reset for each option, because getopt_long writes it for long options only. Kept from one
    // turn to the next, it would make a -j after --to be named as --to in a message.
    int longIndex = -1;
    const int id =
        getopt_long(argc, argv.data(), ShortOptions().c_str(), LongOptions().data(), &longIndex);
    if (id == -1) break;
    // An unknown option, an ambiguous start and a missing value all end here. parsed.error stays
    // empty, so a caller has only parsed.wrong to go by and need not tell the error again.
    if (id == '?' || id == ':') {  // told by getopt_long, unless quiet
      parsed.wrong = true;
      return parsed;
    }
    // longIndex counts in LongOptions, not in kOptionTable, where the row of -o shifts those after
    // it by one. The name is taken in full from there, so --out=DIR is told as --output-dir.
    const std::string as =
        longIndex >= 0
            ? "--" + std::string(LongOptions().at(static_cast<std::size_t>(longIndex)).name)
            : "-" + std::string(1, static_cast<char>(id));
    // optarg points into the caller's argument or is null. The next call of getopt_long changes
    // it, so Apply copies what it keeps.
    std::string error = Apply(id, optarg, as, o, given);
    // The first error ends the parsing, so one wrong command line gives one message.
    if (!error.empty()) {
      parsed.wrong = true;
      parsed.error = std::move(error);
      return parsed;
    }
    // --help, --version and --list act where they stand: what follows is not looked at.
    if (o.action != Action::Recode) return parsed;
  }
  // By now getopt_long has moved the arguments that are no options to the end, in their order,
  // with optind at the first. Whatever followed "--" is among them, even where it starts with a
  // dash.
  for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[static_cast<std::size_t>(i)]);

  std::string error = CheckTogether(o, given);
  if (!error.empty()) {
    parsed.wrong = true;
    parsed.error = std::move(error);
  }
  return parsed;
}

namespace {

// Columns a text takes on a terminal: its UTF-8 characters.
std::size_t Columns(std::string_view s) {
  // Counts the bytes that do not continue a character: in UTF-8 those after the first have the
  // form 10xxxxxx. "Привет" is 12 bytes and counts as 6 columns, where its size would break
  // Russian lines at half their width.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Whether each quotation opened in `words` ends in them too ("…", «…»).
bool QuotationClosed(std::string_view words) {
  // Straight quotation marks look the same at both ends, so an even number of them counts as
  // closed. The angled ones are counted by kind, and a stray closing one does no harm, as only an
  // excess of opened ones keeps the quotation open.
  std::size_t opened = 0;
  std::size_t closed = 0;
  for (std::size_t at = words.find("«"); at != std::string_view::npos;
       at = words.find("«", at + 1)) {
    ++opened;
  }
  for (std::size_t at = words.find("»"); at != std::string_view::npos;
       at = words.find("»", at + 1)) {
    ++closed;
  }
  return std::count(words.begin(), words.end(), '"') % 2 == 0 && opened <= closed;
}

// `text` broken at blanks into lines of at most 79 columns, the first after `first` (which
// takes its own columns), the others indented by `indent` blanks.
std::string Wrapped(std::string_view text, const std::string& first, std::size_t indent) {
  constexpr std::size_t kWidth = 79;
  std::string out = first;
  std::size_t column = Columns(first);
  // Stays true after `first` is put down, so the first word follows it without a blank. HelpText
  // relies on this: it pads the option's names to their column itself.
  bool lineEmpty = true;
  for (std::size_t at = 0; at < text.size();) {
    // A quotation is not broken: "Р В Р’В..." stays on one line.
    std::size_t blank = std::min(text.find(' ', at), text.size());
    // Moves the break to later blanks until the quotation is closed, so a whole quoted sample
    // counts as one word. A quotation that never closes takes the rest of the text onto one line.
    while (blank < text.size() && !QuotationClosed(text.substr(at, blank - at))) {
      blank = std::min(text.find(' ', blank + 1), text.size());
    }
    const std::string_view word = text.substr(at, blank - at);
    at = blank + 1;
    // A second blank in a row gives an empty word. Passing over it reduces the blanks between
    // words to one; those inside a quotation are kept.
    if (word.empty()) continue;
    // The 1 is the blank before the word. At column 70 a word of 8 columns still fits, with 79 in
    // all, and one of 9 goes to the next line. A word wider than the line is put on a line of its
    // own and runs over.
    if (!lineEmpty && column + 1 + Columns(word) > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += Columns(word);
    lineEmpty = false;
  }
  return out + "\n";
}

// A paragraph of --help: wrapped, and a blank line before it.
std::string Paragraph(std::string_view text) { return "\n" + Wrapped(text, "", 0); }

// The names of an option as --help writes them: "  -j, --jobs=N", "      --backup[=SUFFIX]".
std::string HelpNames(const OptionRow& row) {
  // The four blanks stand in for "  -j". With the ", --" or "  --" added next, a long name starts
  // after 8 columns whether or not there is a short one, so the names line up.
  std::string names = row.shortName != 0 ? "  -" + std::string(1, row.shortName) : "    ";
  if (row.longName != nullptr) {
    names += row.shortName != 0 ? ", --" : "  --";
    names += row.longName;
  }
  if (row.helpValue != nullptr) {
    if (row.hasArgument == optional_argument) {
      names += "[=" + std::string(row.helpValue) + "]";
    } else {
      // A value is joined by "=" to a long name and by a blank to a short one standing alone:
      // --tab=N|keep, but -o PATH.
      names += (row.longName != nullptr ? "=" : " ") + std::string(row.helpValue);
    }
  }
  return names;
}

// A text in the manual's marks as roff: *bold* and _italic_ (each opened at the start of a
// word), a dash and a backslash as roff writes them.
std::string Roff(std::string_view text) {
  std::string out;
  // One mark can be open at a time, so bold and italic do not nest: inside *...* an underscore is
  // plain text.
  char open = 0;  // the mark of the font in use, if any
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only here can a mark open, which leaves a star or an underscore in the middle of a word as
    // text. The bar is in the list for values such as "_N_|*keep*", which gives
    // "\fIN\fR|\fBkeep\fR".
    const bool wordStart =
        i == 0 || std::string_view(" (/\"|").find(text[i - 1]) != std::string_view::npos;
    if ((c == '*' || c == '_') && (open == c || (open == 0 && wordStart))) {
      out += open == c ? "\\fR" : c == '*' ? "\\fB" : "\\fI";
      open = open == c ? '\0' : c;
    } else if (c == '-') {
      // An option is not hyphenated: --controls=keep stays whole.
      const bool wordHead = wordStart || (i > 0 && text[i - 1] == '*');
      // In roff \% before a word forbids hyphenating it, and \- is a minus sign rather than a
      // hyphen. The star counts as a word's start because it has already become a font change:
      // "*--eol=lf*" gives "\fB\%\-\-eol=lf\fR", with \% at the first dash only.
      out += wordHead ? "\\%\\-" : "\\-";
    } else if (c == '\\') {
      // A bare backslash would start an escape sequence in roff; \e prints one.
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// A line of roff that starts with a control character is text all the same.
std::string TextLine(std::string line) {
  // roff takes a line that begins with a dot or an apostrophe as a request, and would drop or run
  // it. \& has no width, prints nothing and moves the character away from the line's start.
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
  return line + "\n";
}

// A sentence of roff broken at blanks into lines of at most 79 columns, none starting with
// a control character.
std::string RoffLines(std::string_view sentence) {
  // The width is that of the roff source, with its font marks and escapes counted; it keeps the
  // page's file readable and does not set the width of the printed text. Each line goes out
  // through TextLine, since a break may put a word such as .koi at a line's start.
  std::string out;
  std::string line;
  for (std::size_t at = 0; at < sentence.size();) {
    const std::size_t blank = std::min(sentence.find(' ', at), sentence.size());
    const std::string_view word = sentence.substr(at, blank - at);
    at = blank + 1;
    if (!line.empty() && Columns(line) + 1 + Columns(word) > 79) {
      out += TextLine(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  return out + TextLine(line);
}

// An entry's paragraphs as roff: its text one sentence a line (so that roff spaces them), a
// paragraph of lines indented by four blanks as an example.
std::string ManualParagraphs(std::string_view text) {
  std::string out;
  bool first = true;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find("\n\n", at), text.size());
    const std::string_view paragraph = text.substr(at, end - at);
    // Steps over the blank line that separates paragraphs. After the last one end is the text's
    // size, so this passes it and ends the loop.
    at = end + 2;
    if (paragraph.starts_with("    ")) {
      out += ".RS\n.IP\n.EX\n";
      for (std::size_t line = 0; line < paragraph.size();) {
        const std::size_t stop = std::min(paragraph.find('\n', line), paragraph.size());
        // Drops the four blanks that mark an example, since .RS and .IP indent it on the page.
        // Each line of an example needs them, not just the first: the length is unsigned, and a
        // line shorter than four characters would make it wrap round.
        std::string example = Roff(paragraph.substr(line + 4, stop - line - 4));
        for (std::size_t q = example.find('\''); q != std::string::npos;
             q = example.find('\'', q)) {
          // roff may print a plain apostrophe as a curved quotation mark, and a command copied
          // from the page would then fail in a shell. The replacement holds no apostrophe itself,
          // so the search goes on from the same place and still ends.
          example.replace(q, 1, "\\(aq");
        }
        out += TextLine(example);
        line = stop + 1;
      }
      out += ".EE\n.RE\n";
    } else {
      // The first paragraph needs no request, as it follows the tag that .TP takes. For a later
      // one .IP starts a new paragraph at the same indent, where a plain one would go back to the
      // margin.
      if (!first) out += ".IP\n";
      // Converted whole, before it is cut into sentences, so that a font opened in one sentence
      // can be closed in the next.
      const std::string roff = Roff(paragraph);
      for (std::size_t from = 0; from < roff.size();) {
        std::size_t stop = roff.find(". ", from);
        // Keeps the full stop with its sentence; the blank after it is skipped below. "One. Two."
        // gives "One." and "Two.", while the dot in a.txt, with no blank behind it, does not
        // split.
        stop = stop == std::string::npos ? roff.size() : stop + 1;
        out += RoffLines(std::string_view(roff).substr(from, stop - from));
        from = stop + (stop < roff.size() ? 1 : 0);
      }
    }
    first = false;
  }
  return out;
}

// The tag of an option's entry: "\fB\-j\fR, \fB\-\-jobs\fR \fIN\fR".
std::string ManualNames(const OptionRow& row) {
  std::string names;
  if (row.shortName != 0) names = "\\fB\\-" + std::string(1, row.shortName) + "\\fR";
  if (row.longName != nullptr) {
    // The name goes through Roff for the dashes inside it: output-dir becomes output\-dir. The two
    // dashes before it are written out here.
    names += (names.empty() ? "" : ", ") + std::string(R"(\fB\-\-)") + Roff(row.longName) + "\\fR";
  }
  if (row.manualValue != nullptr) {
    // An optional value follows in brackets, as it must be attached:
    // "\fB\-\-backup\fR[=\fISUFFIX\fR]". A required one is shown after a blank.
    names += row.hasArgument == optional_argument ? "[=" + Roff(row.manualValue) + "]"
                                                  : " " + Roff(row.manualValue);
  }
  return TextLine(names);
}

}  // namespace

// Two kinds of text are joined here. Prose goes through Wrapped or Paragraph, which break it to
// fit whatever language Tr gives; tables and sample commands are appended as they stand, so their
// line breaks and columns, in a translation too, are the text's own.
std::string HelpText() {
  std::string text =
      Tr("Usage: vemor [--from ENC] [FILE]\n"
         "  or:  vemor --to ENC [OPTION]... [FILE]...\n"
         "  or:  vemor --detect [--iconv-names] [-r] [FILE]...\n"
         "  or:  vemor -l\n");
  text += Wrapped(Tr(kProgramSummary), "", 0);
  text += Paragraph(
      Tr("Without --to, --detect or -l, open the window, and FILE in it if one is given, with the "
         "source code that --from names selected (one of the window's six), or else the one the "
         "guess over FILE is sure of, where it is one of them. With --to, recode each FILE without "
         "a window; with --detect, guess encodings. With no FILE, or when FILE is -, read standard "
         "input."));
  text += "\n";
  constexpr std::size_t kDescription = 24;  // the column where the options' words start
  for (const OptionRow& row : kOptionTable) {
    std::string names = HelpNames(row);
    const std::size_t used = Columns(names);
    // Pads to column 24, but leaves at least two blanks. "  -j, --jobs=N" takes 14 columns and
    // gets 10 blanks; "      --blank-lines=MODE" takes all 24 and gets 2, so its words start at
    // 26.
    names += std::string(used + 2 > kDescription ? 2 : kDescription - used, ' ');
    // The table is a constant and holds untranslated words, so the translation is looked up here,
    // in the language in use when the help is written. Later lines are indented by 26, two more
    // than the first, which sets them off from the next option.
    text += Wrapped(Tr(row.help), names, kDescription + 2);
  }
  text += "\n";
  text +=
      Tr("ENC is one of\n"
         "  866, koi8, 1251      the window's codes, read and written by their whole\n"
         "                         character sets, as iconv does (--window: through\n"
         "                         the window's tables)\n"
         "  iskra, gost, koi7    the window's old codes, read only, through its tables\n"
         "  iso-8859-5, maccyrillic, ibm855, koi8-u, cp1125, utf8\n"
         "  utf-16le, utf-16be   read only; a byte order mark decides the order\n"
         "  windows-1252, iso-8859-1, windows-1250, iso-8859-2\n"
         "                       Western and Central European codes, read only\n"
         "or a name iconv gives it, in any case: CP866, KOI8-R, WINDOWS-1251, UTF-8...\n"
         "(vemor -l lists them).\n");
  text += Wrapped(
      Tr("A UTF-8 byte order mark is dropped, and none is written (--exact keeps one from UTF-8 "
         "into UTF-8). A character that the target lacks becomes the replacement character "
         "(with --strict, it fails the file); so does each byte of invalid UTF-8."),
      "", 0);
  text += Paragraph(
      Tr("By default the text is cleaned as the window cleans it: every line end (CR LF, LF or a "
         "lone CR) and every run of them becomes one CR LF, so blank lines are removed and the "
         "text ends with one CR LF; a tab becomes 6 blanks (--tab); the other control codes and "
         "DEL become the replacement character (--controls=keep keeps the codes and tabs, not "
         "DEL). --exact recodes only, so that UTF-8 into UTF-8 gives the same bytes. With "
         "--in-place, a file whose recoding gives its own bytes is left as it is: its time and "
         "inode stay, and no backup is made."));
  text += Paragraph(
      Tr("Without -o, --output-dir or --in-place, each target goes beside its source under its "
         "name up to the last dot, then \"lit\" (book.v2.txt gives book.v2.lit, README gives "
         "README.lit). Except with --in-place, a source is never written over: a target that "
         "is a FILE of the run is refused, and so is a second target of the same name. A file is "
         "recoded once, however many names reach it: a later name is passed over, and told. "
         "Standard input goes to standard output unless -o names a target; it cannot go into "
         "--output-dir. A FILE sent to standard output is read twice: judged whole before a byte "
         "is written, then recoded. Targets are written to a temporary file and renamed into place "
         "when "
         "complete, so a failed run leaves no partial file; with several files, one flush puts a "
         "batch on disk before its files take their names."));
  text += Paragraph(
      Tr("Short options bundle (-rv, -j4, -o-), a long option may be cut to any unique start "
         "(--out=DIR), and options may follow the files; -- ends the options, so that every "
         "argument after it is a FILE (-- -a.txt; - is still standard input)."));
  text += Paragraph(
      Tr("Without --from, or with --from auto, the guess reads each file whole: a file whose guess "
         "is unsure is refused, naming the likely encodings; give --from then. A file that no "
         "encoding reads as text (letters swapped by an earlier wrong reading) is refused so, and "
         "--repair may mend it. A file of Western or Central European text (in windows-1252, "
         "iso-8859-1, windows-1250 or iso-8859-2) is not Cyrillic and is left as it is: named, it "
         "fails; found in a folder, it is skipped; into utf8 it is recoded from its own code where "
         "the guess is sure of it. A file whose parts read in different encodings is recoded part "
         "by part where each part is sure, and the parts are told; else it is refused, naming the "
         "lines where the reading changes."));
  text += "\n";
  text +=
      Tr("--detect prints a line per file, such as\n"
         "  a.txt: koi8 (98%)\n"
         "  b.txt: unsure: koi8 55%, 866 40%\n"
         "  c.txt: mixed: 866 up to line 40, koi8 from line 41\n"
         "  d.txt: not Cyrillic (reads as windows-1252)\n"
         "and with --iconv-names \"a.txt: KOI8-R (98%)\", so that iconv can be told the\n"
         "encoding:\n"
         "  iconv -f \"$(vemor --detect --iconv-names a | cut -d' ' -f2)\" -t UTF-8 a\n");
  text +=
      Wrapped(Tr("iconv lacks iskra, gost and koi7: such a file keeps its name here (which iconv "
                 "refuses), and is told on standard error; so is a file that is not Cyrillic."),
              "", 0);
  // The samples in quotation marks show damaged text, some with blanks in it, and must come out
  // unbroken, which Wrapped sees to. A translation has to keep its quotation marks in pairs: after
  // an odd one Wrapped finds no further place to break.
  text += Paragraph(
      Tr("--repair looks for chains of \"written in X, read as Y\", up to two deep, over utf8, the "
         "one-byte codes above, latin1 and 1252, and repairs a line only where the result reads "
         "far more like Russian or English text; sound lines stay as they are. For example, "
         "\"Привет\" comes back from \"РџСЂРёРІРµС‚\" (utf8 read as 1251), \"ÐŸÑ€Ð¸Ð²ÐµÑ‚\" (utf8 "
         "read as 1252), \"п÷я─п╦п╡п╣я┌\" (utf8 read as koi8), \"╨Я╤А╨╕╨▓╨╡╤В\" (utf8 read as "
         "866), \"оПХБЕР\" (1251 read as koi8), \"рТЙЧЕФ\" (koi8 read as 1251), \"ЏаЁўҐв\" (866 "
         "read as 1251), \"Ïðèâåò\" (1251 read as 1252) and \"Р В Р’В...\" (utf8 read as 1251 "
         "twice), saved as utf8 or in a one-byte code. Where swapped letters were saved in a "
         "one-byte code again (1251 read as koi8 and saved in 1251, its mirror in koi8, and the "
         "same between koi8 and 866), the code the file is kept in is found by repairing its "
         "start as 1251, koi8 and 866. A character that the damage lost (a byte dropped, or "
         "turned into \"?\") is not made up: it becomes the replacement character, its first line "
         "is named and the exit status is 1. \"vemor --detect --repair a.txt\" prints \"a.txt: "
         "utf8 read as 1251 (99%)\", or \"a.txt: 1251 read as koi8, saved as 1251 (99%)\" for a "
         "file kept in 1251."));
  text += Paragraph(
      Tr("On a terminal, a progress bar on standard error shows the file, the per cent done and "
         "the speed (with several files: the files done, the megabytes read and the speed); "
         "otherwise nothing is printed unless a file fails."));
  text += "\n";
  text +=
      Tr("Exit status:\n"
         " 0  if every file was recoded (with --detect: told, in one encoding, as plain\n"
         "    ASCII, in parts each sure of its own, or as not Cyrillic), or passed over\n"
         "    as a second name of one, or a backup,\n"
         " 1  if a file failed; the others are still done (with --detect: a file could\n"
         "    not be read or told, or with --iconv-names, not named for iconv),\n"
         " 2  if the command line is wrong; then nothing is written.\n");
  return text;
}

std::string ManualOptions() {
  // A line starting with .\" is a comment in roff. This one and the one at the end frame the
  // section without showing on the page.
  std::string roff =
      ".\\\" The options, written by script/update-man from the table in cli/options.cpp.\n";
  roff += std::string(".SH ") + Tr("OPTIONS") + "\n";
  for (const OptionRow& row : kOptionTable) {
    // .TP takes the single line after it as the entry's tag and indents what follows. ManualNames
    // therefore must give exactly one line, and the paragraphs must come right behind it.
    roff += ".TP\n" + ManualNames(row) + ManualParagraphs(Tr(row.manual));
  }
  return roff + ".\\\" The end of the options.\n";
}

// The pieces are joined by the compiler, so the build has to define VEMOR_VERSION as a string
// literal, quotation marks included.
std::string VersionText() { return "vemor " VEMOR_VERSION "\n"; }

}  // namespace vemor::cli
