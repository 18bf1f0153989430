// Parsing of FTP folder listings: machine listings (MLSD, RFC 3659) and, for servers without
// them, the Unix "ls -l" form of LIST. Names stay bytes, as the server sent them.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

struct TFtpListEntry {
  enum Kind { ekFile, ekFolder, ekOther };
  QByteArray name;
  Kind kind = ekOther;
  // Last-write time in nanoseconds since the epoch; 0 when the line gives none.
  std::int64_t lastWriteTime = 0;
};

// One line of an MLSD reply ("modify=20240102030405;type=file; a.txt"). False for a line that
// is not a listing entry. The "cdir" and "pdir" entries are of kind ekOther.
bool parseMlsdLine(const QByteArray& line, TFtpListEntry& entry);

// One line of a Unix-style LIST reply ("-rw-r--r-- 1 u g 3 Dec 13 09:51 a.txt"). A time without
// a year belongs to the latest year that does not put it more than a day after nowSeconds.
// False for lines that are not entries ("total 12", other listing styles).
bool parseListLine(const QByteArray& line, TFtpListEntry& entry, std::int64_t nowSeconds);

// A whole listing, lines split on LF with an optional CR; unparsable lines are skipped.
QList<TFtpListEntry> parseFtpListing(const QByteArray& listing, bool machineListing, std::int64_t nowSeconds);
