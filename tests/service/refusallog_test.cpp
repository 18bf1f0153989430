// Refused connections are told at most once a minute per account, with the count of the rest.
#include "service/refusallog.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace {
using namespace std::chrono_literals;
using TClock = TRefusalLog::TClock;
}  // namespace

TEST(RefusalLog, EachAccountIsToldOfAtOnceThenOnceAMinuteWithTheCount) {
  // Refusals at these seconds (account, peer), and ticks of the channel's timer (account 0); what
  // each is expected to write: nothing, the first warning, or a count.
  const struct {
    int At;
    qint64 Account;  // 0: a tick
    const char* Written;
  } steps[] = {
      {0, 65534,
       "Service log connection from p0 refused: why 65534; further refusals of this account are told "
       "once a minute with their count"},
      {1, 65534, ""},
      {2, 1000,
       "Service log connection from p2 refused: why 1000; further refusals of this account are told once "
       "a minute with their count"},
      {30, 65534, ""},
      {59, 0, ""},  // the minute is not over
      {60, 0, "Service log connections refused since the last warning: 2, the last from p30: why 65534"},
      {61, 65534, ""},
      {130, 65534,
       "Service log connections refused since the last warning: 2, the last from p130: why 65534"},
      {200, 0, ""},  // nothing untold; the quiet accounts are forgotten
      {300, 65534,
       "Service log connection from p300 refused: why 65534; further refusals of this account are told "
       "once a minute with their count"},
      {301, -1,
       "Service log connection from p301 refused: why -1; further refusals of this account are told once "
       "a minute with their count"},
  };
  TRefusalLog log;
  const TClock::time_point start;
  for (const auto& s : steps) {
    const TClock::time_point now = start + std::chrono::seconds(s.At);
    QStringList written;
    if (s.Account == 0) {
      for (const auto& r : log.due(now)) written << TRefusalLog::text(r);
    } else {
      const QString who = QString::number(s.Account);
      if (const auto r = log.refused(s.Account, who, QStringLiteral("p%1").arg(s.At), "why " + who, now))
        written << TRefusalLog::text(*r);
    }
    EXPECT_EQ(written.join('\n'), QString::fromLatin1(s.Written)) << "at " << s.At;
  }
  EXPECT_FALSE(log.pending());
  log.refused(-1, QString(), "p", "why", start + 302s);
  EXPECT_TRUE(log.pending());
}
