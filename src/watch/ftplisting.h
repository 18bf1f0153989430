// Parsing of FTP folder listings: machine listings (MLSD, RFC 3659) and, for servers without
// them, the Unix "ls -l" form of LIST. Names stay bytes, as the server sent them; whether a name
// can stand for a file in the folder is the caller's question (ftpNameFault).
//
// A listing is what a server says, so nothing in it is trusted: a line of any bytes parses or is
// skipped, and TFtpListingParser reads a listing as it arrives with a bound on its size and its
// entries, so an endless or huge reply ends the listing instead of taking the memory.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>

struct TFtpListEntry {
  enum Kind { ekFile, ekFolder, ekOther };
  QByteArray name;
  Kind kind = ekOther;
  // Last-write time in nanoseconds since the epoch; 0 when the line gives none (or one that
  // nanoseconds since the epoch cannot hold).
  std::int64_t lastWriteTime = 0;
  // The "unique" fact of a machine listing (the same for every name of the same file or folder,
  // links followed); empty when the server gives none.
  QByteArray unique;
  // The "cdir" entry of a machine listing: the listed folder itself (of kind ekOther).
  bool self = false;
};

// One line of an MLSD reply ("modify=20240102030405;type=file; a.txt"), or the fact line of an
// MLST reply without its leading blank. False for a line that is not a listing entry. The "cdir"
// and "pdir" entries are of kind ekOther.
bool parseMlsdLine(const QByteArray& line, TFtpListEntry& entry);

// One line of a Unix-style LIST reply ("-rw-r--r-- 1 u g 3 Dec 13 09:51 a.txt"). A time without
// a year belongs to the latest year that does not put it more than a day after nowSeconds.
// False for lines that are not entries ("total 12", other listing styles).
bool parseListLine(const QByteArray& line, TFtpListEntry& entry, std::int64_t nowSeconds);

// Why a listed name cannot be a name in the listed folder, or nullptr when it can: it holds a
// zero byte (a command would get only the part before it) or a "/" (a name in another folder),
// or it is "." or ".." (the folder itself, its parent).
const char* ftpNameFault(const QByteArray& name);

// One listing read as it arrives. feed() takes the bytes in any pieces (lines split on LF with
// an optional CR) and hands each entry on; the last line needs no line end (finish()).
// Unparsable lines are skipped. A listing of more than maxBytes bytes or maxEntries entries is
// refused: feed() returns false from then on and nothing more is handed on.
class TFtpListingParser final {
 public:
  static constexpr qsizetype kMaxBytes = qsizetype(256) * 1024 * 1024;
  static constexpr qsizetype kMaxEntries = 2000000;
  enum TState { lsReading, lsTooLarge, lsTooManyEntries };

  TFtpListingParser(bool machineListing, std::int64_t nowSeconds, std::function<void(TFtpListEntry&)> onEntry,
                    qsizetype maxBytes = kMaxBytes, qsizetype maxEntries = kMaxEntries);
  TFtpListingParser(const TFtpListingParser&) = delete;
  TFtpListingParser& operator=(const TFtpListingParser&) = delete;

  bool feed(const char* data, qsizetype size);
  // The last line, when the listing does not end with a line end. False when refused.
  bool finish();
  TState state() const { return FState; }
  qsizetype entries() const { return FEntries; }

 private:
  bool takeLine();

  bool FMachineListing;
  std::int64_t FNow;
  std::function<void(TFtpListEntry&)> FOnEntry;
  qsizetype FMaxBytes, FMaxEntries;
  qsizetype FBytes = 0;
  qsizetype FEntries = 0;
  TState FState = lsReading;
  QByteArray FLine;  // the line being received
  TFtpListEntry FEntry;
};

// A whole listing at once (within the parser's bounds).
QList<TFtpListEntry> parseFtpListing(const QByteArray& listing, bool machineListing, std::int64_t nowSeconds);
