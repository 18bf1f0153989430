/*
 * Queues calls from worker threads in a map keyed by a rising id, and posts one event per call to
 * the helper, whose event() runs the call on the main thread and then erases its entry. A waiting
 * caller holds a shared TWait, which event(), ClearMessages or the destructor releases. Every
 * access to the map happens under the mutex cs, while the call itself runs outside it. An entry
 * marked Running is left to event() to release, since its call is already under way.
 */
#include "engine/threadguisynchelper.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>

#include "base/exception.h"
#include "logging/logger.h"

namespace {
// Carries only the id: the call stays in the map, so ClearMessages can drop it before this event
// arrives.
class TSyncEvent final : public QEvent {
 public:
  explicit TSyncEvent(std::uint64_t id) : QEvent(kSyncMessage), Id(id) {}
  std::uint64_t Id;
};
}  // namespace

struct TThreadGUISyncHelper::TWait {
  std::mutex Lock;
  std::condition_variable Done;
  bool Released = false;
  void release() {
    {
      std::lock_guard<std::mutex> g(Lock);
      Released = true;
    }
    Done.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> g(Lock);
    // The predicate covers spurious wakeups and a release that happened before the wait began;
    // Released is set under the lock, so it cannot be missed.
    Done.wait(g, [this] { return Released; });
  }
};

QString syncTypeName(TSyncType type) {
  switch (type) {
    case stMethod:
      return QStringLiteral("stMethod");
    case stNotifyEvent:
      return QStringLiteral("stNotifyEvent");
    case stEventString:
      return QStringLiteral("stEventString");
    case stProcString:
      return QStringLiteral("stProcString");
  }
  // Reached only for a value outside the four enumerators, which is then shown by its number.
  return QString::number(int(type));
}

TSyncData::TSyncData(TSyncType syncType, TMethod method, void* sender, QString paramString)
    : SyncType(syncType), Method(std::move(method)), Sender(sender), ParamString(std::move(paramString)) {}

TSyncData::TSyncData(TSyncType syncType, TProcString proc, QString paramString)
    : SyncType(syncType), Proc(std::move(proc)), ParamString(std::move(paramString)) {}

TSyncData::TSyncData(TSyncType syncType, TMethod method, TProcString proc, void* sender, QString paramString)
    : SyncType(syncType),
      Method(std::move(method)),
      Proc(std::move(proc)),
      Sender(sender),
      ParamString(std::move(paramString)) {}

void TSyncData::Execute() {
  switch (SyncType) {
    case stMethod:
      if (Method.Plain) Method.Plain();
      return;
    case stNotifyEvent:
      if (Method.Notify) Method.Notify(Sender);
      return;
    case stEventString:
      if (Method.EventString) Method.EventString(Sender, ParamString);
      return;
    case stProcString:
      if (Proc) Proc(ParamString);
      return;
  }
  // Reached only when SyncType holds none of the four kinds; a known kind with an empty function
  // simply does nothing.
  throw TException(
      QStringLiteral("PROGRAMMING ERROR: sync type %1 not implemented.").arg(syncTypeName(SyncType)));
}

bool TThreadGUISyncHelper::isMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  // False also before a QCoreApplication exists, so the constructor refuses in that case too.
  return app != nullptr && QThread::currentThread() == app->thread();
}

TThreadGUISyncHelper::TThreadGUISyncHelper() {
  if (!isMainThread())
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: this call only makes sense when created from main thread."));
}

TThreadGUISyncHelper::~TThreadGUISyncHelper() {
  // Nobody will run what is still queued: release every worker that waits for it.
  std::lock_guard<std::mutex> g(cs);
  for (auto& [id, entry] : FDataList)
    if (entry.Wait) entry.Wait->release();
  FDataList.clear();
}

void TThreadGUISyncHelper::Synchronize(const void* target, TThreadMethod method, bool waitReturn) {
  TMethod m;
  m.Target = target;
  m.Plain = std::move(method);
  Synchronize(std::make_unique<TSyncData>(stMethod, std::move(m), nullptr, QString()), waitReturn);
}

