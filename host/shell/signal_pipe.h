#pragma once
// SIGTERM, SIGHUP and SIGINT turned into a Qt signal on the GUI thread: the handler
// only writes a byte into a pipe that a socket notifier reads, the one safe way out of
// a signal handler.

#include <QObject>

#include <csignal>
#include <vector>

class QSocketNotifier;

namespace kn::host {

class SignalPipe : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; one instance at a time. Throws std::system_error when the
  // pipe cannot be made. The previous handlers come back on destruction.
  explicit SignalPipe(QObject* parent = nullptr);
  ~SignalPipe() override;

 Q_SIGNALS:
  // One of the signals arrived; emitted once per delivery.
  void exitRequested(int signalNumber);

 private:
  void drain();

  int readFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace kn::host
