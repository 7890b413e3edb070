/*
 * Runs a pass on its own thread and turns the window operations it asks for into calls queued to
 * the runner. When the pass returns, the thread queues Ended behind them; Ended joins the thread,
 * runs the pass's end and emits Finished. Only the runner's methods change running_, not the pass
 * thread.
 */
#include "pass_runner.h"

#include <QMetaObject>
#include <string>
#include <utility>

namespace vemor {

// Every operation becomes a queued call on the GUI thread; the pass never waits for the
// window. The dialogs are never asked for from a pass.
class PassRunner::QueuedPort final : public WindowPort {
 public:
  QueuedPort(PassRunner& runner, WindowPort& window) : runner_(runner), window_(window) {}

  void ClearList(ListId list) override {
    Post([&w = window_, list] { w.ClearList(list); });
  }
  void AddLine(ListId list, std::string_view line) override {
    // The characters are copied, since the caller's view may no longer be valid when the call
    // runs.
    Post([&w = window_, list, text = std::string(line)] { w.AddLine(list, text); });
  }
  void ShowText(ListId list, std::shared_ptr<const TextFile> text) override {
    Post([&w = window_, list, text = std::move(text)] { w.ShowText(list, text); });
  }
  void TextReady(ListId list, std::size_t lines) override {
    Post([&w = window_, list, lines] { w.TextReady(list, lines); });
  }
  void SetProgressPosition(int position) override {
    Post([&w = window_, position] { w.SetProgressPosition(position); });
  }
  void SetProgressMax(int maximum) override {
    Post([&w = window_, maximum] { w.SetProgressMax(maximum); });
  }
  void StepProgress() override {
    Post([&w = window_] { w.StepProgress(); });
  }
  bool RunOpenDialog(std::string&) override { return false; }
  bool RunSaveDialog(std::string&) override { return false; }

 private:
  template <typename F>
  void Post(F&& call) {
    // With the runner as context, Qt drops calls still queued when the runner is destroyed.
    QMetaObject::invokeMethod(&runner_, std::forward<F>(call), Qt::QueuedConnection);
  }

  PassRunner& runner_;
  WindowPort& window_;
};

PassRunner::PassRunner(WindowPort& window, QObject* parent)
    : QObject(parent), window_(window), port_(std::make_unique<QueuedPort>(*this, window)) {}

PassRunner::~PassRunner() { StopAndWait(); }

void PassRunner::Start(Pass pass) {
  // A pass given while another runs is dropped, not queued.
  if (running_) return;
  running_ = true;
  thread_ = std::jthread([this, pass = std::move(pass)](const std::stop_token& stop) {
    PassEnd end = pass(*port_, stop);
    // Queued after everything the pass asked of the window.
    QMetaObject::invokeMethod(
        this, [this, end = std::move(end)] { Ended(end); }, Qt::QueuedConnection);
  });
}

void PassRunner::Stop() {
  if (running_) thread_.request_stop();
}

void PassRunner::StopAndWait() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  running_ = false;
}

void PassRunner::Ended(const PassEnd& end) {
  // Posting this call is the thread's last act, so the join has next to nothing to wait for.
  if (thread_.joinable()) thread_.join();
  if (!running_) return;
  // Cleared before the end runs, so that the end may start the next pass.
  running_ = false;
  if (end) end();
  emit Finished();
}

}  // namespace vemor
