// Test support for the polling monitors: a handler that records what a monitor reports on the main
// thread, and a way to run one pass and wait until all of its events have arrived.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "testenv.h"
#include "watch/mainthreadsink.h"
#include "watch/pollmonitor.h"

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{" << l.join(QStringLiteral(" | ")).toStdString() << "}";
}

constexpr int kProgressCode = 1000;  // a progress text among the file events

struct TPosted {
  int action;
  QByteArray name;  // codes 1-3
  QString text;     // kProgressCode
};

// Collects what a polling monitor reports, on the main thread; sink is what the monitor gets.
class TEventCollector final : public TMonitorHandler {
 public:
  TEventCollector() : sink(std::make_shared<TMainThreadSink>(this)) {}
  ~TEventCollector() override { sink->detach(); }
  void monitorEvents(const std::vector<TFileRecord>& records) override {
    for (const TFileRecord& r : records) posted.push_back({r.Action, r.FileName, QString()});
  }
  void monitorProgress(const QString& text) override {
    posted.push_back({kProgressCode, QByteArray(), text});
  }
  void monitorLost(const QString&) override {}
  void monitorBarrier(quint64) override {}
  // File events only, as "code name".
  QStringList files() const {
    QStringList result;
    for (const TPosted& p : posted)
      if (p.action != kProgressCode) result << QString::number(p.action) + u' ' + QString::fromUtf8(p.name);
    return result;
  }
  QStringList texts() const {
    QStringList result;
    for (const TPosted& p : posted)
      if (p.action == kProgressCode) result << p.text;
    return result;
  }
  void clear() { posted.clear(); }

  std::shared_ptr<TMainThreadSink> sink;
  std::vector<TPosted> posted;
};

// Prepares and starts a monitor as a session does; false when preparing failed.
inline void prepareAndStart(TMonitor& monitor) {
  std::atomic<bool> cancelled{false};
  monitor.prepare(cancelled);
  monitor.start();
}

// Waits for the running pass (the first one after Start) to end; by then every event it posted
// has been delivered.
inline bool waitForPass(const TPollMonitor& monitor, int timeoutMs = 20000) {
  return testenv::waitFor([&] { return !monitor.passRunning(); }, timeoutMs);
}

// Runs one timer pass and waits for it.
inline bool runPass(TPollMonitor& monitor, int timeoutMs = 20000) {
  monitor.TimerCalled();
  return waitForPass(monitor, timeoutMs);
}
