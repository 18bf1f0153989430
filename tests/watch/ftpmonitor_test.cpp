// FTP listing lines: tables of what servers send.
#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <string>

#include "watch/ftplisting.h"

namespace {

// Nanoseconds in a second; the parsers report lastWriteTime in nanoseconds since the epoch, so
// every expected time is scaled by this.
constexpr std::int64_t kSec = 1000000000;

// Expected times are built from a UTC calendar time, so the rows do not depend on the machine's
// time zone; for example, utc(1970, 1, 1, 0, 0, 1) gives 1 * kSec = 1000000000.
std::int64_t utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch() * kSec;
}

// One row of the table: machine picks parseMlsdLine or parseListLine, and parsed is the expected
// return. kind, name and time are compared only for rows that parse, and a time of 0 stands for no
// usable time.
struct ListCase {
  const char* line;
  bool machine;
  bool parsed;
  TFtpListEntry::Kind kind;
  const char* name;
  std::int64_t time;
};

TEST(FtpListing, LinesOfBothListingStyles) {
  // now is passed in seconds, not nanoseconds. It settles the year of a line that gives none: "Dec
  // 20" lies after Dec 13 2026, so it is taken as 2025.
  const std::int64_t now = utc(2026, 12, 13, 12, 0, 0) / kSec;
  // In the ".25" row the fraction adds kSec / 4 = 250000000 ns. A signed 64-bit count of
  // nanoseconds reaches only into the year 2262, so the years 2999 and -5 give time 0 while the
  // line itself still parses.
  const ListCase cases[] = {
      {.line = "modify=20261213095118;perm=r;size=3;type=file;unique=fe; a.txt",
       .machine = true,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "a.txt",
       .time = utc(2026, 12, 13, 9, 51, 18)},
      {.line = "type=file;modify=20260102030405.25; name with  blanks; and semicolon",
       .machine = true,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "name with  blanks; and semicolon",
       .time = utc(2026, 1, 2, 3, 4, 5) + kSec / 4},
      {.line = "Type=DIR;Modify=20260102030405; sub",
       .machine = true,
       .parsed = true,
       .kind = TFtpListEntry::ekFolder,
       .name = "sub",
       .time = utc(2026, 1, 2, 3, 4, 5)},
      {.line = "type=cdir;modify=20260102030405; .",
       .machine = true,
       .parsed = true,
       .kind = TFtpListEntry::ekOther,
       .name = ".",
       .time = utc(2026, 1, 2, 3, 4, 5)},
      {.line = "type=file;modify=garbage; b.txt",
       .machine = true,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "b.txt",
       .time = 0},
      {.line = "no facts here",
       .machine = true,
       .parsed = false,
       .kind = TFtpListEntry::ekOther,
       .name = "",
       .time = 0},
      {.line = "-rw-r--r--   1 root     root            3 Dec 13 09:51 a.txt",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "a.txt",
       .time = utc(2026, 12, 13, 9, 51, 0)},
      // A month after now without a year belongs to last year.
      {.line = "-rw-r--r--   1 u g 3 Dec 20 09:51 old.txt",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "old.txt",
       .time = utc(2025, 12, 20, 9, 51, 0)},
      {.line = "-rw-r--r--   1 u g 3 Mar  5  2021 two  blanks.txt",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "two  blanks.txt",
       .time = utc(2021, 3, 5, 0, 0, 0)},
      {.line = "drwxr-xr-x   2 u g 4096 Dec 13 09:51 sub",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekFolder,
       .name = "sub",
       .time = utc(2026, 12, 13, 9, 51, 0)},
      {.line = "lrwxrwxrwx   1 u g 5 Dec 13 09:51 l.txt -> a.txt",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekOther,
       .name = "l.txt",
       .time = utc(2026, 12, 13, 9, 51, 0)},
      {.line = "total 12",
       .machine = false,
       .parsed = false,
       .kind = TFtpListEntry::ekOther,
       .name = "",
       .time = 0},
      {.line = "12-13-26  09:51AM                    3 dos.txt",
       .machine = false,
       .parsed = false,
       .kind = TFtpListEntry::ekOther,
       .name = "",
       .time = 0},
      // Times that nanoseconds since the epoch cannot hold are no times.
      {.line = "type=file;modify=29990101000000; far.txt",
       .machine = true,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "far.txt",
       .time = 0},
      {.line = "-rw-r--r--   1 u g 3 Mar  5  2999 far.txt",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "far.txt",
       .time = 0},
      {.line = "-rw-r--r--   1 u g 3 Mar  5  -5 old.txt",
       .machine = false,
       .parsed = true,
       .kind = TFtpListEntry::ekFile,
       .name = "old.txt",
       .time = 0},
  };
  for (const ListCase& c : cases) {
    TFtpListEntry e;
    // Only the list style needs now; machine lines carry a full date.
    const bool ok = c.machine ? parseMlsdLine(c.line, e) : parseListLine(c.line, e, now);
    EXPECT_EQ(ok, c.parsed) << c.line;
    // On a parse failure the entry's fields are left unchecked, and the mismatch, if any, is
    // already reported above.
    if (!ok || !c.parsed) continue;
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(e.name, QByteArray(c.name)) << c.line;
    EXPECT_EQ(e.lastWriteTime, c.time) << c.line;
  }
}

