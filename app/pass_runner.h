// Runs the passes off the GUI thread, one at a time, so that the window keeps painting
// and answering while a pass works and the pass can be stopped. The pass reaches the
// window through a port that hands every operation, in order, to the GUI thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "controller/controller.h"
#include "controller/window_port.h"

namespace vemor {

class PassRunner : public QObject {
  Q_OBJECT

 public:
  // window is the GUI thread's own port; it must outlive the runner.
  explicit PassRunner(WindowPort& window, QObject* parent = nullptr);
  ~PassRunner() override;  // stops a running pass and waits for it
  PassRunner(const PassRunner&) = delete;
  PassRunner& operator=(const PassRunner&) = delete;

  // Starts pass on the pass thread. Once it has ended and every window operation it asked
  // for has been carried out, its end runs on the GUI thread and Finished follows.
  void Start(Pass pass);
  bool Running() const { return running_; }
  // Asks a running pass to stop at its next block.
  void Stop();
  // Stops a running pass and waits for its thread to end; what it still had to show is
  // dropped.
  void StopAndWait();

 signals:
  void Finished();

 private:
  class QueuedPort;
  void Ended(const PassEnd& end);

  WindowPort& window_;
  std::unique_ptr<QueuedPort> port_;
  std::jthread thread_;
  bool running_ = false;
};

}  // namespace vemor
