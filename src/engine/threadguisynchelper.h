// Runs calls from worker threads on the main thread. One helper exists per process (see
// TGUISynchronizableThread::Helper); it is a main-thread QObject that receives event 0x0501, one
// event per queued call. A waiting call blocks its worker until the main thread has run (or
// skipped) the call; a waiting call made on the main thread runs at once. ClearMessages drops the
// queued calls that belong to one thread object, and releases workers waiting for them.
//
// The engine uses it through TGUISynchronizableThread::SyncMethod (runner log lines); anything
// else may call Synchronize directly.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

constexpr QEvent::Type kSyncMessage = QEvent::Type(0x0501);

enum TSyncType : std::uint8_t { stMethod, stNotifyEvent, stEventString, stProcString };
QString syncTypeName(TSyncType type);

using TThreadMethod = std::function<void()>;
using TNotifyEvent = std::function<void(void* sender)>;
using TEventString = std::function<void(void* sender, const QString& data)>;
using TProcString = std::function<void(const QString& data)>;

// A method reference: the code and the object it belongs to. ClearMessages matches Target.
struct TMethod {
  const void* Target = nullptr;
  TThreadMethod Plain;       // stMethod
  TNotifyEvent Notify;       // stNotifyEvent
  TEventString EventString;  // stEventString
};

// One queued call.
class TSyncData final {
 public:
  TSyncData(TSyncType syncType, TMethod method, void* sender, QString paramString);
  TSyncData(TSyncType syncType, TProcString proc, QString paramString);
  TSyncData(TSyncType syncType, TMethod method, TProcString proc, void* sender, QString paramString);

  // Runs the call; an unknown kind raises "PROGRAMMING ERROR: sync type %s not implemented.".
  void Execute();

  TSyncType SyncType;
  TMethod Method;
  TProcString Proc;
  void* Sender = nullptr;
  QString ParamString;
};

class TThreadGUISyncHelper final : public QObject {
 public:
  // Raises "PROGRAMMING ERROR: this call only makes sense when created from main thread." on any
  // thread other than the main thread.
  TThreadGUISyncHelper();
  ~TThreadGUISyncHelper() override;
  TThreadGUISyncHelper(const TThreadGUISyncHelper&) = delete;
  TThreadGUISyncHelper& operator=(const TThreadGUISyncHelper&) = delete;

  void Synchronize(const void* target, TThreadMethod method, bool waitReturn);
  void Synchronize(const void* target, TNotifyEvent event, void* sender, bool waitReturn);
  void Synchronize(const void* target, TEventString event, void* sender, const QString& data,
                   bool waitReturn);
  void Synchronize(TProcString proc, const QString& data, bool waitReturn);
  // Queues (or, waiting on the main thread, runs) a prepared item.
  void Synchronize(std::unique_ptr<TSyncData> item, bool waitReturn);

  // Drops every queued stMethod, stNotifyEvent and stEventString call of this target.
  void ClearMessages(const void* forThread);

  // Number of queued calls (tests).
  int pendingCount();

  static bool isMainThread();

 protected:
  bool event(QEvent* e) override;

 private:
  struct TWait;
  struct TEntry {
    std::shared_ptr<TSyncData> Data;
    std::shared_ptr<TWait> Wait;
    bool Running = false;
  };
  std::mutex cs;
  std::map<std::uint64_t, TEntry> FDataList;
  std::uint64_t FNextId = 1;
};
