#include "encoding_list.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <optional>

#include "iconv_text.h"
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

// Whether iconv reads candidate as it reads the reference name: every byte alike for a
// one-byte code, a text of letters and signs alike for the others.
bool ReadAlike(const std::string& reference, const std::string& candidate, EncodingForm form) {
  if (form == EncodingForm::OneByte) {
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      if (IconvConvert("UTF-8", reference, byte) != IconvConvert("UTF-8", candidate, byte))
        return false;
    }
    return true;
  }
  const std::optional<std::string> text =
      IconvConvert(reference, "UTF-8", "Съешь же ещё этих мягких французских булок, № 5 — «Ёж»");
  return text && IconvConvert("UTF-8", reference, *text) == IconvConvert("UTF-8", candidate, *text);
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
