// How often the repair gives back the text exactly: random snippets of Russian text of 40
// and 100 characters, broken by each kind of damage (built with glibc iconv, byte tables
// taken from it) and stored as UTF-8 or in a one-byte code, then repaired as --repair does
// (the stored code guessed, the lines repaired). A snippet is right when the repair gives
// its characters back exactly. The same snippets clean, in every code a Russian text is
// written in (given, as --from gives it), and English snippets, must come back byte for
// byte; so must the clean snippets with their code guessed, as the plain guess reads them
// («code guessed changed N of M», with how many of those the guess had read right: a guess
// of another code had lost them without the repair too). Last, the speed of the repair over
// a few megabytes of broken and of sound text.
//
//   repair_accuracy [--snippets N] [--texts DIR]... [--en FILE] [--speed MB]
//
// The texts are those in DIR (by default bench/data/repair-tuning, where the constants
// were set); give --texts tests/data/realistic for the measurement, never for tuning.
//
// Each size prints the share of snippets given back exactly, the snippets tried, and the
// misses with, after the slash, those of them that tell too little: no line of the snippet
// has five characters beyond ASCII (the fewest the repair judges a line on), and nothing
// around it to follow, as in «В Python 3.11» or «посл» cut off after a command. Such a
// snippet may be sound as it stands («вгал» is what code page 866 read as windows-1251
// makes of «туры»), and is left so: those misses are inherent to the snippet, and counted.
// A snippet with characters that the code it is first written in lacks is written as
// iconv's //TRANSLIT writes it («—» as «-» in KOI8-R and code page 866), and that text is
// the one to give back: every snippet is tried. A broken text kept in a one-byte code is
// tried only where the code holds every character of it: «И» in UTF-8 is D0 98, and
// windows-1251 has no 0x98; KOI8-R reads windows-1251's «ё» as a frame that windows-1251
// lacks. A program that saved it so lost the character, which the repair then reports.
//
// Measured with the release build and the retrained letter model, --snippets 400, on the
// tuning texts and at the end of a round of work on tests/data/realistic (misses that tell
// too little in brackets). Other tuning texts used: the Russian catalogues and fortunes of
// Debian, the detection's tuning sets (script/train-detector --tuning DIR), and Debian's
// Russian manual pages as man prints them, with the tutorial of vim, the help of gnupg and
// the catalogue of systemd (--snippets 1000 on each):
//
//   damage                                   tuning texts          realistic (held out)
//                                            40 ch      100 ch      40 ch      100 ch
//   utf8 read as 1251                         98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   utf8 read as latin1                       98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   utf8 read as 1252                         98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   utf8 read as koi8                         98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   utf8 read as 866                          98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   1251 read as koi8                         97.8% (6) 100.0%      97.5% (10)  99.2% (2)
//   koi8 read as 1251                         98.5% (6) 100.0%      97.0% (10)  99.5% (2)
//   866 read as 1251                          98.5% (6) 100.0%      97.2% (10)  99.0% (2)
//   1251 read as 1252                         98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   utf8 read as 1251 twice                   98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   utf8 read as 1252, then as 1251           98.5% (6) 100.0%      97.5% (10)  99.5% (2)
//   iso-8859-5 read as 1251                   97.5% (6) 100.0%      97.0% (10)  98.8% (2)
//   maccyrillic read as 1251                  21.0% (4)   8.2%      26.2% (8)   13.2% (1)
//   utf8 read as 1251, kept in 1251          100.0%     100.0%     100.0%      100.0%
//   1251 read as 1252, kept in 1252          100.0%     100.0%     100.0%      100.0%
//   1251 read as koi8, kept in 1251 (given)   96.5% (6) 100.0%      96.1% (10)  99.0% (2)
//   1251 read as koi8, kept in 1251           96.5% (6) 100.0%      96.1% (10)  99.0% (2)
//   koi8 read as 1251, kept in koi8           98.1% (6) 100.0%      96.5% (10)  99.3% (2)
//   koi8 read as 866, kept in koi8            98.5% (4) 100.0%      96.7% (7)   97.7% (2)
//   866 read as koi8, kept in 866             98.9% (4) 100.0%      97.7% (8)   99.4% (2)
//   1251 read as koi8, kept in 1251, lossy    97.8% (6) 100.0%      97.5% (10)  99.5% (2)
//   koi8 read as 1251, kept in koi8, lossy    98.2% (6) 100.0%      97.0% (10)  99.5% (2)
//
// (Before triples of letters judged the lead and the evidence, and short lines followed
// across blank lines: the swap of windows-1251 and KOI8-R 97.0% and 98.8% held out, and
// 96.8% and 99.2% the other way; the manual pages 98.6% and 98.7% at 100 characters, now
// 98.8% and 99.2%.)
//
// Of the rows kept in a one-byte code, 376 and 344 snippets of the tuning texts were tried
// (393 and 385 realistic) kept in windows-1251, 255 and 167 (254 and 199) the swap kept in
// windows-1251, 363 and 312 (346 and 287) its mirror kept in KOI8-R, 267 and 164 (301 and
// 216) KOI8-R read as code page 866 kept in KOI8-R, 362 and 355 (355 and 315) the other way;
// the rows marked lossy try every snippet. Before the code such a text is kept in was found
// (the guess took it for Iskra-1030, GOST or windows-1251), the swap kept in windows-1251 came
// back in 22.8% and 13.1% of the realistic snippets, its mirror in 5.5% and 3.1%, the rest in
// 5 to 10%. On a held-out set of Debian's Russian FAQ, New Maintainers' Guide and aptitude
// manual (packages debian-faq-ru, maint-guide-ru, aptitude-doc-ru, as text) and Russian web
// pages (prose, news, computer help), neither tuned on, the two swaps kept in windows-1251
// and KOI8-R came back in 98.3% and 100% (345 and 270 snippets), 98.4% and 100% (377 and 331),
// lossy 98.5% and 100%, 98.5% and 99.8%; KOI8-R and code page 866 97.0% and 95.8%, 97.6% and
// 96.9%, all misses at 100 characters being snippets that tell too little (English lines with
// a no-break space). The swaps of windows-1251 and code page 866 kept in either lose most
// letters (capitals read as frames, or as signs the other code lacks) and are not measured;
// a swap kept in a third code is given back only where the text fits that code (KOI8-R read
// as windows-1251 and kept in 866 96.2% and 98.6% realistic; windows-1251 read as KOI8-R and
// kept in 866 not where the text has a dash or guillemets, which 866 lacks). Windows-1251 read
// as windows-1252 and kept in windows-1252 is the windows-1251 text itself, which the guess
// took for MacCyrillic where lines began with a dash or had an «ё» (97.0% and 99.2%, 97.2% and
// 99.8% held out) until it read windows-1251 by its whole character set, «ё» included, as the
// recoding does. MacCyrillic read as windows-1251 changes few letters and is mostly left alone:
// the line then reads like text already.
//
// With their code guessed, the clean snippets came back as the plain guess reads them in
// every code, on the tuning texts, the realistic ones and the held-out set, but for two of
// IBM855 realistic (three before). In the catalogues of Debian in Ukrainian, Belarusian,
// Bulgarian, Serbian, Macedonian and Kazakh and in the Russian ones in capitals (1000 snippets
// of each size, in all nine codes: 126,000) the repair changed 56 snippets that the guess had
// read right, 67 before: six of them are newly taken for swapped letters kept in another code
// (a Bulgarian «[ПЪТ…]» in KOI8-R and KOI8-U, Kazakh «еттері» in windows-1251, a heading in
// capitals in ISO-8859-5, a list of Karelian place names among the Ukrainian messages), and a
// snippet that ends in a cut lead byte is no longer taken for UTF-8.
//
// Sound text was left byte for byte in every case: 800 snippets in every code, and English
// and Western lines with accents in UTF-8 and windows-1252 (--en with the GPL-3 text and
// bench/data/repair-western.txt). So were, whole, the Russian fortunes and message catalogues
// of Debian in UTF-8, windows-1251, KOI8-R and code page 866 (341 thousand lines each), and
// through vemor --repair against the plain recoding: the same fortunes and catalogues all in
// capitals (113 thousand lines), the Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian
// and Kazakh catalogues of Debian (193 thousand lines, also in windows-1251, KOI8-U and
// ISO-8859-5), the fortunes in the spelling before 1918 (final «ъ», «і», «ѣ»), and tables
// drawn in frames in UTF-8, code page 866 and KOI8-R. (With 800 snippets a code, «12,4 ГБ из
// 256 ГБ» was changed before frames amid words were priced so, and with 1000 a placeholder
// «\UНННННННН» before runs of one character were cut; three lines of the Serbian catalogue
// in capitals kept in ISO-8859-5 still are, «ГПГМЕ» among too few lines of capitals to
// tell.)
//
// Speed of the repair alone (release build, --speed 30, best of 6 under chrt -f 10, on a
// 2-core machine): 117 MB/s over prose (story.txt and notes.txt) broken as UTF-8 read as
// windows-1251, 96 MB/s over the same sound; over the default tuning texts, with their many
// short lines of commands and messages, 92 MB/s broken and 68 MB/s sound (a line that reads
// unlike text through the last line's chain is searched, as one that begins with a dash,
// which the model prices high). Runs vary by a fifth: the code before triples of letters
// and the checks of this round made 115 and 104 MB/s over the prose in the same runs (a
// line that reads as sound now also counts its words said once).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>

