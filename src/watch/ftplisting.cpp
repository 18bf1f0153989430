/*
 * Parses FTP directory listings into TFtpListEntry values, either MLSD fact lines or Unix-style
 * LIST lines. TFtpListingParser accepts the data in chunks of any size and splits it on LF. It
 * parses each complete line and passes each parsed entry to a callback, and it stops for good once
 * the byte or entry limit is exceeded. parseFtpListing runs the parser over one buffer and
 * collects the entries. ftpNameFault gives the reason a listed name cannot serve as a single name.
 */
#include "watch/ftplisting.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::int64_t kNanos = 1000000000;

// Seconds (and nanoseconds of the second) since the epoch as nanoseconds; 0 for a time that
// does not fit (before 1678 or after 2262).
std::int64_t nanosFromSeconds(std::int64_t seconds, std::int64_t nanos = 0) {
  // Dividing the maximum by 1e9 gives about 9.2e9 seconds. Subtracting 1 leaves room to add up to
  // 999,999,999 nanoseconds without overflow.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNanos - 1;
  if (seconds < -kLimit || seconds > kLimit) return 0;
  return seconds * kNanos + nanos;
}

// "YYYYMMDDHHMMSS[.sss]" in UTC.
bool parseMlsdTime(const QByteArray& value, std::int64_t& result) {
  if (value.size() < 14) return false;
  for (int i = 0; i < 14; ++i)
    if (value[i] < '0' || value[i] > '9') return false;
  const QDate date(value.mid(0, 4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
  const QTime time(value.mid(8, 2).toInt(), value.mid(10, 2).toInt(), value.mid(12, 2).toInt());
  if (!date.isValid() || !time.isValid()) return false;
  std::int64_t nanos = 0;
  // Up to 9 fraction digits are read and padded on the right: ".5" becomes 500000000 ns. A value
  // of size 15 ending in "." falls to the else branch and is rejected.
  if (value.size() > 15 && value[14] == '.') {
    QByteArray frac = value.mid(15, 9);
    for (char c : frac)
      if (c < '0' || c > '9') return false;
    frac = frac.leftJustified(9, '0');
    nanos = frac.toLongLong();
  } else if (value.size() != 14) {
    return false;
  }
  result = nanosFromSeconds(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch(), nanos);
  return true;
}

int monthNumber(const QByteArray& m) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  const QByteArray lower = m.toLower();
  for (int i = 0; i < 12; ++i)
    if (lower == kMonths[i]) return i + 1;
  // 0 means the text is not a month abbreviation, in any case.
  return 0;
}

}  // namespace

bool parseMlsdLine(const QByteArray& line, TFtpListEntry& entry) {
  // Facts end at the first "; " (a fact list always ends with ";"), the name follows as is.
  const qsizetype sep = line.indexOf("; ");
  if (sep < 0) return false;
  entry = TFtpListEntry();
  entry.name = line.mid(sep + 2);
  if (entry.name.isEmpty()) return false;
  bool haveType = false;
  for (const QByteArray& fact : line.left(sep + 1).split(';')) {
    const qsizetype eq = fact.indexOf('=');
    // Facts with no "=", or with an empty key, are ignored.
    if (eq <= 0) continue;
    const QByteArray key = fact.left(eq).toLower();
    const QByteArray value = fact.mid(eq + 1);
    if (key == "type") {
      const QByteArray t = value.toLower();
      haveType = true;
      entry.kind = t == "file"  ? TFtpListEntry::ekFile
                   : t == "dir" ? TFtpListEntry::ekFolder
                                : TFtpListEntry::ekOther;
      // "cdir" (the listed folder itself) gets kind ekOther with self set.
      entry.self = t == "cdir";
    } else if (key == "modify") {
      // An unreadable modify value leaves 0 rather than rejecting the line.
      if (!parseMlsdTime(value, entry.lastWriteTime)) entry.lastWriteTime = 0;
    } else if (key == "unique") {
      entry.unique = value;
    }
  }
  // A line without a type fact is not an entry.
  return haveType;
}

