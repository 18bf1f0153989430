#include "app/outputwriter.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <utility>

#include "base/exception.h"
#include "base/unixfd.h"
#include "logging/logger.h"

namespace {

void interruptWrite(int) {}

// Installed once, without SA_RESTART, so that the signal ends a blocked write with EINTR.
void installInterrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = interruptWrite;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGURG, &sa, nullptr);
  });
}

}  // namespace

TOutputWriter::TOutputWriter(int fd, int errorFd, std::function<void(int error)> failed, qsizetype capacity)
    : FFd(fd), FErrorFd(errorFd), FFailed(std::move(failed)), FCapacity(capacity) {
  installInterrupt();
  FThread = std::thread([this] { run(); });
}

TOutputWriter::~TOutputWriter() { finish(std::chrono::milliseconds(0)); }

void TOutputWriter::write(QByteArray lines, qsizetype lineCount, bool newline) {
  const qsizetype size = lines.size() + (newline ? 1 : 0);
  {
    std::lock_guard lock(FLock);
    if (FFailedOnce || FFinished) return;
    if (FBytes > 0 && size > FCapacity - FBytes) {
      FDropped += quint64(lineCount);
      FDroppedTotal += quint64(lineCount);
      return;
    }
    FBytes += size;
    FQueue.push_back({std::move(lines), lineCount, newline, std::exchange(FDropped, 0)});
  }
  FWake.notify_one();
}

bool TOutputWriter::writeAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR && !FStop.load()) continue;
      return false;
    }
    data += n;
    size -= n;
    // A reader that takes a little now and then does not hold the end up either.
    if (size > 0 && FStop.load()) {
      errno = EINTR;
      return false;
    }
  }
  return true;
}

void TOutputWriter::sayDropped(quint64 lines, bool onWriter) {
  const QString text = QStringLiteral("Standard output was not read: %1 lines were dropped").arg(lines);
  const QByteArray line = text.toUtf8() + '\n';
  // On the writer thread the end interrupts this write too, should standard error stall as well.
  if (onWriter)
    writeAll(FErrorFd, line.constData(), line.size());
  else
    ::writeAll(FErrorFd, line);
  logWarning(text);
}

void TOutputWriter::run() {
  // The stop signal must reach this thread whatever mask it was started with.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGURG);
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  try {
    for (;;) {
      TItem item;
      {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return FStop.load() || (!FQueue.empty() && !FFailedOnce); });
        if (FStop.load()) break;
        item = std::move(FQueue.front());
        FQueue.pop_front();
        FLinesBusy = item.Lines;
      }
      // Everything before this item has been taken: the output works again.
      if (item.DroppedBefore > 0) sayDropped(item.DroppedBefore, true);
      const bool written =
          writeAll(FFd, item.Data.constData(), item.Data.size()) && (!item.Newline || writeAll(FFd, "\n", 1));
      const int error = errno;
      {
        std::lock_guard lock(FLock);
        if (!written && FStop.load()) break;  // interrupted at the end: finish() counts the item
        FLinesBusy = 0;
        FBytes -= item.Data.size() + (item.Newline ? 1 : 0);
        if (!written) {
          FFailedOnce = true;
          FQueue.clear();
          FBytes = 0;
        }
      }
      FChanged.notify_all();
      if (!written) FFailed(error);
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("Writing standard output"), &e);
  } catch (...) {
    logError(QStringLiteral("Writing standard output: an unknown exception"));
  }
  {
    std::lock_guard lock(FLock);
    FExited = true;
  }
  FChanged.notify_all();
}

void TOutputWriter::finish(std::chrono::milliseconds drainTime) {
  {
    std::unique_lock lock(FLock);
    if (FFinished) return;
    FFinished = true;
    FChanged.wait_for(lock, drainTime,
                      [this] { return FFailedOnce || FExited || (FQueue.empty() && FLinesBusy == 0); });
    FStop = true;
  }
  FWake.notify_one();
  {
    // A write the reader does not take ends by the signal. It is sent again until the thread
    // has ended: one that comes just before the write begins is not seen by it.
    std::unique_lock lock(FLock);
    while (!FExited) {
      ::pthread_kill(FThread.native_handle(), SIGURG);
      FChanged.wait_for(lock, std::chrono::milliseconds(20), [this] { return FExited; });
    }
  }
  FThread.join();
  quint64 lost = 0;
  if (!FFailedOnce) {
    lost += quint64(FLinesBusy);
    for (const TItem& item : FQueue) lost += quint64(item.Lines);
    FDroppedTotal += lost;
  }
  lost += FDropped;
  FQueue.clear();
  if (lost > 0) sayDropped(lost, false);
}
