#include <gtest/gtest.h>
#include <QFile>
#include <ctime>

#include "logging/livelog.h"
#include "logging/sessionlog.h"
#include "logtest.h"
#include "testenv.h"

namespace {
QDateTime fixedTime() { return QDateTime(QDate(2023, 5, 1), QTime(14, 3, 7, 512)); }
}  // namespace

TEST(LiveLog, LinesAreStampedCopiedToTheFileAndTheDiagnosticLog) {
  SetGlobalLogLevel(llDebug);
  TLiveLog live;
  live.setClockForTesting(fixedTime);
  const QString path = testenv::testFolder() + QStringLiteral("live.log");
  TLog file(path, false);
  live.setLogFile(&file);
  EXPECT_EQ(live.logFile(), &file);
  QStringList added;
  QObject::connect(&live, &TLiveLog::lineAdded, [&](const QString& line) { added << line; });

  EXPECT_EQ(live.addLog(QStringLiteral("[Main]  => Ending watch.")),
            QStringLiteral("20230501 14:03:07 [Main]  => Ending watch."));
  live.setLogFile(nullptr);
  live.addLog(QStringLiteral("memo only"));

  EXPECT_EQ(live.lines(), (QStringList{QStringLiteral("20230501 14:03:07 [Main]  => Ending watch."),
                                       QStringLiteral("20230501 14:03:07 memo only")}));
  EXPECT_EQ(added, live.lines());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  EXPECT_TRUE(data.endsWith("\r\n2023-05-01 14:03:07,Info,[Main]  => Ending watch.\r\n"))
      << data.toStdString();
  QFile diag(TLogger::GetLogger()->LogFileName());
  ASSERT_TRUE(diag.open(QIODevice::ReadOnly));
  const QByteArray diagnostic = diag.readAll();
  EXPECT_TRUE(diagnostic.contains(") [Main]  => Ending watch.\r\n"));
  EXPECT_TRUE(diagnostic.contains(") memo only\r\n"));
}

TEST(LiveLog, KeepsTheLastThousandLinesAndClears) {
  TLiveLog live;
  live.setClockForTesting(fixedTime);
  for (int i = 1; i <= 1001; ++i) live.addLog(QString::number(i));
  const QStringList lines = live.lines();
  ASSERT_EQ(lines.size(), TLiveLog::kMaxLines);
  EXPECT_EQ(lines.first(), QStringLiteral("20230501 14:03:07 2"));
  EXPECT_EQ(lines.last(), QStringLiteral("20230501 14:03:07 1001"));

  int cleared = 0;
  QObject::connect(&live, &TLiveLog::cleared, [&] { ++cleared; });
  live.clear();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(live.lineCount(), 0);
}

TEST(LiveLog, StampFollowsTheSecondIncludingZoneChanges) {
  TLiveLog live;
  // 2023-03-26 00:59:59 UTC and the second after it: in Central Europe the clocks jump from 01:59:59
  // to 03:00:00 there, so a stamp kept from one second to the next would show the wrong hour.
  const QByteArray oldTz = qgetenv("TZ");
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  const qint64 before = QDateTime(QDate(2023, 3, 26), QTime(0, 59, 59), Qt::UTC).toSecsSinceEpoch();
  qint64 seconds = before;
  live.setSecondsForTesting([&] { return seconds; });
  live.addLog(QStringLiteral("a"));
  live.addLog(QStringLiteral("b"));
  seconds = before + 1;
  live.addLog(QStringLiteral("c"));
  seconds = before;  // the clock may be set back
  live.addLog(QStringLiteral("d"));
  if (hadTz)
    qputenv("TZ", oldTz);
  else
    qunsetenv("TZ");
  tzset();
  EXPECT_EQ(live.lines(),
            (QStringList{QStringLiteral("20230326 01:59:59 a"), QStringLiteral("20230326 01:59:59 b"),
                         QStringLiteral("20230326 03:00:00 c"), QStringLiteral("20230326 01:59:59 d")}));
}

TEST(LiveLog, NumbersLinesForSnapshotReaders) {
  TLiveLog live;
  live.setClockForTesting(fixedTime);
  QList<quint64> numbers;
  QObject::connect(&live, &TLiveLog::lineAdded, [&](const QString&, quint64 number) { numbers << number; });
  quint64 last = 99;
  EXPECT_TRUE(live.snapshot([&](quint64 n) { last = n; }).isEmpty());
  EXPECT_EQ(last, 0u);
  live.addLog(QStringLiteral("a"));
  live.addLog(QStringLiteral("b"));
  EXPECT_EQ(live.snapshot([&](quint64 n) { last = n; }), live.lines());
  EXPECT_EQ(last, 2u);
  // Numbers go on after clear(): a reader never mistakes a new line for one it has.
  live.clear();
  live.addLog(QStringLiteral("c"));
  EXPECT_EQ(numbers, (QList<quint64>{1, 2, 3}));
  live.snapshot([&](quint64 n) { last = n; });
  EXPECT_EQ(last, 3u);
}