bool parseListLine(const QByteArray& line, TFtpListEntry& entry, std::int64_t nowSeconds) {
  // permissions links owner group size month day (time|year) name: the name is whatever
  // follows the eighth field, so names with blanks survive.
  qsizetype pos = 0;
  QList<QByteArray> fields;
  // Collects eight blank-separated fields, skipping runs of blanks. A line that ends first is
  // rejected.
  while (fields.size() < 8) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return false;
    qsizetype end = pos;
    while (end < line.size() && line[end] != ' ') ++end;
    fields.append(line.mid(pos, end - pos));
    pos = end;
  }
  // Exactly one blank after the eighth field is consumed, so any further leading blanks stay part
  // of the name.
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
      const qsizetype arrow = name.indexOf(" -> ");
      // For a link "a -> b", the name is kept as "a". arrow > 0 leaves a name that starts with "
      // -> " whole.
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
    // "HH:MM" omits the year. Next year, this year and last year are tried in that order, and the
    // first valid time no more than a day past now is kept. For an entry for December listed in
    // January, the first two are too far ahead, so last year is used. If last year's date is
    // invalid, the line is rejected below.
    for (int year = thisYear + 1; year >= thisYear - 1; --year) {
      when = QDateTime(QDate(year, month, day), time, Qt::UTC);
      if (when.isValid() && when.toSecsSinceEpoch() <= nowSeconds + 86400) break;
    }
  } else {
    // The year form carries no time, so midnight UTC is used.
    when = QDateTime(QDate(yearOrTime.toInt(), month, day), QTime(0, 0), Qt::UTC);
  }
  if (!when.isValid()) return false;
  entry.lastWriteTime = nanosFromSeconds(when.toSecsSinceEpoch());
  return true;
}

const char* ftpNameFault(const QByteArray& name) {
  if (name.contains('\0')) return "it holds a zero byte";
  if (name.contains('/')) return "it holds a \"/\"";
  if (name == "." || name == "..") return "it stands for a folder";
  return nullptr;
}

TFtpListingParser::TFtpListingParser(bool machineListing, std::int64_t nowSeconds,
                                     std::function<void(TFtpListEntry&)> onEntry, qsizetype maxBytes,
                                     qsizetype maxEntries)
    : FMachineListing(machineListing),
      FNow(nowSeconds),
      FOnEntry(std::move(onEntry)),
      FMaxBytes(maxBytes),
      FMaxEntries(maxEntries) {}

bool TFtpListingParser::feed(const char* data, qsizetype size) {
  if (FState != lsReading) return false;
  // The check is written as a subtraction so FBytes + size cannot overflow. Once the state leaves
  // lsReading, every later feed and finish returns false.
  if (size > FMaxBytes - FBytes) {
    FState = lsTooLarge;
    return false;
  }
  FBytes += size;
  const char* const end = data + size;
  while (data < end) {
    // A chunk may end mid-line. The remainder waits in FLine for the next feed or for finish.
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
    if (!lf) {
      FLine.append(data, end - data);
      break;
    }
    FLine.append(data, lf - data);
    if (!takeLine()) return false;
    data = lf + 1;
  }
  return true;
}

bool TFtpListingParser::finish() {
  if (FState != lsReading) return false;
  // A last line without LF is parsed here. An empty remainder means success.
  return FLine.isEmpty() || takeLine();
}

bool TFtpListingParser::takeLine() {
  if (FLine.endsWith('\r')) FLine.chop(1);
  const bool parsed = FMachineListing ? parseMlsdLine(FLine, FEntry) : parseListLine(FLine, FEntry, FNow);
  FLine.truncate(0);  // keeps its room for the next line
  // Lines that do not parse are skipped and do not count toward the entry limit.
  if (!parsed) return true;
  // The entry that goes over the limit is not delivered.
  if (++FEntries > FMaxEntries) {
    FState = lsTooManyEntries;
    return false;
  }
  FOnEntry(FEntry);
  return true;
}

QList<TFtpListEntry> parseFtpListing(const QByteArray& listing, bool machineListing,
                                     std::int64_t nowSeconds) {
  QList<TFtpListEntry> result;
  // The parser uses its default limits. If a limit stops it, the entries delivered so far are
  // still returned.
  TFtpListingParser parser(machineListing, nowSeconds, [&result](TFtpListEntry& e) { result.append(e); });
  if (parser.feed(listing.constData(), listing.size())) parser.finish();
  return result;
}
