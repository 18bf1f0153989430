// Where a polling monitor's listings come from: a local or network folder (TLocalListing), or a
// folder on an FTP server (TFtpListing). The monitor keeps the remembered files and tells what
// changed; a source only lists.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>

class TFileFilter;

class TListingVisitor {
 public:
  virtual ~TListingVisitor() = default;
  // A folder is being listed (its name as the reports name it, ending in "/").
  virtual void folderListed(const QByteArray& folder) = 0;
  // A file whose name passes the filter, with its last-write time (nanoseconds since the epoch;
  // whole seconds where the source has no finer time). Its full name is folder (ending in "/", or
  // "" for the top of an FTP login) followed by name.
  virtual void file(const QByteArray& folder, const char* name, qsizetype nameSize,
                    std::int64_t lastWriteTime) = 0;
  // Checked between entries: true ends the listing early.
  virtual bool cancelled() const = 0;
  // Something in the listing the user should know about (a name that was skipped): a warning
  // line for the live log.
  virtual void warning(const QString& text) = 0;
  // The listing fails for the reason the text gives (a reply too large): a warning line that
  // stands for the pass's failure, and list() returns false.
  virtual void listingFailed(const QString& text) = 0;
  // The listing left folders out that it did not look into (a bound ended it early): it counts,
  // but a file not seen in it is not known to be gone.
  virtual void listingPartial() = 0;
  // The folder is not there, as the source says for certain (not a server that fails): the
  // pass fails, and it tells that no file exists.
  virtual void folderAbsent() = 0;
};

class TListingSource {
 public:
  virtual ~TListingSource() = default;
  // Blocking set-up (an FTP login), on the session's start worker. Throws TException when the
  // source cannot be had; returns early when cancelled becomes true.
  virtual void connect(const std::atomic<bool>& cancelled) { (void)cancelled; }
  // The folder the reports name files in (ends in "/"; "" for an FTP login folder).
  virtual const QByteArray& folder() const = 0;
  // One listing of the folder, and of its subfolders when recursive: in each folder the
  // subfolders first, then the files in listing order. False when the folder itself could not be
  // listed, or when the source failed in a way that says nothing about the files (a broken
  // connection, an I/O error): such a pass must report no removals. A subfolder that is gone or
  // closed to us is skipped (its files then count as removed).
  virtual bool list(bool recursive, const TFileFilter* filter, TListingVisitor& visitor) = 0;
};
