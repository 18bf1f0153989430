// One request for the maker's version list over HTTPS, through libcurl (loaded when first
// needed), on a thread of its own so the window stays responsive. Only https is spoken, also
// after a redirect; the server's certificate and name are checked against the system's
// certificates, or against the file TOLVANE_UPDATE_CA_FILE names. The answer must be 200 OK and
// at most 1 MiB.
//
// finished() arrives on the thread that started the request; destroying the request aborts it
// and waits for the thread (an abort ends a transfer within a moment).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

class TUpdateRequest final : public QObject {
  Q_OBJECT
 public:
  explicit TUpdateRequest(QObject* parent = nullptr);
  ~TUpdateRequest() override;

  // Starts fetching address (an https address); false with the reason when it cannot start.
  bool start(const QString& address, QString* error);
  void abort() { FAbort = true; }
  bool isRunning() const { return FThread.joinable() && !FDone; }

 signals:
  // ok: body holds the answer; else error says why (aborted: the request was aborted).
  void finished(bool ok, const QByteArray& body, const QString& error, bool aborted);

 private:
  void run(QByteArray address);
  std::thread FThread;
  std::atomic<bool> FAbort{false};
  bool FDone = false;
};
