// The FTP polling monitor: a polling monitor whose listing comes from an FTP server through
// libcurl. One curl handle per monitor, connected (and logged in) in the constructor and reused
// for every listing; a connection that broke is made again by the next pass. "ftps://" requires
// explicit TLS (AUTH TLS) with the server's certificate and host name verified. Listings use
// MLSD (times to the second); a server without MLSD is listed with LIST, whose times are coarser.
//
// Names reported are the server folder plus the file name ("in/data/a.txt"); the folder is the
// URL path relative to the login folder. Subfolders are listed one after the other, never nested.
//
// Time limits (seconds, environment): TOLVANE_FTP_CONNECT_TIMEOUT (default 10) for a connection,
// TOLVANE_FTP_STALL_TIMEOUT (default 60) for a transfer or a reply that makes no progress at all;
// a slow listing that keeps moving is never cut. TOLVANE_FTP_CA_FILE names a PEM file of trusted
// certificates instead of the system's store.
#pragma once

#include <QString>

#include "watch/pollmonitor.h"

struct TCurlLibrary;

// The text with the password of every URL in it replaced by "***" ("ftp://u:***@host/"), for
// log lines. Texts without a URL come back unchanged.
QString maskUrlPassword(const QString& text);

class TFtpMonitor final : public TPollMonitor {
 public:
  // Connects; throws TException "could not crack url into components" when the URL cannot be
  // split, "Could not create ftp connection - error <code> (<reason>)" when the server cannot be
  // reached, refuses the login, offers no TLS for "ftps://" or fails its verification.
  TFtpMonitor(QObject* target, const QString& url, const QString& fileTypes, const TFileFilter* filter,
              bool reportExisting, int pollEverySeconds);
  ~TFtpMonitor() override;

  // False once the server was found to have no MLSD and LIST is used instead.
  bool usesMachineListing() const { return FMachineListing; }

 protected:
  bool scanFolder(const QByteArray& folder, bool firstPass) override;

 private:
  // One listing of a server folder ("" = login folder, else ending in "/"). Returns the curl
  // result; the listing text in body.
  int list(const QByteArray& folder, bool machineListing, QByteArray& body, long& responseCode);
  bool scanServerFolder(const QByteArray& folder, bool firstPass);

  void* ftpSession = nullptr;  // CURL*
  const TCurlLibrary* FCurl = nullptr;
  QByteArray FBaseUrl;  // "ftp://host:port/" as curl gets it, without credentials
  QString FMaskedUrl;   // the URL for log lines
  QByteArray FUser, FPassword;
  bool FMachineListing = true;
  char FErrorBuffer[256] = {};
};