// A front that writes the lines out itself (the console) gets each as UTF-8 from the line writer,
// byte for byte what the text signal carries, in order; with no lines kept, the log still numbers
// and announces them.
TEST(LiveLog, LineWriterGetsExactUtf8AndNoLinesNeedBeKept) {
  TLiveLog live;
  live.setClockForTesting(fixedTime);
  live.addLog(QStringLiteral("kept before"));
  live.setKeepLines(false);
  EXPECT_TRUE(live.lines().isEmpty());
  QByteArrayList written;
  live.setLineWriter([&](const QByteArray& line) { written << line; });
  QStringList added;
  quint64 last = 0;
  QObject::connect(&live, &TLiveLog::lineAdded, [&](const QString& line, quint64 number) {
    added << line;
    last = number;
  });
  const QStringList messages = {QStringLiteral("New file: /w/a.txt"),
                                QStringLiteral("New file: /w/\u00e9t\u00e9 \u4e2d.txt"), QString(),
                                QStringLiteral("[1]  => ") + QString(70000, u'x')};
  for (const QString& m : messages) live.append(m);
  ASSERT_EQ(written.size(), messages.size());
  ASSERT_EQ(added.size(), messages.size());
  for (qsizetype i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(written[i], added[i].toUtf8());
    EXPECT_EQ(added[i], QStringLiteral("20230501 14:03:07 ") + messages[i]);
    EXPECT_EQ(written[i].capacity(), written[i].size());
  }
  EXPECT_EQ(last, 5u);
  EXPECT_TRUE(live.lines().isEmpty());
  EXPECT_EQ(live.lineCount(), 0);
}

// A message given as UTF-8 in parts (a run line of a large batch) makes the same line as the text
// would, byte for byte, for every receiver: the line writer, the text signal, the kept lines, the
// session log file and the diagnostic log.
TEST(LiveLog, MessageInUtf8PartsMakesTheSameLineEverywhere) {
  SetGlobalLogLevel(llDebug);
  const QString path = testenv::testFolder() + QStringLiteral("parts.log");
  TLog file(path, false);
  const QStringList messages = {
      QStringLiteral("[Main]  => Running list \"/bin/x\" \"/w/a\" \"/w/b\""),
      QStringLiteral("[Main]  => Running list \"/bin/x\" \"/w/\u00e9t\u00e9 \u4e2d\""), QString(),
      QStringLiteral("[1]  => ") + QString(70000, u'y')};
  struct TSeen {
    QByteArrayList written;
    QStringList added;
  } byText, byParts;
  for (TSeen* seen : {&byText, &byParts}) {
    TLiveLog live;
    live.setClockForTesting(fixedTime);
    live.setLogFile(&file);
    live.setLineWriter([seen](const QByteArray& line) { seen->written << line; });
    QObject::connect(&live, &TLiveLog::lineAdded, [seen](const QString& line) { seen->added << line; });
    for (const QString& m : messages) {
      const QByteArray utf8 = m.toUtf8();
      const qsizetype cut = utf8.indexOf('"');  // the program and its parameters come as parts
      if (seen == &byText)
        live.append(m);
      else if (cut < 0)
        live.appendUtf8({utf8});
      else
        live.appendUtf8({utf8.first(cut), "", utf8.sliced(cut)});
    }
    EXPECT_EQ(live.lines(), seen->added);
    live.setLogFile(nullptr);
  }
  EXPECT_EQ(byParts.written, byText.written);
  EXPECT_EQ(byParts.added, byText.added);
  ASSERT_EQ(byText.added.size(), messages.size());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString logged = QString::fromUtf8(f.readAll());
  QFile diag(TLogger::GetLogger()->LogFileName());
  ASSERT_TRUE(diag.open(QIODevice::ReadOnly));
  const QString diagnostic = QString::fromUtf8(diag.readAll());
  for (const QString& m : messages) {
    EXPECT_EQ(logged.count(QStringLiteral("2023-05-01 14:03:07,Info,") + m + QStringLiteral("\r\n")), 2);
    if (!m.isEmpty()) {
      EXPECT_EQ(diagnostic.count(QStringLiteral(") ") + m + QStringLiteral("\r\n")), 2);
    }
  }
}
