#include "watch/ftpsource.h"

#include <QDateTime>
#include <QUrl>
#include <memory>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/filename.h"
#include "base/urlmask.h"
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

// The listing's bytes go to its parser as they arrive; a reply past the parser's bounds ends the
// transfer (curl then reports a write error).
size_t feedParser(char* data, size_t size, size_t count, void* userData) {
  return static_cast<TFtpListingParser*>(userData)->feed(data, qsizetype(size * count)) ? size * count : 0;
}

// The server's replies while a folder's identity is asked for (kept up to a bound).
size_t collectReply(char* data, size_t size, size_t count, void* userData) {
  auto* reply = static_cast<QByteArray*>(userData);
  if (reply->size() < 64 * 1024) reply->append(data, qsizetype(size * count));
  return size * count;
}

// The "unique" fact of an MLST reply ("250-...", " facts; name", "250 ..."); empty without one.
QByteArray uniqueOfMlstReply(const QByteArray& reply) {
  bool inReply = false;
  for (QByteArray line : reply.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.startsWith("250-")) {
      inReply = true;
    } else if (inReply && line.startsWith(' ')) {
      TFtpListEntry entry;
      if (parseMlsdLine(line.mid(1), entry)) return entry.unique;
    } else {
      inReply = false;
    }
  }
  return QByteArray();
}

// New warnings about skipped names in one listing; more than that are counted in one line.
constexpr int kNameWarningsPerListing = 10;
// Names warned about are remembered (so a name is named once, not at every poll) up to this many.
constexpr int kRememberedNameWarnings = 1000;

// Curl errors that say the folder cannot be listed while the server itself answers.
bool isFolderError(CURLcode rc) {
  return rc == CURLE_REMOTE_ACCESS_DENIED || rc == CURLE_FTP_COULDNT_RETR_FILE ||
         rc == CURLE_REMOTE_FILE_NOT_FOUND;
}

}  // namespace

TFtpListing::TFtpListing(const QString& url) : FMaskedUrl(maskUrlPasswords(url)) {
  const QUrl u(url.trimmed(), QUrl::TolerantMode);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != u"ftp" && scheme != u"ftps") || u.host().isEmpty())
    throw TException(QStringLiteral("could not crack url into components"));
  FTls = scheme == u"ftps";
  FUser = percentDecoded(u.userName(QUrl::FullyEncoded));
  FPassword = percentDecoded(u.password(QUrl::FullyEncoded));
  QString host = u.host(QUrl::FullyEncoded);
  if (host.contains(u':')) host = u'[' + host + u']';
  FBaseUrl = "ftp://" + host.toLatin1() + ':' + QByteArray::number(u.port(21)) + '/';
  FShownBase = scheme + QStringLiteral("://") + host +
               (u.port() >= 0 ? QStringLiteral(":%1").arg(u.port()) : QString()) + u'/';

  // The folder relative to the login folder: "/in/data" gives "in/data/", "/" gives "".
  QByteArray folder = percentDecoded(u.path(QUrl::FullyEncoded));
  if (folder.startsWith('/')) {
    folder.remove(0, 1);
    if (!folder.isEmpty() && !folder.endsWith('/')) folder.append('/');
  }
  FFolder = folder;
}

bool TFtpListing::isCancelled() const {
  if (FVisitor) return FVisitor->cancelled();
  return FConnectCancelled && FConnectCancelled->load();
}

void TFtpListing::connect(const std::atomic<bool>& cancelled) {
  const bool tls = FTls;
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
  FCurl->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &feedParser);
  FCurl->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  FCurl->easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  FCurl->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                     static_cast<curl_xferinfo_callback>(
                         +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                           return static_cast<TFtpListing*>(self)->isCancelled() ? 1 : 0;
                         }));

  // Log in now (login folder, no listing), so a wrong address, user or certificate fails the
  // start; the connection stays open in the handle for the passes.
  logDebug(QStringLiteral("Connecting to %1").arg(FMaskedUrl));
  FCurl->easy_setopt(curl, CURLOPT_URL, FBaseUrl.constData());
  FCurl->easy_setopt(curl, CURLOPT_NOBODY, 1L);
  FErrorBuffer[0] = 0;
  FConnectCancelled = &cancelled;
  const CURLcode rc = FCurl->easy_perform(curl);
  FConnectCancelled = nullptr;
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

