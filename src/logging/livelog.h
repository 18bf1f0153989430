// The live log without a window: the lines the user sees ("yyyymmdd hh:nn:ss " + message), at
// most 1000, guarded by logCS. The engine's addLog appends to it; the desktop memo and the
// service channel present it through the signals. The lines live in a deque, so appending and
// dropping the oldest line are both O(1).
//
// Every line gets a number (1, 2, ...; never reused, not even after clear()). lineAdded carries
// it, and snapshot() gives the number of the last line it holds, so a reader that takes a
// snapshot and then follows lineAdded can tell the lines it already has: lineAdded is emitted
// after logCS is released, so a line can be in a snapshot and still be announced afterwards.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <initializer_list>

#include "logging/sessionlog.h"

class TLiveLog final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 1000;
  explicit TLiveLog(QObject* parent = nullptr);
  ~TLiveLog() override;

  // Stamps "yyyymmdd hh:nn:ss " + message; under logCS appends it (dropping the oldest beyond
  // 1000) and copies the message to the session log file when one is set; after releasing logCS
  // writes the message to the diagnostic log at debug level and emits lineAdded(stamped line,
  // its number). When the session log file refused the line because its name now leads to
  // something else (a link, another account's file), a line "Session log file stopped: " + why
  // follows.
  // Returns the stamped line.
  QString addLog(const QString& message);
  // The same without the returned line: the line is made as text only for lineAdded's receivers.
  void append(const QString& message);
  // The same with the message given as UTF-8 in parts (a run line of a large batch is as long as
  // its file list): the line is made in one buffer, and as text only for lineAdded's receivers, a
  // session log file and a diagnostic log at debug level.
  void appendUtf8(std::initializer_list<QByteArrayView> message);
  // Whether the lines are kept (default) for lines() and snapshot(). A front that writes every
  // line out as it comes and never shows it again (the console) keeps none: a run line of a large
  // batch is as long as its file list.
  void setKeepLines(bool keep);
  // Called with each stamped line as UTF-8 on the adding thread, after logCS is released and
  // before lineAdded: the console writes its output from it.
  void setLineWriter(std::function<void(const QByteArray& stampedLine)> writer);
  QStringList lines() const;  // under logCS
  // The lines as they stand and, inside the same hold of logCS, whileLocked(number of the last
  // line added so far; 0 before the first). whileLocked must not call back into this object.
  QStringList snapshot(const std::function<void(quint64 lastNumber)>& whileLocked) const;
  int lineCount() const;               // under logCS
  void clear();                        // under logCS; emits cleared()
  void setLogFile(TNullLog* logFile);  // under logCS; not owned (may be nullptr)
  TNullLog* logFile() const;
  QMutex& logCS();
  // Tests: replace the clock.
  void setClockForTesting(std::function<QDateTime()> clock);
  // Tests: replace the seconds since the epoch the stamps come from, keeping the stamp cache.
  void setSecondsForTesting(std::function<qint64()> seconds);

 signals:
  void lineAdded(const QString& stampedLine, quint64 number);
  void cleared();

 private:
  mutable QMutex FLogCS;
  // Kept as UTF-8: a run of a large batch logs a line of the whole file list, and a thousand
  // lines stay in memory.
  std::deque<QByteArray> FLines;
  quint64 FAdded = 0;  // lines added since creation: the number of the last one
  TNullLog* FLogFile = nullptr;
  std::function<QDateTime()> FClock;  // set only by tests; the seconds below otherwise
  std::function<qint64()> FSeconds;
  // Both stamps of the second they were made for: turning the time into local time looks at the
  // zone file each time, so it is done once per second, not once per line.
  qint64 FStampSecond = -1;
  QString FScreenStamp;
  QByteArray FScreenStampUtf8;
  QString FFileStamp;
  bool FKeepLines = true;
  std::function<void(const QByteArray&)> FLineWriter;

  // message, or when it is null the UTF-8 parts.
  void add(const QString* message, std::initializer_list<QByteArrayView> utf8, QString* stampedLine);
};
