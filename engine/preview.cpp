/*
 * Gathers completed lines in one buffer and hands them to the window in batches, keeping the line
 * in hand back until it is complete.
 */
#include "preview.h"

namespace vemor {
namespace {
// Completed lines are handed to the window once they hold this many bytes.
constexpr std::size_t kBatchBytes = 1 << 20;
}  // namespace

PreviewBuilder::PreviewBuilder(WindowPort& window, ListId list) : window_(window), list_(list) {
  AppState.BreakPending = false;
  AppState.PreviewLine.clear();
  text_.reserve(kBatchBytes + 4096);
}

void PreviewBuilder::EndLine() {
  AppState.BreakPending = false;
  ends_.push_back(text_.size());
  if (text_.size() >= kBatchBytes) Flush();
}

void PreviewBuilder::Flush() {
  if (ends_.empty()) return;
  std::size_t done = ends_.back();
  window_.AddLines(list_, std::string_view(text_).substr(0, done), ends_);
  ends_.clear();
  text_.erase(0, done);
}

void PreviewBuilder::Finish() {
  // Text past the last recorded end is the line in hand: with text_ "abcd" and ends_ holding 2, it
  // is "cd", and 4 is added as its end.
  std::size_t lineStart = ends_.empty() ? 0 : ends_.back();
  AppState.PreviewLine.assign(text_, lineStart);
  if (!AppState.PreviewLine.empty()) ends_.push_back(text_.size());
  Flush();
  text_.clear();
}

}  // namespace vemor