void TThreadGUISyncHelper::Synchronize(const void* target, TNotifyEvent event, void* sender,
                                       bool waitReturn) {
  TMethod m;
  m.Target = target;
  m.Notify = std::move(event);
  Synchronize(std::make_unique<TSyncData>(stNotifyEvent, std::move(m), sender, QString()), waitReturn);
}

void TThreadGUISyncHelper::Synchronize(const void* target, TEventString event, void* sender,
                                       const QString& data, bool waitReturn) {
  TMethod m;
  m.Target = target;
  m.EventString = std::move(event);
  Synchronize(std::make_unique<TSyncData>(stEventString, std::move(m), sender, data), waitReturn);
}

void TThreadGUISyncHelper::Synchronize(TProcString proc, const QString& data, bool waitReturn) {
  Synchronize(std::make_unique<TSyncData>(stProcString, std::move(proc), data), waitReturn);
}

void TThreadGUISyncHelper::Synchronize(std::unique_ptr<TSyncData> item, bool waitReturn) {
  // A waiting call from the main thread cannot be queued, because the main thread would block on
  // itself before its event could run. A call that does not wait is still queued, even from the
  // main thread, and runs later.
  if (waitReturn && isMainThread()) {
    item->Execute();
    return;
  }
  std::shared_ptr<TWait> wait = waitReturn ? std::make_shared<TWait>() : nullptr;
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> g(cs);
    // Ids start at 1 and only rise, so each event names exactly one call.
    id = FNextId++;
    FDataList.emplace(id, TEntry{std::move(item), wait});
  }
  // Posted once the entry is in the map and the lock is released, so event() finds the entry
  // unless it was cleared in between.
  QCoreApplication::postEvent(this, new TSyncEvent(id));
  if (wait) wait->wait();
}

void TThreadGUISyncHelper::ClearMessages(const void* forThread) {
  std::vector<std::shared_ptr<TWait>> released;
  {
    std::lock_guard<std::mutex> g(cs);
    for (auto it = FDataList.begin(); it != FDataList.end();) {
      const TSyncData& data = *it->second.Data;
      bool drop = false;
      switch (data.SyncType) {
        case stMethod:
        case stNotifyEvent:
        case stEventString:
          drop = data.Method.Target == forThread;
          break;
        // Process-string calls carry no target, so this method never drops them.
        case stProcString:
          break;
        default:
          throw TException(QStringLiteral("Not implemented: ") + syncTypeName(data.SyncType));
      }
      if (drop) {
        // A call that is running now releases its worker when it has ended.
        if (it->second.Wait && !it->second.Running) released.push_back(it->second.Wait);
        it = FDataList.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A worker waiting for a dropped call goes on now: its call will never run, and the main thread
  // may be busy waiting for that very worker (shutdown).
  for (auto& w : released) w->release();
}

int TThreadGUISyncHelper::pendingCount() {
  std::lock_guard<std::mutex> g(cs);
  return int(FDataList.size());
}

bool TThreadGUISyncHelper::event(QEvent* e) {
  if (e->type() != kSyncMessage) return QObject::event(e);
  const std::uint64_t id = static_cast<TSyncEvent*>(e)->Id;
  std::shared_ptr<TSyncData> data;
  std::shared_ptr<TWait> wait;
  {
    std::lock_guard<std::mutex> g(cs);
    auto it = FDataList.find(id);
    if (it == FDataList.end()) return true;  // cleared meanwhile: skipped
    // Marks the entry so that ClearMessages, if it drops the entry during the call, leaves the
    // release to this method.
    it->second.Running = true;
    // The shared pointers keep the call and its wait alive even if the entry is erased meanwhile,
    // since cs is not held while Execute runs.
    data = it->second.Data;
    wait = it->second.Wait;
  }
  try {
    data->Execute();
  } catch (const std::exception& ex) {
    // An error may not leave an event handler; it is reported like any unhandled error.
    logError(QStringLiteral("Error in synchronized call"), &ex);
  }
  {
    std::lock_guard<std::mutex> g(cs);
    // Erasing by id does nothing when ClearMessages has already removed the entry.
    FDataList.erase(id);
  }
  if (wait) wait->release();
  return true;
}
