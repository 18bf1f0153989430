/*
 * Holds one line queue per connection behind a single mutex, which the engine's pushes and the
 * channel's takes share. push() makes the wire form once and appends the same bytes to each queue
 * that wants the line. It writes the eventfd only when no wake-up is pending, and woken() reads
 * the eventfd and clears that flag. take() returns the missed-lines marker before any queued line.
 */
#include "service/servicelogqueues.h"

#include <sys/eventfd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/exception.h"

// Non-blocking, so a woken() that finds nothing to read returns instead of waiting.
TServiceLogQueues::TServiceLogQueues() : FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FWakeFd.get() < 0)
    throw TException(QStringLiteral("Cannot create the log channel's wake-up: ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
}

void TServiceLogQueues::setMaxLines(int maxLines) {
  QMutexLocker lock(&FLock);
  FMaxLines = maxLines;
}

int TServiceLogQueues::maxLines() const {
  QMutexLocker lock(&FLock);
  return FMaxLines;
}

int TServiceLogQueues::push(const QString& stampedLine, quint64 number) {
  QMutexLocker lock(&FLock);
  const int count = int(FQueues.size());
  if (count == 0) return 0;
  QByteArray wire;
  bool queued = false;
  for (const std::shared_ptr<TQueue>& q : FQueues) {
    // A line numbered at or below after is already in that connection's CurrentLog.
    if (number <= q->after) continue;
    // All waiting lines are dropped, not just the oldest. Example: with 10,000 lines waiting, the
    // next push counts 10,000 missed and leaves only the new line.
    if (q->lines.size() >= size_t(FMaxLines)) {
      // Too far behind: what waits is let go, and the client goes on from this line.
      q->missed += q->lines.size();
      q->lines.clear();
    }
    // Converted once, and only when some queue takes the line.
    if (wire.isNull()) wire = serviceLogWireText(stampedLine);
    q->lines.push_back(wire);
    queued = true;
  }
  const bool wake = queued && !FWakePending;
  if (wake) FWakePending = true;
  // The eventfd is written after unlocking, so the lock covers only the queue changes.
  lock.unlock();
  if (wake) ::eventfd_write(FWakeFd.get(), 1);
  return count;
}

std::shared_ptr<TServiceLogQueues::TQueue> TServiceLogQueues::add(quint64 after) {
  auto q = std::make_shared<TQueue>();
  q->after = after;
  QMutexLocker lock(&FLock);
  FQueues.push_back(q);
  return q;
}

void TServiceLogQueues::remove(const std::shared_ptr<TQueue>& queue) {
  QMutexLocker lock(&FLock);
  FQueues.erase(std::remove(FQueues.begin(), FQueues.end(), queue), FQueues.end());
}

bool TServiceLogQueues::take(TQueue& queue, QByteArray* line, quint64* missed) {
  QMutexLocker lock(&FLock);
  if (missed) *missed = 0;
  if (queue.missed > 0) {
    if (missed) *missed = queue.missed;
    *line = "*** " + QByteArray::number(queue.missed) + " lines missed ***";
    queue.missed = 0;
    return true;
  }
  if (queue.lines.empty()) return false;
  *line = std::move(queue.lines.front());
  queue.lines.pop_front();
  return true;
}

void TServiceLogQueues::woken() {
  eventfd_t value;
  ::eventfd_read(FWakeFd.get(), &value);
  QMutexLocker lock(&FLock);
  FWakePending = false;
}

int TServiceLogQueues::count() const {
  QMutexLocker lock(&FLock);
  return int(FQueues.size());
}
