#include "watch/ftpmonitor.h"

#include <QDateTime>
#include <QUrl>

#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "watch/curllibrary.h"
#include "watch/filefilter.h"
#include "watch/ftplisting.h"

namespace {

constexpr long kDefaultConnectTimeout = 10;
constexpr long kDefaultStallTimeout = 60;

long secondsFromEnvironment(const char* name, long fallback) {
  bool ok = false;
  const long value = qEnvironmentVariable(name).trimmed().toLong(&ok);
  return ok && value > 0 ? value : fallback;
}

QByteArray percentDecoded(const QString& encoded) {
  return QByteArray::fromPercentEncoding(encoded.toLatin1());
}

// A server folder ("in/data/") as a URL path for curl: each name percent-encoded.
QByteArray encodedFolder(const QByteArray& folder) {
  QByteArray result;
  for (const QByteArray& part : folder.split('/')) {
    if (part.isEmpty()) continue;
    result += part.toPercentEncoding() + '/';
  }
  return result;
}

size_t appendBody(char* data, size_t size, size_t count, void* userData) {
  static_cast<QByteArray*>(userData)->append(data, qsizetype(size * count));
  return size * count;
}

// Curl errors that say the folder cannot be listed while the server itself answers.
bool isFolderError(CURLcode rc) {
  return rc == CURLE_REMOTE_ACCESS_DENIED || rc == CURLE_FTP_COULDNT_RETR_FILE ||
         rc == CURLE_REMOTE_FILE_NOT_FOUND;
}

}  // namespace

QString maskUrlPassword(const QString& text) {
  QString result = text;
  qsizetype from = 0;
  for (;;) {
    const qsizetype scheme = result.indexOf(QStringLiteral("://"), from);
    if (scheme < 0) break;
    const qsizetype start = scheme + 3;
    qsizetype end = start;
    while (end < result.size() && result[end] != u'/' && !result[end].isSpace()) ++end;
    const qsizetype at = result.lastIndexOf(u'@', end - 1);
    if (at >= start) {
      const qsizetype colon = result.indexOf(u':', start);
      if (colon >= 0 && colon < at) {
        result.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        end = colon + 1 + 3 + (end - at);
      }
    }
    from = end;
  }
  return result;
}

TFtpMonitor::TFtpMonitor(QObject* target, const QString& url, const QString& fileTypes,
                         const TFileFilter* filter, bool reportExisting, int pollEverySeconds)
    : TPollMonitor(target, QByteArray(), fileTypes, filter, reportExisting, pollEverySeconds),
      FMaskedUrl(maskUrlPassword(url)) {
  const QUrl u(url.trimmed(), QUrl::TolerantMode);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != u"ftp" && scheme != u"ftps") || u.host().isEmpty())
    throw TException(QStringLiteral("could not crack url into components"));
  const bool tls = scheme == u"ftps";
  FUser = percentDecoded(u.userName(QUrl::FullyEncoded));
  FPassword = percentDecoded(u.password(QUrl::FullyEncoded));
  QString host = u.host(QUrl::FullyEncoded);
  if (host.contains(u':')) host = u'[' + host + u']';
  FBaseUrl = "ftp://" + host.toLatin1() + ':' + QByteArray::number(u.port(21)) + '/';

  // The folder relative to the login folder: "/in/data" gives "in/data/", "/" gives "".
  QByteArray folder = percentDecoded(u.path(QUrl::FullyEncoded));
  if (folder.startsWith('/')) {
    folder.remove(0, 1);
    if (!folder.isEmpty() && !folder.endsWith('/')) folder.append('/');
  }
  FDirectoryToWatch = folder;
  dir = folder;

  FCurl = &TCurlLibrary::get();
  CURL* curl = FCurl->easy_init();
  if (!curl) throw TException(QStringLiteral("Could not create ftp connection - error 0"));
  ftpSession = curl;
  FCurl->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  FCurl->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  FCurl->easy_setopt(curl, CURLOPT_ERRORBUFFER, FErrorBuffer);
  if (!FUser.isEmpty()) {
    FCurl->easy_setopt(curl, CURLOPT_USERNAME, FUser.constData());
    FCurl->easy_setopt(curl, CURLOPT_PASSWORD, FPassword.constData());
  }
  const long connectTimeout = secondsFromEnvironment("TOLVANE_FTP_CONNECT_TIMEOUT", kDefaultConnectTimeout);
  const long stallTimeout = secondsFromEnvironment("TOLVANE_FTP_STALL_TIMEOUT", kDefaultStallTimeout);
  FCurl->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  // No progress for stallTimeout seconds ends a transfer; a slow one that moves goes on.
  FCurl->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  FCurl->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallTimeout);
  FCurl->easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallTimeout);
  if (tls) {
    FCurl->easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    FCurl->easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    FCurl->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    FCurl->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = qgetenv("TOLVANE_FTP_CA_FILE");
    if (!caFile.isEmpty()) FCurl->easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
  }
  FCurl->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  FCurl->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  FCurl->easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  FCurl->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                     static_cast<curl_xferinfo_callback>(
                         +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                           return static_cast<TFtpMonitor*>(self)->isCancelled() ? 1 : 0;
                         }));

  // Log in now (login folder, no listing), so a wrong address, user or certificate fails the
  // start; the connection stays open in the handle for the passes.
  logDebug(QStringLiteral("Connecting to %1").arg(FMaskedUrl));
  FCurl->easy_setopt(curl, CURLOPT_URL, FBaseUrl.constData());
  FCurl->easy_setopt(curl, CURLOPT_NOBODY, 1L);
  FErrorBuffer[0] = 0;
  const CURLcode rc = FCurl->easy_perform(curl);
  FCurl->easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (rc != CURLE_OK) {
    const QString reason =
        FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(FCurl->easy_strerror(rc));
    FCurl->easy_cleanup(curl);
    ftpSession = nullptr;
    const QString message =
        QStringLiteral("Could not create ftp connection - error %1 (%2)").arg(int(rc)).arg(reason);
    logError(message + QStringLiteral(": ") + FMaskedUrl);
    throw TException(message);
  }
}

