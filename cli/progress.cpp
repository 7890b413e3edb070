#include "progress.h"

#include "core/encoding/utf8.h"
#include "translation.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace vemor::cli {
namespace {

// The first redraw waits a little, so that small files show no bar at all.
constexpr auto kFirstDraw = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(200);

void WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a bar that cannot be shown is no error
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

int TerminalWidth(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return 80;
}

// Columns a name takes: its UTF-8 characters (other bytes count one each).
std::size_t Columns(const std::string& s) { return Utf8Length(s); }

// The name cut to at most `room` columns, keeping its end: "…" and the last characters.
std::string Fit(const std::string& name, std::size_t room) {
  if (Columns(name) <= room) return name;
  if (room == 0) return {};
  std::size_t start = name.size();
  std::size_t kept = 0;
  while (start > 0 && kept + 1 < room) {
    --start;
    while (start > 0 && IsUtf8Continuation(name[start])) --start;
    ++kept;
  }
  return "\xE2\x80\xA6" + name.substr(start);
}

}  // namespace

ProgressBar::ProgressBar(int fd) : fd_(fd), enabled_(::isatty(fd) == 1) {}

void ProgressBar::Start(const std::string& name, std::int64_t size, std::size_t index,
                        std::size_t count) {
  End();
  SetName(name);
  many_ = name.empty() && count > 1;
  manyBytes_ = 0;
  size_ = size;
  index_ = index;
  count_ = count;
  start_ = Clock::now();
  next_ = start_ + kFirstDraw;
}

void ProgressBar::SetName(const std::string& name) {
  name_ = name;
  // Control characters in a name would break the line.
  std::replace_if(
      name_.begin(), name_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
}

void ProgressBar::Add(const std::string& name, std::uint64_t bytes) {
  if (name != name_) SetName(name);
  manyBytes_ += bytes;
  Update(manyBytes_);
}

void ProgressBar::FileDone() {
  ++index_;
  Update(manyBytes_);
}

void ProgressBar::Update(std::uint64_t done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kRedraw;
  Draw(done);
}

void ProgressBar::Draw(std::uint64_t done) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  WriteAll(fd_, "\r" +
                    Line(name_, size_, done, seconds, index_, count_, TerminalWidth(fd_), many_) +
                    "\x1B[K");
  drawn_ = true;
}

void ProgressBar::End() {
  if (!drawn_) return;
  WriteAll(fd_, "\r\x1B[K");
  drawn_ = false;
}

std::string ProgressBar::Line(const std::string& name, std::int64_t size, std::uint64_t done,
                              double seconds, std::size_t index, std::size_t count, int width,
                              bool filesDone) {
  char tail[64];
  const double mb = static_cast<double>(done) / 1e6;
  const double speed = seconds > 0 ? mb / seconds : 0.0;
  std::string bar;
  if (size > 0) {
    const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(size));
    (void)std::snprintf(tail, sizeof tail, " %3d%% %7.1f ", static_cast<int>(part * 100), speed);
    bar = "[" + std::string(20, ' ') + "]";
    std::fill_n(bar.begin() + 1, static_cast<std::size_t>(part * 20), '#');
  } else {
    (void)std::snprintf(tail, sizeof tail, " %9.1f %s %7.1f ", mb, Tr("MB"), speed);
  }
  const std::string speedTail = tail + std::string(Tr("MB/s"));
  const std::string head =
      filesDone   ? Fill(Tr("({1}/{2} done) "), {std::to_string(index), std::to_string(count)})
      : count > 1 ? "(" + std::to_string(index + 1) + "/" + std::to_string(count) + ") "
                  : "";
  // The line stays a column short of the width, so that the terminal does not wrap it.
  const std::size_t usable = static_cast<std::size_t>(std::max(width - 1, 0));
  auto fixed = [&] { return Columns(head) + 1 + bar.size() + Columns(speedTail); };
  if (fixed() + 8 > usable) bar.clear();  // a narrow terminal: the name matters more
  const std::size_t room = usable > fixed() ? usable - fixed() : 0;
  const std::string shown = Fit(name, room);
  return head + shown + std::string(room - std::min(room, Columns(shown)), ' ') + " " + bar +
         speedTail;
}

}  // namespace vemor::cli
