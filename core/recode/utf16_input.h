// A UTF-16 source read as UTF-8, so that the rest of a recoding sees one Unicode form. A
// byte order mark at the start chooses the order (else the one named) and is dropped. A
// lone surrogate, or an odd byte at the end, becomes a byte that is never valid UTF-8
// (kLoneSurrogate, kOddByte), which the recoding replaces like any other invalid byte, and
// which tells a report what the source had there.
#pragma once

#include <memory>

#include "core/files/file_io.h"

namespace vemor {

class Utf16Input : public InputFile {
 public:
  static constexpr char kLoneSurrogate = '\xFF';
  static constexpr char kOddByte = '\xFE';

  Utf16Input(InputFile& in, bool bigEndian);

  // The UTF-8 size is not known ahead; the source's own end is checked here.
  std::int64_t Size() const override { return 0; }
  FileId Id() const override;
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override;

  // Bytes read from the UTF-16 source so far.
  std::optional<std::uint64_t> SourceBytes() const override { return sourceBytes_; }

 private:
  bool Refill(std::error_code& ec);
  void Put(char32_t c);

  static constexpr std::size_t kRawSize = std::size_t{64} * 1024;
  InputFile& in_;
  bool bigEndian_;
  bool started_ = false;  // the byte order mark was looked for
  bool ended_ = false;
  std::unique_ptr<unsigned char[]> raw_;
  std::size_t rawLength_ = 0;  // bytes in raw_, the first of them an odd one left over
  std::unique_ptr<char[]> utf8_;
  std::size_t utf8Begin_ = 0;
  std::size_t utf8End_ = 0;
  char32_t highSurrogate_ = 0;  // the first half of a pair, waiting for its second
  std::uint64_t sourceBytes_ = 0;
};

}  // namespace vemor
