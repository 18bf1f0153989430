/*
 * Runs worker threads beside one process-wide helper pointer guarded by gHelperLock. Helper()
 * creates that helper, and teardown of the application object frees it. Each thread object owns an
 * eventfd for stop wake-ups, a std::thread running Run(), and an FFinished flag. FFinished is
 * guarded by FStateLock, and WaitFor() sleeps on its condition variable.
 */
#include "engine/guisynchronizablethread.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "base/exception.h"
#include "logging/logger.h"
#include "logging/uncaught.h"

namespace {
std::mutex gHelperLock;
TThreadGUISyncHelper* gHelper = nullptr;

// Holds the lock so clearing cannot race freeHelper; once the helper is freed, nothing is cleared.
void clearFor(const void* thread) {
  std::lock_guard<std::mutex> g(gHelperLock);
  if (gHelper != nullptr) gHelper->ClearMessages(thread);
}

void freeHelper() {
  std::lock_guard<std::mutex> g(gHelperLock);
  delete gHelper;
  gHelper = nullptr;
}
}  // namespace

TThreadGUISyncHelper* TGUISynchronizableThread::Helper() {
  std::lock_guard<std::mutex> g(gHelperLock);
  if (gHelper == nullptr) {
    gHelper = new TThreadGUISyncHelper();  // raises off the main thread
    // Registered once, since only the first call creates the helper.
    qAddPostRoutine(freeHelper);
  }
  return gHelper;
}

TGUISynchronizableThread::TGUISynchronizableThread() {
  // Terminate() adds 1 to this counter, making it readable for a body blocked in poll().
  FTerminateFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FTerminateFd < 0) throw TException(QStringLiteral("Cannot create a wake-up descriptor for a thread"));
}

TGUISynchronizableThread::~TGUISynchronizableThread() {
  clearFor(this);
  if (FThread.joinable()) {
    // The derived part is gone already; a derived class must have ended its thread before this.
    FTerminated = true;
    FThread.join();
  }
  if (FTerminateFd >= 0) ::close(FTerminateFd);
}

void TGUISynchronizableThread::Start() {
  Helper();  // make sure the helper exists before any worker needs it
  // The lambda captures this, so the object must outlive the thread; the destructor joins it.
  FThread = std::thread([this] { threadEntry("a command's runner thread", [this] { Run(); }); });
}

void TGUISynchronizableThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    // Caught so FFinished is still set and waiters wake even when Execute() throws.
    logError(QStringLiteral("Unhandled error in thread"), &e);
  }
  {
    // Set under the lock, so a WaitFor() checking its predicate cannot miss the notification.
    std::lock_guard<std::mutex> g(FStateLock);
    FFinished = true;
  }
  FStateChanged.notify_all();
}

void TGUISynchronizableThread::Terminate() {
  FTerminated = true;
  const std::uint64_t one = 1;
  while (::write(FTerminateFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  TerminatedSet();
}

void TGUISynchronizableThread::TerminatedSet() { clearFor(this); }

bool TGUISynchronizableThread::WaitFor(int timeoutMs) {
  std::unique_lock<std::mutex> g(FStateLock);
  // Neither started nor finished counts as done; after Join() FFinished is already true.
  if (!FThread.joinable() && !FFinished) return true;  // never started
  if (timeoutMs < 0) {
    FStateChanged.wait(g, [this] { return FFinished; });
    return true;
  }
  // With a predicate, wait_for returns false only when Execute() is still running after timeoutMs.
  return FStateChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return FFinished; });
}

bool TGUISynchronizableThread::Finished() const {
  std::lock_guard<std::mutex> g(FStateLock);
  return FFinished;
}

void TGUISynchronizableThread::SyncMethod(const TThreadMethod& method) {
  Helper()->Synchronize(this, method, true);
}

void TGUISynchronizableThread::Join() {
  // Joining from the thread itself would throw std::system_error, so that case is skipped.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}
