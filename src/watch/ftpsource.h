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
// A server's tree may loop (a link to a folder above, which a server that follows links lists
// again and again) or never end (folders made up as they are asked for). One pass lists every
// folder once: where the server gives "unique" facts (RFC 3659; the listed folder's own comes
// from an MLST after its listing), a folder whose identity was listed before in the pass is not
// listed again. It lists at most 64 folders deep and 100,000 folders in all; a warning names the
// first folder a loop or a bound left out (once). A pass cut short by a bound still counts.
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

  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxFolders = 100000;
  // The bounds of one pass's walk (tests lower them): folders below the watched one, and
  // listings in all.
  void setWalkBounds(int maxDepth, int maxFolders) {
    FMaxDepth = maxDepth;
    FMaxFolders = maxFolders;
  }

 private:
  // One listing of a server folder ("" = login folder, else ending in "/"), its bytes read by
  // parser as they arrive. Returns the curl result (a write error when the parser refused).
  // identity: when given, the folder's "unique" fact is asked for after the listing (MLST) and
  // put there (left empty when the server does not say).
  int listOne(const QByteArray& folder, TFtpListingParser& parser, long& responseCode,
              QByteArray* identity = nullptr);
  bool listFolder(const QByteArray& folder, int depth, bool recursive, const TFileFilter* filter,
                  TListingVisitor& visitor);
  // A folder left out of the pass, and why: a warning, once per folder.
  void leftOut(const QByteArray& folder, const QString& why, TListingVisitor& visitor);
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
  QSet<QByteArray> FWarnedFolders;                       // folders left out, already warned about
  int FMaxDepth = kMaxDepth;
  int FMaxFolders = kMaxFolders;
  int FFoldersListed = 0;            // in the running pass
  bool FWalkCut = false;             // the running pass reached its bound of folders
  QSet<QByteArray> FVisitedFolders;  // identities of the folders the running pass listed
  QByteArray FName;                  // a folder whose name must be led by "./"
  char FErrorBuffer[256] = {};
};
