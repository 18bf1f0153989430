#include "service/servicelogqueues.h"

#include <algorithm>

void TServiceLogQueues::setWake(std::function<void()> wake) {
  QMutexLocker lock(&FLock);
  FWake = std::move(wake);
  FWakePending = false;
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
  if (FQueues.empty()) return 0;
  QByteArray wire;
  bool queued = false;
  for (const std::shared_ptr<TQueue>& q : FQueues) {
    if (number <= q->after || q->overflowed) continue;
    if (q->lines.size() >= size_t(FMaxLines)) {
      q->overflowed = true;
      q->lines.clear();
    } else {
      if (wire.isNull()) wire = serviceLogWireText(stampedLine);
      q->lines.push_back(wire);
    }
    queued = true;
  }
  if (queued && !FWakePending && FWake) {
    FWakePending = true;
    FWake();
  }
  return int(FQueues.size());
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

TServiceLogQueues::TTake TServiceLogQueues::take(TQueue& queue, QByteArray* line) {
  QMutexLocker lock(&FLock);
  if (queue.overflowed) return TTake::tkOverflowed;
  if (queue.lines.empty()) return TTake::tkNothing;
  *line = std::move(queue.lines.front());
  queue.lines.pop_front();
  return TTake::tkLine;
}

bool TServiceLogQueues::overflowed(const TQueue& queue) const {
  QMutexLocker lock(&FLock);
  return queue.overflowed;
}

void TServiceLogQueues::woken() {
  QMutexLocker lock(&FLock);
  FWakePending = false;
}

int TServiceLogQueues::count() const {
  QMutexLocker lock(&FLock);
  return int(FQueues.size());
}
