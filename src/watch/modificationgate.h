// The modification-flood gate of one change-notification monitor: the full names that have a
// code-3 event on its way to the engine. The worker asks for a ticket before it posts a code-3
// event and posts nothing when the name already holds one; the event returns its ticket when it
// is destroyed after delivery. Shared between the worker and its events, so it outlives both.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>

class TModificationGate final {
 public:
  // A ticket (never 0) when no code-3 event for the name is waiting, else 0.
  quint64 enter(const QByteArray& name) {
    QMutexLocker lock(&FLock);
    auto it = FWaiting.find(name);
    if (it != FWaiting.end()) return 0;
    const quint64 ticket = ++FSerial;
    FWaiting.insert(name, ticket);
    return ticket;
  }
  // The records of a handled message (each with FileName and GateTicket) return their tickets.
  template <typename Records>
  void releaseAll(const Records& records) {
    QMutexLocker lock(&FLock);
    for (const auto& r : records) {
      if (!r.GateTicket) continue;
      auto it = FWaiting.find(r.FileName);
      if (it != FWaiting.end() && it.value() == r.GateTicket) FWaiting.erase(it);
    }
  }
  // The name was added, removed or renamed: the next modification is news again.
  void forget(const QByteArray& name) {
    QMutexLocker lock(&FLock);
    if (!FWaiting.isEmpty()) FWaiting.remove(name);
  }
  // Tests hold this to keep the worker from reading on.
  QMutex& mutexForTesting() { return FLock; }
  qsizetype waitingCount() {
    QMutexLocker lock(&FLock);
    return FWaiting.size();
  }

 private:
  QMutex FLock;
  QHash<QByteArray, quint64> FWaiting;
  quint64 FSerial = 0;
};
