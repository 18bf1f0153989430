// Test support for the polling monitors: a main-thread object that records what a monitor
// posts, and a way to run one pass and wait until all of its events have arrived.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "testenv.h"
#include "watch/directorymonitor.h"
#include "watch/pollmonitor.h"

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{" << l.join(QStringLiteral(" | ")).toStdString() << "}";
}

struct TPosted {
  int action;
  QByteArray name;  // codes 1-3
  QString text;     // code 1000
};

class TEventCollector final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kFileEventMessage) return QObject::event(e);
    auto* fe = static_cast<TFileEvent*>(e);
    if (fe->isProgress()) posted.push_back({fe->Action, QByteArray(), fe->Text});
    for (const TFileRecord& r : fe->Records) posted.push_back({r.Action, r.FileName, QString()});
    return true;
  }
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

  std::vector<TPosted> posted;
};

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
