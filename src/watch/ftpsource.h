// The listing of a folder on an FTP server, for the polling monitor. One curl handle per source,
// connected (and logged in) by connect() on the session's start worker, and reused for every
// listing; a connection that broke is made again by the next pass. "ftps://" requires explicit
// TLS (AUTH TLS) with the server's certificate and host name verified. Listings use MLSD (times
// to the second); a server without MLSD is listed with LIST, whose times are coarser.
//
// Names reported are the server folder plus the file name ("in/data/a.txt"); the folder is the
// URL path relative to the login folder. Subfolders are listed one after the other, never nested.
// A name that would begin with "-" is reported as "./" + name, so that no command takes it for
// an option. Listed names that cannot be file names of the folder (a zero byte, a "/", "." or
// "..") are skipped with a warning, once per name; a listing larger than 256 MiB or than
// 2,000,000 entries fails the pass with a warning (TFtpListingParser).
//
// Time limits (seconds, environment): TOLVANE_FTP_CONNECT_TIMEOUT (default 10) for a connection,
// TOLVANE_FTP_STALL_TIMEOUT (default 60) for a transfer or a reply that makes no progress at all;
// a slow listing that keeps moving is never cut. TOLVANE_FTP_CA_FILE names a PEM file of trusted
// certificates instead of the system's store.
#pragma once

#include <QSet>
#include <QString>

#include "watch/listingsource.h"

struct TCurlLibrary;
class TFtpListingParser;

class TFtpListing final : public TListingSource {
 public:
  // Throws TException "could not crack url into components" when the URL cannot be split.
  explicit TFtpListing(const QString& url);
  ~TFtpListing() override;

  // Logs in; throws TException "Could not create ftp connection - error <code> (<reason>)" when
  // the server cannot be reached, refuses the login, offers no TLS for "ftps://" or fails its
  // verification, or the curl library cannot be loaded.
  void connect(const std::atomic<bool>& cancelled) override;
  const QByteArray& folder() const override { return FFolder; }
  bool list(bool recursive, const TFileFilter* filter, TListingVisitor& visitor) override;

  // False once the server was found to have no MLSD and LIST is used instead.
  bool usesMachineListing() const { return FMachineListing; }

 private:
  // One listing of a server folder ("" = login folder, else ending in "/"), its bytes read by
  // parser as they arrive. Returns the curl result (a write error when the parser refused).
  int listOne(const QByteArray& folder, TFtpListingParser& parser, long& responseCode);
  bool listFolder(const QByteArray& folder, bool recursive, const TFileFilter* filter,
                  TListingVisitor& visitor);
  bool isCancelled() const;

  void* ftpSession = nullptr;  // CURL*
  const TCurlLibrary* FCurl = nullptr;
  QByteArray FBaseUrl;  // "ftp://host:port/" as curl gets it, without credentials
  QString FMaskedUrl;   // the URL for log lines
  QString FShownBase;   // "ftp://host[:port]/" without credentials, for live-log lines
  QByteArray FUser, FPassword;
  QByteArray FFolder;
  bool FTls = false;
  bool FMachineListing = true;
  bool FPassFailed = false;
  const std::atomic<bool>* FConnectCancelled = nullptr;  // during connect
  TListingVisitor* FVisitor = nullptr;                   // during a listing
  QSet<QByteArray> FWarnedNames;                         // skipped names already warned about
  QByteArray FName;                                      // reused for every file reported
  char FErrorBuffer[256] = {};
};
