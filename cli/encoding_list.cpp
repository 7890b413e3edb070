#include "encoding_list.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <optional>

#include "translation.h"

namespace vemor::cli {
namespace {

std::string Upper(std::string_view s) {
  std::string upper(s);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

// One conversion by iconv, or nullopt where iconv knows neither name or refuses the bytes.
std::optional<std::string> Convert(const std::string& to, const std::string& from,
                                   const std::string& bytes) {
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT: iconv's failure value
  std::string out(bytes.size() * 4 + 16, '\0');
  std::string input = bytes;  // iconv's input is not const
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* at = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = ::iconv(cd, &in, &inLeft, &at, &outLeft);
  const bool flushed = ::iconv(cd, nullptr, nullptr, &at, &outLeft) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0 || !flushed) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Whether iconv reads candidate as it reads the reference name: every byte alike for a
// one-byte code, a text of letters and signs alike for the others.
bool ReadAlike(const std::string& reference, const std::string& candidate, EncodingForm form) {
  if (form == EncodingForm::OneByte) {
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      if (Convert("UTF-8", reference, byte) != Convert("UTF-8", candidate, byte)) return false;
    }
    return true;
  }
  const std::optional<std::string> text =
      Convert(reference, "UTF-8", "Съешь же ещё этих мягких французских булок, № 5 — «Ёж»");
  return text && Convert("UTF-8", reference, *text) == Convert("UTF-8", candidate, *text);
}

}  // namespace

std::vector<std::string> IconvNamesOf(const EncodingInfo& info) {
  std::vector<std::string> names;
  if (info.iconvName.empty()) return names;
  const std::string reference(info.iconvName);
  iconv_t cd = ::iconv_open("UTF-8", reference.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return names;  // NOLINT: this iconv lacks it
  ::iconv_close(cd);
  names.push_back(reference);
  std::vector<std::string_view> candidates = {info.name};
  candidates.insert(candidates.end(), info.aliases.begin(), info.aliases.end());
  for (const std::string_view candidate : candidates) {
    const std::string name = Upper(candidate);
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (ReadAlike(reference, name, info.form)) names.push_back(name);
  }
  return names;
}

namespace {

// Columns a text takes on a terminal: its UTF-8 characters.
std::size_t Columns(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string EncodingList() {
  std::size_t width = 0;
  for (const EncodingInfo& info : Encodings()) width = std::max(width, info.name.size());
  const std::string readWrite = Tr("read, write");
  const std::string readOnly = Tr("read");
  const std::size_t uses = std::max(Columns(readWrite), Columns(readOnly)) + 2;
  std::string list;
  for (const EncodingInfo& info : Encodings()) {
    std::string line(info.name);
    line.resize(width + 2, ' ');
    const std::string& use = info.target ? readWrite : readOnly;
    line += use + std::string(uses - Columns(use), ' ');
    const std::vector<std::string> names = IconvNamesOf(info);
    if (names.empty()) line += Tr("(iconv lacks it)");
    for (std::size_t i = 0; i < names.size(); ++i) line += (i > 0 ? ", " : "") + names[i];
    list += line + "\n";
  }
  return list;
}

}  // namespace vemor::cli