TFtpListing::~TFtpListing() {
  if (ftpSession) FCurl->easy_cleanup(static_cast<CURL*>(ftpSession));
}

int TFtpListing::listOne(const QByteArray& folder, TFtpListingParser& parser, long& responseCode,
                         QByteArray* identity) {
  CURL* curl = static_cast<CURL*>(ftpSession);
  const QByteArray url = FBaseUrl + encodedFolder(folder);
  FCurl->easy_setopt(curl, CURLOPT_URL, url.constData());
  FCurl->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, FMachineListing ? "MLSD" : nullptr);
  FCurl->easy_setopt(curl, CURLOPT_WRITEDATA, &parser);
  // The folder's own identity: an MLST of it after the listing, while curl is still in it. A
  // server without MLST refuses it, which ends nothing ("*").
  curl_slist* afterwards = nullptr;
  QByteArray reply;
  if (identity) {
    afterwards = FCurl->slist_append(nullptr, "*MLST .");
    FCurl->easy_setopt(curl, CURLOPT_POSTQUOTE, afterwards);
    FCurl->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectReply);
    FCurl->easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  }
  FErrorBuffer[0] = 0;
  CURLcode rc = FCurl->easy_perform(curl);
  if (rc == CURLE_OK && !parser.finish()) rc = CURLE_WRITE_ERROR;
  responseCode = 0;
  FCurl->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
  if (identity) {
    FCurl->easy_setopt(curl, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    FCurl->easy_setopt(curl, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    FCurl->easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    FCurl->slist_free_all(afterwards);
    *identity = rc == CURLE_OK ? uniqueOfMlstReply(reply) : QByteArray();
  }
  return int(rc);
}

bool TFtpListing::list(bool recursive, const TFileFilter* filter, TListingVisitor& visitor) {
  if (!ftpSession) return false;
  FVisitor = &visitor;
  FPassFailed = false;
  FFoldersListed = 0;
  FWalkCut = false;
  const bool listed = listFolder(FFolder, 0, recursive, filter, visitor);
  FVisitedFolders = {};
  FVisitor = nullptr;
  return listed && !FPassFailed;
}

void TFtpListing::leftOut(const QByteArray& folder, const QString& why, TListingVisitor& visitor) {
  if (FWarnedFolders.contains(folder)) return;
  if (FWarnedFolders.size() < kRememberedNameWarnings) FWarnedFolders.insert(folder);
  visitor.warning(
      QStringLiteral("Warning: the folder %1 is not listed: %2").arg(FShownBase + displayName(folder), why));
}

bool TFtpListing::listFolder(const QByteArray& folder, int depth, bool recursive, const TFileFilter* filter,
                             TListingVisitor& visitor) {
  visitor.folderListed(folder);
  ++FFoldersListed;
  QByteArray identity;  // the folder's own "unique" fact, when the server gives it
  // What the rest of the pass needs of the listing: its files that pass the filter and, for a
  // recursive watch, its folders; names that cannot be names in this folder are set aside.
  std::vector<TFtpListEntry> entries;
  std::vector<std::pair<QByteArray, const char*>> refused;
  qsizetype refusedMore = 0;
  const auto keep = [&](TFtpListEntry& entry) {
    if (entry.kind == TFtpListEntry::ekOther) {
      if (entry.self && !entry.unique.isEmpty()) identity = entry.unique;
      return;
    }
    if (entry.kind == TFtpListEntry::ekFile) entry.unique.clear();  // only folders need it
    if (const char* fault = ftpNameFault(entry.name)) {
      // "." and ".." as folders are what a listing of all entries shows.
      if (entry.kind == TFtpListEntry::ekFolder && (entry.name == "." || entry.name == "..")) return;
      if (FWarnedNames.contains(folder + entry.name)) return;
      if (refused.size() < kNameWarningsPerListing)
        refused.emplace_back(entry.name, fault);
      else
        ++refusedMore;
      return;
    }
    if (entry.kind == TFtpListEntry::ekFolder ? recursive : nameMatchesFilter(entry.name, filter))
      entries.push_back(std::move(entry));
  };

  long code = 0;
  std::unique_ptr<TFtpListingParser> parser;
  const auto listWith = [&] {
    entries.clear();
    refused.clear();
    refusedMore = 0;
    parser = std::make_unique<TFtpListingParser>(FMachineListing, QDateTime::currentSecsSinceEpoch(), keep);
    // Below the watched folder each folder's identity comes with its parent's listing; the
    // watched folder's own is asked for, unless the listing gives it.
    QByteArray asked;
    const bool ask = depth == 0 && recursive && FMachineListing;
    const CURLcode rc = CURLcode(listOne(folder, *parser, code, ask ? &asked : nullptr));
    if (identity.isEmpty()) identity = asked;
    return rc;
  };
  CURLcode rc = listWith();
  if (rc == CURLE_FTP_COULDNT_RETR_FILE && FMachineListing && code >= 500 && code <= 504) {
    // "Command not understood": a server without machine listings.
    logInfo(QStringLiteral("%1 offers no MLSD listing, using LIST").arg(FMaskedUrl));
    FMachineListing = false;
    rc = listWith();
  }
  if (parser->state() != TFtpListingParser::lsReading) {
    // Refused for its size: the pass fails (and so reports no removals) and says why.
    const QString where = FShownBase + displayName(folder);
    visitor.listingFailed(
        parser->state() == TFtpListingParser::lsTooLarge
            ? QStringLiteral(
                  "Warning: the listing of %1 is larger than %2 MiB: refused, this poll has failed")
                  .arg(where)
                  .arg(TFtpListingParser::kMaxBytes / (1024 * 1024))
            : QStringLiteral(
                  "Warning: the listing of %1 has more than %2 entries: refused, this poll has failed")
                  .arg(where)
                  .arg(TFtpListingParser::kMaxEntries));
    FPassFailed = true;
    return false;
  }
  parser.reset();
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
    // The watched folder refused for good ("550 No such file or directory", not a "451" of a
    // server in trouble): nothing is there.
    if (depth == 0 && isFolderError(rc) && code >= 500 && code <= 599) visitor.folderAbsent();
    return false;
  }

  for (const auto& [name, fault] : refused) {
    if (FWarnedNames.size() < kRememberedNameWarnings) FWarnedNames.insert(folder + name);
    visitor.warning(QStringLiteral("Warning: the name \"%1\" in the listing of %2 is skipped: %3")
                        .arg(displayName(name), FShownBase + displayName(folder), QString::fromUtf8(fault)));
  }
  if (refusedMore > 0)
    visitor.warning(
        QStringLiteral("Warning: %1 more names in the listing of %2 are skipped: not valid file names")
            .arg(refusedMore)
            .arg(FShownBase + displayName(folder)));

  if (!identity.isEmpty()) FVisitedFolders.insert(identity);
  for (const TFtpListEntry& entry : entries) {
    if (visitor.cancelled() || FPassFailed) break;
    if (entry.kind == TFtpListEntry::ekFolder) {
      if (FWalkCut) continue;  // the files of the folders listed still count
      const QByteArray sub = folder + entry.name + '/';
      if (!entry.unique.isEmpty() && FVisitedFolders.contains(entry.unique)) {
        leftOut(sub, QStringLiteral("it is a folder this poll listed before under another name (a link)"),
                visitor);
        continue;
      }
      if (depth >= FMaxDepth) {
        leftOut(sub, QStringLiteral("it lies more than %1 folders deep").arg(FMaxDepth), visitor);
        continue;
      }
      if (FFoldersListed >= FMaxFolders) {
        // No further folder is listed in this pass.
        FWalkCut = true;
        visitor.listingPartial();
        leftOut(sub,
                QStringLiteral("one poll lists at most %1 folders; neither it nor those after it are listed")
                    .arg(FMaxFolders),
                visitor);
        continue;
      }
      if (!entry.unique.isEmpty()) FVisitedFolders.insert(entry.unique);
      listFolder(sub, depth + 1, recursive, filter, visitor);
      continue;
    }
    // A name that would begin with "-" (a file of the login folder, or a URL path that begins
    // so) goes on as "./" + name: a command can never take a name it is handed for an option.
    const QByteArray& head = folder.isEmpty() ? entry.name : folder;
    if (head.startsWith('-')) {
      FName.truncate(0);
      FName.append("./").append(folder);
      visitor.file(FName, entry.name.constData(), entry.name.size(), entry.lastWriteTime);
    } else {
      visitor.file(folder, entry.name.constData(), entry.name.size(), entry.lastWriteTime);
    }
  }
  return true;
}
