#include "translation.h"

#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "iconv_text.h"

#ifndef VEMOR_LOCALE_DIR
#error "VEMOR_LOCALE_DIR must be defined by the build"
#endif

namespace vemor::cli {
namespace {

// The catalogues are written in UTF-8 and asked for in it; in a locale of another code
// (KOI8-R, or the C locale's ASCII) each translation is recoded once, when first shown.
struct Shown {
  std::string codeset;  // empty: the locale's code is UTF-8, and nothing is recoded
  std::mutex mutex;
  // Each translation as recoded, by its English text; none where the code lacks a character.
  std::unordered_map<const char*, std::optional<std::string>> recoded;
};

Shown& TheShown() {
  static Shown shown;
  return shown;
}

bool IsUtf8(std::string_view codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

// Whether a near sign may stand for one the code lacks.
enum class NearSigns : std::uint8_t { Refused, Taken };

// The translation in the locale's code, or none where a character of it would come out as
// "?". With near signs taken, iconv may write «» as << >> in KOI8-R.
std::optional<std::string> Recode(const std::string& codeset, std::string_view text,
                                  NearSigns near) {
  const std::string to = near == NearSigns::Taken ? codeset + "//TRANSLIT" : codeset;
  std::optional<std::string> out = IconvConvert(to, "UTF-8", text);
  if (!out) return std::nullopt;
  if (std::count(out->begin(), out->end(), '?') != std::count(text.begin(), text.end(), '?')) {
    return std::nullopt;
  }
  return out;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The catalogues of the running program: share/locale beside its folder, as installed
// (/usr/bin/vemor: /usr/share/locale), or in its folder, as the build puts them
// (build/ci/vemor: build/ci/share/locale); else where the build meant them to be installed.
std::string CatalogueFolder() {
  std::array<char, 4096> exe{};
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n > 0) {
    const std::string path(exe.data(), static_cast<std::size_t>(n));
    const std::string folder = path.substr(0, path.rfind('/'));
    for (const std::string& candidate : {folder + "/../share/locale", folder + "/share/locale"}) {
      if (IsFolder(candidate)) return candidate;
    }
  }
  return VEMOR_LOCALE_DIR;
}

}  // namespace

void UseUsersLanguage() {
  // Not LC_ALL: numbers (12.5 MB) and the order of names are the same in every locale.
  (void)std::setlocale(LC_CTYPE, "");
  (void)std::setlocale(LC_MESSAGES, "");
  const std::string folder = CatalogueFolder();
  (void)bindtextdomain(kTextDomain, folder.c_str());
  (void)bind_textdomain_codeset(kTextDomain, "UTF-8");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || IsUtf8(codeset)) return;
  TheShown().codeset = codeset;
  // A code without the language's letters (Russian under the C locale's ASCII) would show
  // question marks, or the letters spelt in Latin ones: then every message is English, the
  // system's own (strerror) too.
  const char* summary = dgettext(kTextDomain, kProgramSummary);
  if (summary != kProgramSummary && !Recode(codeset, summary, NearSigns::Refused)) {
    (void)std::setlocale(LC_MESSAGES, "C");
  }
}

const char* Tr(const char* english) {
  const char* text = dgettext(kTextDomain, english);
  Shown& shown = TheShown();
  if (text == english || shown.codeset.empty()) return text;
  const std::scoped_lock lock(shown.mutex);
  auto [it, added] = shown.recoded.try_emplace(english);
  if (added) it->second = Recode(shown.codeset, text, NearSigns::Taken);
  return it->second ? it->second->c_str() : english;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> byNumber(values);
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '{' && at + 1 < pattern.size() && pattern[at + 1] == '{') {
      out += '{';
      at += 2;
      continue;
    }
    if (c == '{') {
      std::size_t end = at + 1;
      std::size_t number = 0;
      while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9' && end - at < 4) {
        number = number * 10 + static_cast<std::size_t>(pattern[end] - '0');
        ++end;
      }
      if (end > at + 1 && end < pattern.size() && pattern[end] == '}' && number >= 1 &&
          number <= byNumber.size()) {
        out += byNumber[number - 1];
        at = end + 1;
        continue;
      }
    }
    out += c;
    ++at;
  }
  return out;
}

}  // namespace vemor::cli
