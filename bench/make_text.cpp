// Writes a deterministic Russian plain text of a given size in code page 866 (or 1251):
// paragraphs of Cyrillic words with some Latin words, numbers and punctuation, a tab at the
// start of some paragraphs, CR LF line ends and blank lines between paragraphs. The same
// size always gives the same bytes.
//
//   make_text SIZE[k|M|G] OUT [866|1251]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Random {
 public:
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 32);
  }
  // 0 .. n-1
  unsigned Below(unsigned n) { return static_cast<unsigned>((std::uint64_t{Next()} * n) >> 32); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Small and capital Cyrillic letter i (а = 0 .. я = 31, 32 for ё) in the chosen encoding.
unsigned char Small(int i, bool cp866) {
  if (i == 32) return cp866 ? 0xF1 : 0xB8;
  if (!cp866) return static_cast<unsigned char>(0xE0 + i);
  return static_cast<unsigned char>(i < 16 ? 0xA0 + i : 0xE0 + i - 16);
}
unsigned char Capital(int i, bool cp866) {
  if (i == 32) return cp866 ? 0xF0 : 0xA8;
  return static_cast<unsigned char>(cp866 ? 0x80 + i : 0xC0 + i);
}

// Letters weighted roughly as in Russian prose: о е а и н т с р в л к м д п у я ы ь г з б ч
// й х ж ш ю ц щ э ф ъ ё.
constexpr int kLetters[] = {14, 5,  0, 8, 13, 18, 17, 16, 2, 11, 10, 12, 4,  15, 19, 31,
                            27, 28, 3, 7, 1,  23, 9,  21, 6, 24, 30, 22, 25, 29, 20, 26,
                            32, 14, 5, 0, 8,  13, 18, 14, 5, 0,  8,  13, 17, 16};

class Writer {
 public:
  Writer(std::FILE* file, std::uint64_t size, bool cp866)
      : file_(file), left_(size), cp866_(cp866) {}

  void Run() {
    while (left_ > 0) Paragraph();
    Flush();
  }

 private:
  void Put(unsigned char c) {
    if (left_ == 0) return;
    buffer_.push_back(static_cast<char>(c));
    --left_;
    ++column_;
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Put(const char* s) {
    while (*s != '\0') Put(static_cast<unsigned char>(*s++));
  }
  void LineEnd() {
    Put('\r');
    Put('\n');
    column_ = 0;
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }

  void Word(bool capital) {
    unsigned kind = random_.Below(100);
    if (kind < 6) {
      for (unsigned n = 1 + random_.Below(4); n > 0; --n) Put('0' + random_.Below(10));
    } else if (kind < 14) {
      Put((capital ? 'A' : 'a') + random_.Below(26));
      for (unsigned n = 1 + random_.Below(8); n > 0; --n) Put('a' + random_.Below(26));
    } else {
      constexpr unsigned count = sizeof kLetters / sizeof kLetters[0];
      Put(capital ? Capital(kLetters[random_.Below(count)], cp866_)
                  : Small(kLetters[random_.Below(count)], cp866_));
      for (unsigned n = random_.Below(9); n > 0; --n) {
        Put(Small(kLetters[random_.Below(count)], cp866_));
      }
    }
  }

  void Paragraph() {
    if (random_.Below(3) == 0) Put('\t');
    bool sentenceStart = true;
    unsigned width = 60 + random_.Below(16);
    for (unsigned words = 20 + random_.Below(120); words > 0 && left_ > 0; --words) {
      Word(sentenceStart);
      sentenceStart = false;
      unsigned p = random_.Below(100);
      if (p < 8) {
        Put(",");
      } else if (p < 14) {
        Put(".");
        sentenceStart = true;
      } else if (p < 15) {
        Put("!");
        sentenceStart = true;
      } else if (p < 16) {
        Put("?");
        sentenceStart = true;
      } else if (p < 17) {
        Put(":");
      } else if (p < 18) {
        Put(" -");
      }
      if (column_ >= width) {
        LineEnd();
      } else {
        Put(' ');
      }
    }
    Put(".");
    LineEnd();
    if (random_.Below(4) != 0) LineEnd();  // a blank line between most paragraphs
  }

  std::FILE* file_;
  std::uint64_t left_;
  bool cp866_;
  Random random_;
  std::string buffer_;
  unsigned column_ = 0;
};

std::uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  std::uint64_t n = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'k':
    case 'K':
      return n << 10;
    case 'M':
      return n << 20;
    case 'G':
      return n << 30;
    default:
      return n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_text SIZE[k|M|G] OUT [866|1251]\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool cp866 = argc < 4 || std::string(argv[3]) != "1251";
  Writer(file, ParseSize(argv[1]), cp866).Run();
  if (std::fclose(file) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
