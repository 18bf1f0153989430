/*
 * Checks the byte-level pieces of the service log channel and the per-client log queues. It covers
 * how text becomes seven-bit wire bytes and back, how four-byte integers and reply codes are
 * written and read, how one line is cut from a receive buffer under a length bound, and which port
 * the channel uses. The queue tests call push, add, take, woken and remove in a set order. A queue
 * only takes lines numbered above the snapshot given to add, and the shared eventfd is written
 * once until woken is called.
 */
#include "service/servicelogwire.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <QDir>

#include "base/appfolders.h"
#include "channeltestsupport.h"
#include "service/servicelogqueues.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"

// Characters outside printable ASCII become one '?' each, with the tab the only exception. CR and
// LF also become '?', so any text stays on one wire line. The 70000-character text is cut to 65536
// bytes.
TEST(ServiceLogWire, TextsAreSevenBitAsciiWithQuestionMarks) {
  const struct {
    QString text;
    QByteArray wire;
  } cases[] = {
      {QStringLiteral("20230501 14:03:07 Done."), "20230501 14:03:07 Done."},
      {QStringLiteral("caf\u00e9 \u20ac"), "caf? ?"},
      {QStringLiteral("emoji \U0001F600!"), "emoji ?!"},  // one character, one "?"
      {QStringLiteral("two\r\nlines"), "two??lines"},
      {QStringLiteral("tab\tstays"), "tab\tstays"},
      {QString(70000, QLatin1Char('x')), QByteArray(65536, 'x')},
  };
  // The failure message shows at most the first 40 characters, which keeps the long case readable.
  for (const auto& c : cases) EXPECT_EQ(serviceLogWireText(c.text), c.wire) << c.text.left(40).toStdString();
  // Bytes read back from the wire go the other way: the two UTF-8 bytes of é give two '?', one per
  // byte, while 0x7f passes through unchanged.
  EXPECT_EQ(serviceLogText("caf\xc3\xa9\x7f"), QStringLiteral("caf??\x7f"));
}

// 23 is written most significant byte first as 00 00 00 17, and -2 as its two's complement ff ff
// ff fe. serviceLogIntAt reads four bytes the same way, so 00 01 00 00 is 65536. A reply code is
// the leading digits of a reply, and 0 when there are none.
TEST(ServiceLogWire, IntegersAreBigEndianAndRepliesCarryTheirCode) {
  EXPECT_EQ(serviceLogInt(23), QByteArray("\0\0\0\x17", 4));
  EXPECT_EQ(serviceLogInt(-2), QByteArray("\xff\xff\xff\xfe", 4));
  EXPECT_EQ(serviceLogIntAt("\0\x01\0\0"), 65536);
  EXPECT_EQ(serviceLogIntAt("\xff\xff\xff\xff"), -1);
  EXPECT_EQ(serviceLogReplyCode("200"), 200);
  EXPECT_EQ(serviceLogReplyCode("451 Later"), 451);
  EXPECT_EQ(serviceLogReplyCode("OK"), 0);
  EXPECT_EQ(serviceLogReplyCode(""), 0);
}

// With a bound of 4, a line ends at LF, and a single CR just before the LF is dropped. pos moves
// past the LF only when a whole line is taken. wlMore means the bytes so far could still become a
// valid line. For example, "abcde" could be "abcd" plus its CR, while "abcdef" already exceeds the
// bound and gives wlTooLong.
TEST(ServiceLogWire, LinesAreTakenUpToTheirBoundWithOrWithoutCr) {
  const struct {
    QByteArray Input;
    TWireLine Result;
    QByteArray Line;
    qsizetype Pos;  // after the call
  } cases[] = {
      {"200\r\nnext", TWireLine::wlLine, "200", 5},
      {"200\nnext", TWireLine::wlLine, "200", 4},
      {"\r\n", TWireLine::wlLine, "", 2},
      {"a\rb\n", TWireLine::wlLine, "a\rb", 4},    // only a CR before the LF ends the line
      {"abcd\r\n", TWireLine::wlLine, "abcd", 6},  // at the bound
      {"abcde\n", TWireLine::wlTooLong, "", 0},
      {"abcd\r", TWireLine::wlMore, "", 0},  // its LF may still come
      {"abcde", TWireLine::wlMore, "", 0},   // the fifth byte may be its CR
      {"abcdef", TWireLine::wlTooLong, "", 0},
      {"", TWireLine::wlMore, "", 0},
  };
  for (const auto& c : cases) {
    qsizetype pos = 0;
    QByteArray line;
    EXPECT_EQ(serviceLogTakeLine(c.Input, &pos, 4, &line), c.Result) << c.Input.toStdString();
    EXPECT_EQ(line, c.Line) << c.Input.toStdString();
    EXPECT_EQ(pos, c.Pos) << c.Input.toStdString();
  }
  // From the middle of what was received.
  qsizetype pos = 5;
  QByteArray line;
  // Starting at 5 skips "200\r\n"; the call takes "Help" and leaves pos at 11, the end of the
  // buffer, so repeated calls walk the buffer line by line.
  EXPECT_EQ(serviceLogTakeLine("200\r\nHelp\r\n", &pos, 4, &line), TWireLine::wlLine);
  EXPECT_EQ(line, QByteArray("Help"));
  EXPECT_EQ(pos, 11);
}