TFtpMonitor::~TFtpMonitor() {
  Stop();  // the worker must be gone before the handle it uses
  if (ftpSession) FCurl->easy_cleanup(static_cast<CURL*>(ftpSession));
}

int TFtpMonitor::list(const QByteArray& folder, bool machineListing, QByteArray& body, long& responseCode) {
  CURL* curl = static_cast<CURL*>(ftpSession);
  const QByteArray url = FBaseUrl + encodedFolder(folder);
  body.clear();
  FCurl->easy_setopt(curl, CURLOPT_URL, url.constData());
  FCurl->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, machineListing ? "MLSD" : nullptr);
  FCurl->easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  FErrorBuffer[0] = 0;
  const CURLcode rc = FCurl->easy_perform(curl);
  responseCode = 0;
  FCurl->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
  return int(rc);
}

bool TFtpMonitor::scanFolder(const QByteArray& folder, bool firstPass) {
  if (!ftpSession) return false;
  return scanServerFolder(folder, firstPass);
}

bool TFtpMonitor::scanServerFolder(const QByteArray& folder, bool firstPass) {
  notify(kProgressCode,
         QStringLiteral("Polling ") + displayName(folder) + QStringLiteral(" for ") + wildcards);
  QByteArray body;
  long code = 0;
  CURLcode rc = CURLcode(list(folder, FMachineListing, body, code));
  if (rc == CURLE_FTP_COULDNT_RETR_FILE && FMachineListing && code >= 500 && code <= 504) {
    // "Command not understood": a server without machine listings.
    logInfo(QStringLiteral("%1 offers no MLSD listing, using LIST").arg(FMaskedUrl));
    FMachineListing = false;
    rc = CURLcode(list(folder, false, body, code));
  }
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK) return false;
    const QString reason =
        FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(FCurl->easy_strerror(rc));
    logDebug(QStringLiteral("Listing \"%1\" on %2 failed - error %3 (%4)")
                 .arg(displayName(folder), FMaskedUrl)
                 .arg(int(rc))
                 .arg(reason));
    // A subfolder that vanished is skipped; anything else means the server is away, and then
    // the whole pass counts as failed so that no file is reported removed because of it.
    if (!isFolderError(rc)) FPassFailed = true;
    return false;
  }

  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  const QList<TFtpListEntry> entries = parseFtpListing(body, FMachineListing, now);
  body.clear();
  for (const TFtpListEntry& entry : entries) {
    if (isCancelled() || FPassFailed) break;
    if (entry.kind == TFtpListEntry::ekFolder) {
      if (FWatchSubFolders && entry.name != "." && entry.name != ".." && !entry.name.contains('/'))
        scanServerFolder(folder + entry.name + '/', firstPass);
    } else if (entry.kind == TFtpListEntry::ekFile) {
      if (entry.name.contains('/') || !nameMatchesFilter(entry.name, Pcre)) continue;
      checkFile(folder + entry.name, entry.lastWriteTime, firstPass);
    }
  }
  return true;
}
