// The sink a session hands its monitors: it carries each report from the monitor's thread to a
// handler on the main thread, in the order the reports were made. Monitors (and a session's
// start worker) hold it shared; detach() cuts it from its handler, after which reports already on
// their way and every later one are dropped, so a monitor or worker that outlives its session
// never reaches a handler that is gone.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "base/handover.h"
#include "watch/monitor.h"

class TMonitorHandler {
 public:
  virtual ~TMonitorHandler() = default;
  // Main thread. The records' modification-gate tickets are returned after this call.
  virtual void monitorEvents(const std::vector<TFileRecord>& records) = 0;
  virtual void monitorProgress(const QString& text) = 0;
  virtual void monitorLost(const QString& systemText) = 0;
  virtual void monitorBarrier(quint64 token) = 0;
  // Records the walk after a kernel queue overflow found (see TMonitorSink); a receiver that
  // makes no difference takes them as events.
  virtual void monitorRecovered(const QByteArray& folder, const std::vector<TFileRecord>& records,
                                bool done) {
    (void)folder;
    (void)done;
    monitorEvents(records);
  }
};

class TMainThreadSink final : public TMonitorSink {
 public:
  // Main thread.
  explicit TMainThreadSink(TMonitorHandler* handler);
  ~TMainThreadSink() override;
  TMainThreadSink(const TMainThreadSink&) = delete;
  TMainThreadSink& operator=(const TMainThreadSink&) = delete;

  // Main thread: nothing reaches the handler from now on.
  void detach();

  // Any thread.
  void monitorEvents(std::vector<TFileRecord>&& records, std::shared_ptr<TModificationGate> gate) override;
  void monitorProgress(const QString& text) override;
  // One message for all of them: the handler takes them one after another at once.
  void monitorProgressLines(std::vector<QString>&& texts) override;
  void monitorLost(const QString& systemText) override;
  void monitorBarrier(quint64 token) override;
  void monitorRecovered(const QByteArray& folder, std::vector<TFileRecord>&& records,
                        std::shared_ptr<TModificationGate> gate, bool done) override;

 private:
  void post(std::function<void(TMonitorHandler&)> report);

  TMonitorHandler* const FHandler;
  THandOver FHandOver;
};