// A port only set in memory does not count and gives 15999. Only a port above 0 read back from the
// file registry store, here 16000, is used; storing 0 falls back to 15999 again.
TEST(ServiceLogWire, PortIsTheStoresWhenItHasOneAbove0) {
  registerSettingsClasses();
  QDir().mkpath(PublicDocumentsFolder());
  TServiceSettings settings;
  settings.setPort(16000);
  EXPECT_EQ(serviceLogPort(settings), 15999) << "not found in its store";
  settings.Save();
  TServiceSettings stored;
  stored.Reload();
  ASSERT_TRUE(stored.LoadedFromFileRegistry());
  EXPECT_EQ(serviceLogPort(stored), 16000);
  stored.setPort(0);
  stored.Save();
  stored.Reload();
  EXPECT_EQ(serviceLogPort(stored), 15999);
}

// push returns the number of queues registered when it is called, even when a queue skips the
// line. For example, "three" numbered 3 counts late although late was added with 3, so it never
// takes that line.
TEST(ServiceLogQueues, EachQueueTakesTheLinesAfterItsSnapshotOnce) {
  TServiceLogQueues queues;
  // The wake-ups written since the channel last looked.
  const auto wakes = [&] {
    eventfd_t n = 0;
    ::eventfd_read(queues.wakeFd(), &n);
    return int(n);
  };
  // No queue exists yet, so nobody counts the line.
  EXPECT_EQ(queues.push(QStringLiteral("before anyone"), 1), 0);
  auto early = queues.add(1);
  auto late = queues.add(3);
  EXPECT_EQ(queues.push(QStringLiteral("two"), 2), 2);
  EXPECT_EQ(queues.push(QStringLiteral("three"), 3), 2);  // already in late's snapshot
  EXPECT_EQ(queues.push(QStringLiteral("f\u00fcnf"), 4), 2);
  // Three pushes gave one wake-up: the eventfd is not written again until the channel calls woken.
  EXPECT_EQ(wakes(), 1) << "one wake-up until the channel looks";
  QByteArray line;
  QList<QByteArray> e, l;
  while (queues.take(*early, &line)) e << line;
  while (queues.take(*late, &line)) l << line;
  // Lines are stored in wire form, so ü comes out as '?'.
  EXPECT_EQ(e, (QList<QByteArray>{"two", "three", "f?nf"}));
  EXPECT_EQ(l, (QList<QByteArray>{"f?nf"}));
  // woken re-arms the wake-up, so the next push writes the eventfd once more.
  queues.woken();
  queues.remove(early);
  // Only late is left after remove, so each push counts 1.
  EXPECT_EQ(queues.push(QStringLiteral("six"), 6), 1);
  EXPECT_EQ(queues.push(QStringLiteral("seven"), 7), 1);
  EXPECT_EQ(wakes(), 1);
}

TEST(ServiceLogQueues, AQueuePastItsBoundSaysHowManyLinesItMissedAndGoesOnFromTheNewest) {
  TServiceLogQueues queues;
  queues.setMaxLines(3);
  auto slow = queues.add(0);
  for (quint64 n = 1; n <= 3; ++n) queues.push(QStringLiteral("x"), n);
  auto fresh = queues.add(3);
  queues.push(QStringLiteral("y"), 4);
  EXPECT_EQ(slow->lines.size(), 1u) << "its waiting lines are let go";
  for (quint64 n = 5; n <= 8; ++n) queues.push(QStringLiteral("z%1").arg(n), n);
  QByteArray line;
  quint64 missed = 0;
  QList<QByteArray> got;
  ASSERT_TRUE(queues.take(*slow, &line, &missed));
  // The first take returns a marker line with the count and sets missed; later takes report 0.
  EXPECT_EQ(line, QByteArray("*** 6 lines missed ***"));
  EXPECT_EQ(missed, 6u);
  while (queues.take(*slow, &line, &missed)) {
    EXPECT_EQ(missed, 0u);
    got << line;
  }
  EXPECT_EQ(got, (QList<QByteArray>{"z7", "z8"})) << "then the newest lines, in order";
  got.clear();
  while (queues.take(*fresh, &line)) got << line;
  EXPECT_EQ(got, (QList<QByteArray>{"*** 3 lines missed ***", "z7", "z8"})) << "each queue counts its own";
}
