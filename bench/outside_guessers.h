// The outside guessers the benchmarks compare the guess with (enca and uchardet, run as
// commands), and glibc iconv's reading of bytes to judge their answers by.
#pragma once

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>
#include <unistd.h>

namespace bench {

// The bytes read in an encoding by iconv, as UTF-8; nothing when the encoding is unknown to
// iconv or has no character for one of the bytes.
inline std::optional<std::string> Decode(const std::string& code, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", code.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports a failure so
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  std::string out(bytes.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Runs an outside guesser once over all the snippets, each in a file of its own, and
// returns its answer for each (empty: none).
inline std::vector<std::string> Answers(const std::string& command,
                                        const std::vector<std::string>& snippets) {
  std::vector<std::string> answers(snippets.size());
  char dirTemplate[] = "/tmp/detect_accuracy_XXXXXX";
  if (snippets.empty() || mkdtemp(dirTemplate) == nullptr) return answers;
  const std::string dir = dirTemplate;
  std::string names;
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    std::ofstream(dir + "/s" + std::to_string(i), std::ios::binary) << snippets[i];
    names += " s" + std::to_string(i);
  }
  std::string output;
  std::string line = "cd " + dir + " && " + command + names + " 2>/dev/null";
  // NOLINTNEXTLINE(cert-env33-c): the outside guessers are run through the shell on purpose
  if (FILE* pipe = popen(line.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
    pclose(pipe);
  }
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    std::remove((dir + "/s" + std::to_string(i)).c_str());
  }
  rmdir(dir.c_str());
  // One line a file, "sN: NAME"; with a single file, the name alone.
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    if (snippets.size() == 1) {
      answers[0] = text;
      break;
    }
    std::size_t colon = text.find(": ");
    if (text.empty() || text[0] != 's' || colon == std::string::npos) continue;
    std::size_t index = std::strtoul(text.c_str() + 1, nullptr, 10);
    if (index < answers.size()) answers[index] = text.substr(colon + 2);
  }
  for (auto& answer : answers) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
      answer.pop_back();
    }
  }
  return answers;
}

inline bool Installed(const char* tool) {
  std::string line = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;  // NOLINT(cert-env33-c): a fixed command
}

}  // namespace bench
