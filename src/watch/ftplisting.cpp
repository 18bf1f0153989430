#include "watch/ftplisting.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace {

constexpr std::int64_t kNanos = 1000000000;

// "YYYYMMDDHHMMSS[.sss]" in UTC.
bool parseMlsdTime(const QByteArray& value, std::int64_t& result) {
  if (value.size() < 14) return false;
  for (int i = 0; i < 14; ++i)
    if (value[i] < '0' || value[i] > '9') return false;
  const QDate date(value.mid(0, 4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
  const QTime time(value.mid(8, 2).toInt(), value.mid(10, 2).toInt(), value.mid(12, 2).toInt());
  if (!date.isValid() || !time.isValid()) return false;
  std::int64_t nanos = 0;
  if (value.size() > 15 && value[14] == '.') {
    QByteArray frac = value.mid(15, 9);
    for (char c : frac)
      if (c < '0' || c > '9') return false;
    frac = frac.leftJustified(9, '0');
    nanos = frac.toLongLong();
  } else if (value.size() != 14) {
    return false;
  }
  result = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() * kNanos + nanos;
  return true;
}

int monthNumber(const QByteArray& m) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  const QByteArray lower = m.toLower();
  for (int i = 0; i < 12; ++i)
    if (lower == kMonths[i]) return i + 1;
  return 0;
}

}  // namespace

bool parseMlsdLine(const QByteArray& line, TFtpListEntry& entry) {
  // Facts end at the first "; " (a fact list always ends with ";"), the name follows as is.
  const int sep = int(line.indexOf("; "));
  if (sep < 0) return false;
  entry = TFtpListEntry();
  entry.name = line.mid(sep + 2);
  if (entry.name.isEmpty()) return false;
  bool haveType = false;
  for (const QByteArray& fact : line.left(sep + 1).split(';')) {
    const int eq = int(fact.indexOf('='));
    if (eq <= 0) continue;
    const QByteArray key = fact.left(eq).toLower();
    const QByteArray value = fact.mid(eq + 1);
    if (key == "type") {
      const QByteArray t = value.toLower();
      haveType = true;
      entry.kind = t == "file"  ? TFtpListEntry::ekFile
                   : t == "dir" ? TFtpListEntry::ekFolder
                                : TFtpListEntry::ekOther;
    } else if (key == "modify") {
      if (!parseMlsdTime(value, entry.lastWriteTime)) entry.lastWriteTime = 0;
    }
  }
  return haveType;
}

bool parseListLine(const QByteArray& line, TFtpListEntry& entry, std::int64_t nowSeconds) {
  // permissions links owner group size month day (time|year) name: the name is whatever
  // follows the eighth field, so names with blanks survive.
  int pos = 0;
  QList<QByteArray> fields;
  while (fields.size() < 8) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return false;
    int end = pos;
    while (end < line.size() && line[end] != ' ') ++end;
    fields.append(line.mid(pos, end - pos));
    pos = end;
  }
  if (pos >= line.size() || line[pos] != ' ') return false;
  QByteArray name = line.mid(pos + 1);
  const QByteArray& perms = fields[0];
  if (perms.size() < 10 || name.isEmpty()) return false;
  const int month = monthNumber(fields[5]);
  bool dayOk = false;
  const int day = fields[6].toInt(&dayOk);
  if (month == 0 || !dayOk) return false;

  entry = TFtpListEntry();
  switch (perms[0]) {
    case '-':
      entry.kind = TFtpListEntry::ekFile;
      break;
    case 'd':
      entry.kind = TFtpListEntry::ekFolder;
      break;
    case 'l': {
      entry.kind = TFtpListEntry::ekOther;
      const int arrow = int(name.indexOf(" -> "));
      if (arrow > 0) name.truncate(arrow);
      break;
    }
    default:
      entry.kind = TFtpListEntry::ekOther;
  }
  entry.name = name;

  const QByteArray& yearOrTime = fields[7];
  QDateTime when;
  if (yearOrTime.contains(':')) {
    const QTime time(yearOrTime.left(yearOrTime.indexOf(':')).toInt(),
                     yearOrTime.mid(yearOrTime.indexOf(':') + 1).toInt());
    const int thisYear = QDateTime::fromSecsSinceEpoch(nowSeconds, Qt::UTC).date().year();
    for (int year = thisYear + 1; year >= thisYear - 1; --year) {
      when = QDateTime(QDate(year, month, day), time, Qt::UTC);
      if (when.isValid() && when.toSecsSinceEpoch() <= nowSeconds + 86400) break;
    }
  } else {
    when = QDateTime(QDate(yearOrTime.toInt(), month, day), QTime(0, 0), Qt::UTC);
  }
  if (!when.isValid()) return false;
  entry.lastWriteTime = when.toSecsSinceEpoch() * kNanos;
  return true;
}

QList<TFtpListEntry> parseFtpListing(const QByteArray& listing, bool machineListing,
                                     std::int64_t nowSeconds) {
  QList<TFtpListEntry> result;
  int start = 0;
  while (start < listing.size()) {
    int end = int(listing.indexOf('\n', start));
    if (end < 0) end = int(listing.size());
    int len = end - start;
    if (len > 0 && listing[start + len - 1] == '\r') --len;
    const QByteArray line = listing.mid(start, len);
    TFtpListEntry entry;
    if (machineListing ? parseMlsdLine(line, entry) : parseListLine(line, entry, nowSeconds))
      result.append(entry);
    start = end + 1;
  }
  return result;
}