TEST(FtpListing, WholeListingKeepsServerOrderAndDropsCarriageReturns) {
  // The arguments after the text mirror the parser's constructor further down: true for machine
  // lines, and 0 for now, which dated machine lines do not use.
  const QList<TFtpListEntry> entries = parseFtpListing(
      "type=file;modify=20260101000000; z.txt\r\ntype=dir; d\r\n"
      "type=file;modify=20260101000000; a.txt\r\n",
      true, 0);
  // ASSERT stops the test here, so the indexing below never runs past the list; it also shows that
  // "type=dir; d" parses without a modify fact.
  ASSERT_EQ(entries.size(), 3);
  // A name equal to "z.txt" shows that the "\r" before each "\n" was removed.
  EXPECT_EQ(entries[0].name, "z.txt");
  EXPECT_EQ(entries[1].kind, TFtpListEntry::ekFolder);
  EXPECT_EQ(entries[2].name, "a.txt");
}

// A non-null result from ftpNameFault marks a fault, and only its null-ness is checked. The
// brace-and-length form keeps the embedded NUL bytes, which a plain literal would cut off.
TEST(FtpListing, NamesThatCannotBeFileNamesOfTheFolderAreFound) {
  const struct {
    QByteArray name;
    bool fault;
  } cases[] = {
      {"a.txt", false},  {"-rf", false},        {"..a", false}, {"a b\r", false}, {{"a\0b.txt", 7}, true},
      {{"\0", 1}, true}, {"in/../x.txt", true}, {"/", true},    {".", true},      {"..", true},
      {"...", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ftpNameFault(c.name) != nullptr, c.fault) << c.name.toStdString();
}

// A listing is read as it arrives, in pieces of any size, and refused past its bounds: one byte
// or one entry more than allowed.
TEST(FtpListing, ListingIsReadInPiecesAndRefusedPastItsBounds) {
  const QByteArray line = "type=file;modify=20260101000000; a.txt\r\n";  // 40 bytes
  // 8 + 40 + 40 + 11 = 99 bytes. "total 3" carries no facts, so it yields no entry, and "d" counts
  // only once finish() ends it.
  const QByteArray three = "total 3\n" + line + line + "type=dir; d";    // the last line unended
  // An entries value of -1 skips the count check for that row.
  const struct {
    QByteArray listing;
    qsizetype maxBytes, maxEntries;
    TFtpListingParser::TState state;
    qsizetype entries;
  } cases[] = {
      {three, three.size(), 3, TFtpListingParser::lsReading, 3},
      {three, three.size() - 1, 3, TFtpListingParser::lsTooLarge, -1},
      {three, three.size(), 2, TFtpListingParser::lsTooManyEntries, 2},
      {line.repeated(5), 1000, 4, TFtpListingParser::lsTooManyEntries, 4},
      // A line without an end is bounded by the bytes.
      {QByteArray(500, 'x'), 499, 10, TFtpListingParser::lsTooLarge, 0},
  };
  for (const auto& c : cases) {
    // Pieces of 1 and 7 bytes split lines across feed calls, while the last size feeds the whole
    // listing at once; the outcome must match for all three.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), c.listing.size()}) {
      SCOPED_TRACE(c.listing.left(20).toStdString() + " in pieces of " + std::to_string(piece));
      QList<QByteArray> names;
      TFtpListingParser parser(
          true, 0, [&names](TFtpListEntry& e) { names << e.name; }, c.maxBytes, c.maxEntries);
      bool fed = true;
      // Feeding stops at the first refusal, as a caller reading a socket would.
      for (qsizetype at = 0; at < c.listing.size() && fed; at += piece)
        fed = parser.feed(c.listing.constData() + at, std::min(piece, c.listing.size() - at));
      // finish() delivers the unended last line and can still refuse it against the bounds.
      if (fed) fed = parser.finish();
      EXPECT_EQ(fed, c.state == TFtpListingParser::lsReading);
      EXPECT_EQ(parser.state(), c.state);
      if (c.entries >= 0) {
        EXPECT_EQ(names.size(), c.entries);
      }
      if (c.state == TFtpListingParser::lsReading) {
        EXPECT_EQ(names, (QList<QByteArray>{"a.txt", "a.txt", "d"}));
      } else {
        // A refused parser keeps refusing, even input that would end a line.
        EXPECT_FALSE(parser.feed("\n", 1));
      }
    }
  }
}

}  // namespace