#include "core/detect/detect.h"
#include "core/encoding/utf8.h"
#include "core/repair/repair.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(vemor::DecodeUtf8(utf8, pos));
  return out;
}

// Converts with iconv; nothing when a character has no place in the target.
std::optional<std::string> Iconv(std::string_view bytes, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd ==
      reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's error value
    std::cerr << "repair_accuracy: iconv lacks " << from << " or " << to << "\n";
    std::exit(2);
  }
  std::string in(bytes);
  std::string out(bytes.size() * 4 + 16, '\0');
  char* inp = in.data();
  std::size_t inLeft = in.size();
  char* outp = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// A damage step "written in X, read as Y", in iconv's names ("UTF-8" for UTF-8). Reading a
// byte that iconv leaves undefined gives the C1 control code of its value, as in browsers.
std::optional<std::string> Damage(std::string_view utf8, const char* written, const char* read) {
  std::optional<std::string> bytes = Iconv(utf8, "UTF-8", written);
  if (!bytes) return std::nullopt;
  std::string out;
  for (const char b : *bytes) {
    const std::optional<std::string> c = Iconv(std::string_view(&b, 1), read, "UTF-8");
    if (c) {
      out += *c;
    } else if (static_cast<unsigned char>(b) >= 0x80 && static_cast<unsigned char>(b) < 0xA0) {
      out += static_cast<char>(0xC2);
      out += b;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The text as it could be written in a code: a character the code lacks as iconv's
// //TRANSLIT writes it («—» as «-», «« »» as «<< >>», «№» as «No»). A text written in
// KOI8-R has no dash to break.
std::string AsWrittenIn(const std::string& utf8, const char* code) {
  if (std::string_view(code) == "UTF-8") return utf8;
  const std::optional<std::string> bytes =
      Iconv(utf8, "UTF-8", (std::string(code) + "//TRANSLIT").c_str());
  if (!bytes) return utf8;
  return Iconv(*bytes, code, "UTF-8").value_or(utf8);
}

struct Form {
  const char* name;
  std::vector<std::pair<const char*, const char*>> steps;  // innermost first
  const char* stored;                                      // iconv name of the stored code
  // The stored code as --from gives it; otherwise it is guessed.
  std::optional<vemor::Encoding> given = std::nullopt;
  // Kept as iconv's //TRANSLIT keeps what the stored code lacks («?» for a frame that
  // KOI8-R reads windows-1251's «ё» or «—» as), and so every snippet is tried: right is
  // then every other character given back, and those lost left as they were kept.
  bool lossy = false;
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"utf8 read as 1251", {{"UTF-8", "CP1251"}}, "UTF-8"},
      {"utf8 read as latin1", {{"UTF-8", "ISO-8859-1"}}, "UTF-8"},
      {"utf8 read as 1252", {{"UTF-8", "CP1252"}}, "UTF-8"},
      {"utf8 read as koi8", {{"UTF-8", "KOI8-R"}}, "UTF-8"},
      {"utf8 read as 866", {{"UTF-8", "CP866"}}, "UTF-8"},
      {"1251 read as koi8", {{"CP1251", "KOI8-R"}}, "UTF-8"},
      {"koi8 read as 1251", {{"KOI8-R", "CP1251"}}, "UTF-8"},
      {"866 read as 1251", {{"CP866", "CP1251"}}, "UTF-8"},
      {"1251 read as 1252", {{"CP1251", "CP1252"}}, "UTF-8"},
      {"utf8 read as 1251 twice", {{"UTF-8", "CP1251"}, {"UTF-8", "CP1251"}}, "UTF-8"},
      {"utf8 read as 1252, then as 1251", {{"UTF-8", "CP1252"}, {"UTF-8", "CP1251"}}, "UTF-8"},
      {"iso-8859-5 read as 1251", {{"ISO-8859-5", "CP1251"}}, "UTF-8"},
      {"maccyrillic read as 1251", {{"MACCYRILLIC", "CP1251"}}, "UTF-8"},
      {"utf8 read as 1251, kept in 1251", {{"UTF-8", "CP1251"}}, "CP1251"},
      {"1251 read as 1252, kept in 1252", {{"CP1251", "CP1252"}}, "CP1252"},
      {"1251 read as koi8, kept in 1251 (given)",
       {{"CP1251", "KOI8-R"}},
       "CP1251",
       vemor::encAnsi1251},
      // The same swaps kept in a one-byte code, its code guessed: a converter from the one
      // code to the other run over a file that was in the second already, or its mirror.
      {"1251 read as koi8, kept in 1251", {{"CP1251", "KOI8-R"}}, "CP1251"},
      {"koi8 read as 1251, kept in koi8", {{"KOI8-R", "CP1251"}}, "KOI8-R"},
      {"koi8 read as 866, kept in koi8", {{"KOI8-R", "CP866"}}, "KOI8-R"},
      {"866 read as koi8, kept in 866", {{"CP866", "KOI8-R"}}, "CP866"},
      {"1251 read as koi8, kept in 1251, lossy", {{"CP1251", "KOI8-R"}}, "CP1251", {}, true},
      {"koi8 read as 1251, kept in koi8, lossy", {{"KOI8-R", "CP1251"}}, "KOI8-R", {}, true},
  };
  return forms;
}

// What a perfect repair makes of a text kept in a form's stored code: each character beyond
// ASCII taken back through the form's steps, and what the stored code kept in ASCII for a
// character it lacks left as it is. In UTF-8.
std::string Undone(const std::string& stored, const Form& form) {
  const std::u32string kept = Decode(*Iconv(stored, form.stored, "UTF-8"));
  std::string out;
  char buffer[4];
  for (const char32_t c : kept) {
    std::string utf8(buffer, vemor::EncodeUtf8(c, buffer));
    for (auto step = form.steps.rbegin(); c >= 0x80 && step != form.steps.rend(); ++step) {
      const std::optional<std::string> bytes = Iconv(utf8, "UTF-8", step->second);
      const std::optional<std::string> back =
          bytes ? Iconv(*bytes, step->first, "UTF-8") : std::nullopt;
      if (back) utf8 = *back;
    }
    out += utf8;
  }
  return out;
}

// The characters of bytes in an encoding, as the repair reads them.
std::u32string TextOf(std::string_view bytes, vemor::Encoding code) {
  if (code == vemor::encUtf8) return Decode(bytes);
  const vemor::CharTable& chars = vemor::repair::ReadingOf(vemor::repair::CodeOf(code));
  std::u32string text;
  for (const char b : bytes) text.push_back(chars[static_cast<unsigned char>(b)]);
  return text;
}

vemor::Encoding CodeNamed(std::string_view iconvName) {
  for (const vemor::EncodingInfo& info : vemor::Encodings()) {
    if (info.iconvName == iconvName) return info.id;
  }
  std::cerr << "repair_accuracy: no encoding " << iconvName << "\n";
  std::exit(2);
}

// What --repair makes of stored bytes, in UTF-8.
std::optional<std::string> Repair(const std::string& stored, std::optional<vemor::Encoding> given) {
  const vemor::Encoding code = given ? *given : vemor::repair::StoredCodeOf(stored);
  vemor::repair::Repairer repairer(code);
  repairer.Feed(stored);
  repairer.Finish();
  std::string out;
  repairer.Take(out);
  if (code == vemor::encUtf8) return out;
  return Iconv(out, std::string(vemor::InfoOf(code).iconvName).c_str(), "UTF-8");
}

// Random snippets of a number of characters from the texts, as UTF-8.
std::vector<std::string> Snippets(const std::vector<std::u32string>& texts, std::size_t chars,
                                  int count, std::mt19937& rng) {
  std::vector<std::string> out;
  while (static_cast<int>(out.size()) < count) {
    const std::u32string& text = texts[rng() % texts.size()];
    if (text.size() <= chars) continue;
    const std::size_t start = rng() % (text.size() - chars);
    std::string utf8;
    char buffer[4];
    for (const char32_t c : text.substr(start, chars)) {
      utf8.append(buffer, vemor::EncodeUtf8(c, buffer));
    }
    out.push_back(utf8);
  }
  return out;
}

// Whether no line of a snippet has kSureChars characters beyond ASCII: the repair judges
// no line on fewer, and such a snippet is given back only by following its neighbours,
// which a snippet alone has none of.
bool TellsLittle(std::string_view utf8) {
  std::size_t high = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = vemor::DecodeUtf8(utf8, pos);
    if (c == U'\n') {
      high = 0;
    } else if (c >= 0x80 && ++high >= vemor::repair::kSureChars) {
      return false;
    }
  }
  return true;
}

