/*
 * Fetches a version list over https on a worker thread and reports the result on the thread that
 * started it. start() checks the address and the transfer library, then runs run() on FThread.
 * run() performs one blocking transfer, with the body capped at kMaxAnswer and the abort flag
 * polled by the progress callback. It then queues a lambda that joins the worker, sets FDone and
 * emits finished(). The destructor sets the abort flag and joins the worker.
 */
#include "ui/help/updaterequest.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include "base/exception.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "watch/curllibrary.h"

namespace {
// 1 MiB.
constexpr qsizetype kMaxAnswer = 1 << 20;
// Both timeouts are in seconds.
constexpr long kConnectTimeout = 10;
constexpr long kTotalTimeout = 60;

struct TTransfer {
  QByteArray body;
  bool tooLarge = false;
  const std::atomic<bool>* abort = nullptr;
};

size_t appendAnswer(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  // Returning fewer bytes than offered makes curl end the transfer with a write error; tooLarge
  // tells this case apart from other errors. For example, 1,048,000 bytes held plus a 1,000-byte
  // chunk exceeds the cap of 1,048,576.
  if (t->body.size() + qsizetype(n) > kMaxAnswer) {
    t->tooLarge = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, qsizetype(n));
  return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer; curl calls this regularly while the transfer runs.
  return static_cast<TTransfer*>(user)->abort->load() ? 1 : 0;
}
}  // namespace

TUpdateRequest::TUpdateRequest(QObject* parent) : QObject(parent) {}

TUpdateRequest::~TUpdateRequest() {
  // The flag ends a running transfer through the progress callback, so the join does not wait for
  // the timeouts.
  FAbort = true;
  if (FThread.joinable()) FThread.join();
}

bool TUpdateRequest::start(const QString& address, QString* error) {
  // A finished worker is joined before reuse; one still running makes the call fail.
  if (FThread.joinable()) {
    if (!FDone) {
      *error = QStringLiteral("A request is running already");
      return false;
    }
    FThread.join();
  }
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    *error = QStringLiteral("The version list's address is no https address: ") + address;
    return false;
  }
  try {
    // Checked here so a missing library is reported synchronously, not from the worker.
    TCurlLibrary::get();
  } catch (const std::exception& e) {
    *error = exceptionMessage(e);
    return false;
  }
  FAbort = false;
  FDone = false;
  FThread = std::thread(
      [this, address = url.toEncoded()] { threadEntry("the update check", [&] { run(address); }); });
  return true;
}

void TUpdateRequest::run(QByteArray address) {
  const TCurlLibrary& curl = TCurlLibrary::get();
  TTransfer transfer;
  transfer.abort = &FAbort;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool ok = false;
  QString error;
  long status = 0;
  CURL* handle = curl.easy_init();
  if (!handle) {
    error = QStringLiteral("Cannot create a connection");
  } else {
    curl.easy_setopt(handle, CURLOPT_URL, address.constData());
    // Keeps curl from using signals for its timeouts, which the curl library requires when it runs
    // on a thread other than the main one.
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Only https is allowed, for the first request and for every redirect, with at most three
    // redirects.
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(handle, CURLOPT_MAXREDIRS, 3L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // An environment variable can name a CA file to use instead of curl's default trust store.
    const QByteArray caFile = qgetenv("TOLVANE_UPDATE_CA_FILE");
    if (!caFile.isEmpty()) curl.easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
    curl.easy_setopt(handle, CURLOPT_TIMEOUT, kTotalTimeout);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendAnswer);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Turns on the progress callback, which the abort flag depends on.
    curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(&progress));
    curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_USERAGENT, "Tolvane update check");
    const CURLcode rc = curl.easy_perform(handle);
    // The status must be read before cleanup frees the handle.
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl.easy_cleanup(handle);
    // tooLarge is checked first because the write error it causes also makes rc nonzero.
    if (transfer.tooLarge)
      error = QStringLiteral("The answer is larger than %1 bytes").arg(kMaxAnswer);
    else if (rc != CURLE_OK)
      error = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl.easy_strerror(rc));
    else if (status != 200)
      error = QStringLiteral("The server answered with status %1").arg(status);
    else
      ok = true;
  }
  // A transfer that succeeded despite the flag counts as successful, not aborted.
  const bool aborted = !ok && FAbort.load();
  // Delivered on the starting thread; dropped when the request is gone by then.
  QMetaObject::invokeMethod(
      this,
      [this, ok, body = std::move(transfer.body), error, aborted] {
        // Waits for run() to return, so FThread can be reused by the next start().
        if (FThread.joinable()) FThread.join();
        FDone = true;
        emit finished(ok, ok ? body : QByteArray(), error, aborted);
      },
      Qt::QueuedConnection);
}
