// The service's state for the desktop (the numbers of the service control: 0 not installed, 1
// stopped, 4 running, 7 paused, ...), read through the service-manager layer on a thread of its
// own: under systemd a read runs systemctl, and the window polls the state while it is shown, so
// a slow or hanging service manager never stops the window from painting.
//
// request() starts a read unless one is under way; stateRead() brings the answer to the main
// thread. readNow() reads on the calling thread, for the moments right after a command changed
// the service, when the answer is needed before the next step; a read under way then is older
// than that answer and is dropped when it arrives.
#pragma once

#include <QObject>
#include <memory>

class QThread;
class TServiceManager;

class TServiceStatusReader final : public QObject {
  Q_OBJECT
 public:
  explicit TServiceStatusReader(QObject* parent = nullptr);
  // Waits for a read under way.
  ~TServiceStatusReader() override;

  // The last state read (0 before the first).
  int state() const { return FState; }
  bool hasRead() const { return FHasRead; }
  void request();
  int readNow();

 signals:
  // A read has ended (also when the state did not change).
  void stateRead(int state);

 private:
  void store(int state, unsigned generation);

  std::unique_ptr<QThread> FThread;
  QObject* FWorker = nullptr;                 // lives on FThread, owns that thread's manager
  std::unique_ptr<TServiceManager> FManager;  // readNow's, on the main thread
  int FState = 0;
  bool FHasRead = false;
  bool FReading = false;
  unsigned FGeneration = 0;  // counts readNow() calls: an answer from before the last one is stale
};