// A snippet on one line, its line ends shown, for the misses printed.
std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text) line += c == '\n' ? std::string_view("⏎") : std::string_view(&c, 1);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  int snippets = 200;
  std::vector<std::string> dirs;
  std::string english;
  std::string misses;  // a damage whose misses are printed, for work on the tuning texts
  double speedMb = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--snippets") snippets = std::atoi(argv[i + 1]);
    if (arg == "--texts") dirs.emplace_back(argv[i + 1]);
    if (arg == "--en") english = argv[i + 1];
    if (arg == "--misses") misses = argv[i + 1];
    if (arg == "--speed") speedMb = std::atof(argv[i + 1]);
  }
  if (dirs.empty()) dirs.emplace_back(VEMOR_SOURCE_DIR "/bench/data/repair-tuning");
  std::vector<std::u32string> texts;
  for (const std::string& dir : dirs) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".txt") texts.push_back(Decode(ReadFile(entry.path())));
    }
  }
  if (texts.empty()) {
    std::cerr << "repair_accuracy: no .txt texts\n";
    return 2;
  }
  std::mt19937 rng(12345);
  int failures = 0;
  // Per size: the share given back exactly, the snippets tried, and the misses, with those
  // of them that tell too little.
  std::printf("%-42s %18s %18s\n", "damage", "40 chars", "100 chars");
  std::vector<std::vector<std::string>> sets;
  for (const std::size_t chars : {std::size_t{40}, std::size_t{100}}) {
    sets.push_back(Snippets(texts, chars, snippets, rng));
  }
  for (const Form& form : Forms()) {
    std::printf("%-42s", form.name);
    for (const auto& set : sets) {
      int right = 0;
      int tried = 0;
      int little = 0;  // misses of snippets that tell too little
      for (const std::string& original : set) {
        const std::string snippet = AsWrittenIn(original, form.steps.front().first);
        std::optional<std::string> broken = snippet;
        for (const auto& [written, read] : form.steps) {
          if (broken) broken = Damage(*broken, written, read);
        }
        const std::string stored =
            form.lossy ? std::string(form.stored) + "//TRANSLIT" : std::string(form.stored);
        if (broken) broken = Iconv(*broken, "UTF-8", stored.c_str());
        if (!broken) continue;
        ++tried;
        const std::string want = form.lossy ? Undone(*broken, form) : snippet;
        const std::optional<std::string> repaired = Repair(*broken, form.given);
        const bool exact = repaired && *repaired == want;
        right += exact;
        little += !exact && TellsLittle(snippet);
        if (misses == form.name && !exact) {
          const vemor::Encoding code =
              form.given ? *form.given : vemor::repair::StoredCodeOf(*broken);
          std::printf("\n  %-6s want %s\n  %-6s got  %s\n",
                      TellsLittle(snippet) ? "little" : "miss", OneLine(want).c_str(),
                      std::string(vemor::InfoOf(code).name).c_str(),
                      repaired ? OneLine(*repaired).c_str() : "(not UTF-8)");
        }
      }
      std::printf(" %6.1f%% %4d %2d/%-2d", tried ? 100.0 * right / tried : 0.0, tried,
                  tried - right, little);
    }
    std::printf("\n");
  }
  // Clean text in every code, and English: never changed.
  for (const char* code : {"UTF-8", "CP1251", "KOI8-R", "CP866", "ISO-8859-5", "MACCYRILLIC",
                           "KOI8-U", "CP1125", "IBM855"}) {
    int changed = 0;
    int tried = 0;
    for (const auto& set : sets) {
      for (const std::string& original : set) {
        const std::string snippet = AsWrittenIn(original, code);
        const std::optional<std::string> bytes = Iconv(snippet, "UTF-8", code);
        if (!bytes) continue;
        ++tried;
        // The code given, as --from gives it: the guess of a snippet's code is measured by
        // detect_accuracy; here, whether the repair leaves sound text alone.
        const vemor::Encoding stored = CodeNamed(code);
        vemor::repair::Repairer repairer(stored);
        repairer.Feed(*bytes);
        repairer.Finish();
        std::string out;
        repairer.Take(out);
        changed += out != *bytes;
        if (misses == "clean" && out != *bytes) {
          std::printf("  %s was %s\n", code, snippet.c_str());
        }
      }
    }
    std::printf("clean %-36s changed %d of %d\n", code, changed, tried);
    failures += changed;
  }
  // The same clean snippets with their code guessed, as --repair guesses it: the repair must
  // give what the plain guess reads (whether that guess is right is detect_accuracy's
  // measure), so that no sound text is taken for swapped letters kept in another code.
  for (const char* code : {"UTF-8", "CP1251", "KOI8-R", "CP866", "ISO-8859-5", "MACCYRILLIC",
                           "KOI8-U", "CP1125", "IBM855"}) {
    int changed = 0;
    int guessedRight = 0;
    int tried = 0;
    for (const auto& set : sets) {
      for (const std::string& original : set) {
        const std::optional<std::string> bytes = Iconv(AsWrittenIn(original, code), "UTF-8", code);
        if (!bytes) continue;
        ++tried;
        const vemor::Encoding stored = vemor::repair::StoredCodeOf(*bytes);
        vemor::repair::Repairer repairer(stored);
        repairer.Feed(*bytes);
        repairer.Finish();
        std::string out;
        repairer.Take(out);
        const std::u32string plain = TextOf(*bytes, vemor::DetectEncoding(*bytes).encoding);
        const std::u32string repaired = TextOf(out, stored);
        changed += repaired != plain;
        // Of them, those whose code the guess had right: where it had another, the text was
        // lost without the repair too.
        guessedRight += repaired != plain && plain == TextOf(*bytes, CodeNamed(code));
        if (misses == "guessed" && repaired != plain) {
          std::printf("  %s%s taken for %s: %s\n",
                      plain == TextOf(*bytes, CodeNamed(code)) ? "right " : "", code,
                      std::string(vemor::InfoOf(stored).name).c_str(), OneLine(original).c_str());
        }
      }
    }
    std::printf("clean %-22s code guessed changed %d of %d (%d read right as guessed)\n", code,
                changed, tried, guessedRight);
    failures += changed;
  }
  if (!english.empty()) {
    const std::string en = ReadFile(english);
    int changed = 0;
    int tried = 0;
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at + 100 < en.size(); at += 97) pieces.push_back(en.substr(at, 100));
    // Western text with accents, in UTF-8 and in windows-1252, is no Russian text broken.
    std::istringstream lines(en);
    for (std::string line; std::getline(lines, line);) {
      pieces.push_back(line);
      if (auto western = Iconv(line, "UTF-8", "CP1252")) pieces.push_back(*western);
    }
    for (const std::string& piece : pieces) {
      vemor::repair::Repairer repairer(vemor::repair::StoredCodeOf(piece));
      repairer.Feed(piece);
      repairer.Finish();
      std::string out;
      repairer.Take(out);
      changed += out != piece;
      ++tried;
      if (misses == "western" && out != piece) {
        std::printf("  was %s\n  now %s\n", piece.c_str(), out.c_str());
      }
    }
    std::printf("clean %-36s changed %d of %d\n", "English and Western", changed, tried);
    failures += changed;
  }
  // Speed over broken text (every text broken as UTF-8 read as windows-1251) and over the
  // same text sound, each repeated to the size asked.
  if (speedMb > 0) {
    std::string sound;
    std::string broken;
    for (const auto& text : texts) {
      std::string utf8;
      char buffer[4];
      for (const char32_t c : text) utf8.append(buffer, vemor::EncodeUtf8(c, buffer));
      sound += utf8;
      broken += *Damage(utf8, "UTF-8", "CP1251");
    }
    for (const auto& [name, one] : {std::pair{"broken", broken}, std::pair{"sound", sound}}) {
      std::string big;
      while (big.size() < speedMb * 1e6) big += one;
      vemor::repair::Repairer repairer(vemor::encUtf8);
      std::string out;
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t at = 0; at < big.size(); at += 65536) {
        repairer.Feed(std::string_view(big).substr(at, 65536));
        repairer.Take(out);
        out.clear();
      }
      repairer.Finish();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("speed: %.0f MB of %s text in %.2f s, %.0f MB/s (%llu of %llu lines repaired)\n",
                  big.size() / 1e6, name, seconds, big.size() / 1e6 / seconds,
                  static_cast<unsigned long long>(repairer.Stats().repairedLines),
                  static_cast<unsigned long long>(repairer.Stats().lines));
    }
  }
  return failures == 0 ? 0 : 1;
}
