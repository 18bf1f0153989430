// The lock that serialises the operations that change the service (install, uninstall, start,
// stop, restart, pause, continue, account), so two of them at once never both start a service or
// take away each other's process record. It is a lock file in the service's root-owned run-time
// folder ("/run/tolvane/TolvaneService.lock", mode 0600), opened without following a link and
// checked to be a regular file of this account; the lock is held for the life of the object.
//
// A status query takes no lock. An account that cannot write the run-time folder (a user driving
// systemd, which serialises its own jobs) goes on without the lock; the built-in back end needs
// root there anyway.
#pragma once

#include <QString>

#include "base/unixfd.h"

class TServiceControlLock final {
 public:
  static constexpr int kWaitMs = 120000;

  // Takes the lock, waiting at most waitMs for another operation to end; throws TException when
  // the time runs out or the lock file is not what it must be.
  explicit TServiceControlLock(int waitMs = kWaitMs);
  TServiceControlLock(const TServiceControlLock&) = delete;
  TServiceControlLock& operator=(const TServiceControlLock&) = delete;

  // False when this account went on without the lock (see above).
  bool held() const { return FFd.get() >= 0; }

 private:
  TFd FFd;
};
