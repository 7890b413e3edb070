// Writes a Russian text in UTF-8 over and over up to a size, as it is or broken by one wrong
// reading and saved in UTF-8: its characters written in one code and the bytes read as
// another, through the repair's own tables (a byte that a code leaves undefined read as the
// C1 control of the same value, as browsers read it; a character the first code lacks
// written as '?'). The same input and size always give the same bytes.
//
//   make_broken FORM SIZE[k|M|G] IN OUT      FORM: clean, or WRITTEN-as-READ, the codes as
//                                            the repair names them (utf8-as-1251, 1251-as-koi8)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/encoding/utf8.h"
#include "core/repair/codes.h"

namespace {

using vemor::repair::Code;

std::optional<Code> CodeNamed(std::string_view name) {
  for (int code = 0; code < vemor::repair::kCodeCount; ++code) {
    if (vemor::repair::CodeName(static_cast<Code>(code)) == name) return static_cast<Code>(code);
  }
  return std::nullopt;
}

std::uint64_t ParseSize(const std::string& text) {
  char* end = nullptr;
  std::uint64_t n = std::strtoull(text.c_str(), &end, 10);
  switch (*end) {
    case 'k':
      n <<= 10;
      break;
    case 'M':
      n <<= 20;
      break;
    case 'G':
      n <<= 30;
      break;
    default:
      break;
  }
  return n;
}

// The text broken once: written in `written`, read as `read`, in UTF-8.
std::string Broken(std::string_view utf8, Code written, Code read) {
  std::string bytes;
  if (written == vemor::repair::kUtf8) {
    bytes = utf8;
  } else {
    const vemor::repair::CodeWriters& writers = vemor::repair::CodeWriters::Get();
    for (std::size_t pos = 0; pos < utf8.size();) {
      const char32_t c = vemor::DecodeUtf8(utf8, pos);
      const bool has = c < 0x80 || (writers.CodesOf(c) & vemor::repair::CodeBit(written)) != 0;
      bytes.push_back(has ? static_cast<char>(c < 0x80 ? c : writers.ByteOf(written, c)) : '?');
    }
  }
  const vemor::CharTable& reading = vemor::repair::ReadingOf(read);
  std::string out;
  char buffer[4];
  for (const char b : bytes) {
    char32_t c = reading[static_cast<unsigned char>(b)];
    if (c == vemor::kNoChar) c = U'?';
    out.append(buffer, vemor::EncodeUtf8(c, buffer));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_broken FORM SIZE[k|M|G] IN OUT\n";
    return 2;
  }
  const std::string form = argv[1];
  std::ifstream in(argv[3], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in || text.empty()) {
    std::cerr << "make_broken: cannot read " << argv[3] << "\n";
    return 1;
  }
  std::string unit = text;
  if (form != "clean") {
    const std::size_t as = form.find("-as-");
    const std::optional<Code> written =
        as == std::string::npos ? std::nullopt : CodeNamed(form.substr(0, as));
    const std::optional<Code> read =
        as == std::string::npos ? std::nullopt : CodeNamed(form.substr(as + 4));
    if (!written || !read || !vemor::repair::IsOneByteCode(*read) || *written == *read) {
      std::cerr << "make_broken: no such damage: " << form << "\n";
      return 2;
    }
    unit = Broken(text, *written, *read);
  }
  std::ofstream out(argv[4], std::ios::binary);
  const std::uint64_t size = ParseSize(argv[2]);
  for (std::uint64_t written = 0; written < size; written += unit.size()) out << unit;
  return out.good() ? 0 : 1;
}
