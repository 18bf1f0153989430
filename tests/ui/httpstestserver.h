// A real HTTPS server for tests: the script of the test data run with the system's Python on a
// loopback port, with a certificate made for 127.0.0.1. It answers every GET with the content of
// one file, read anew for each request, so a test changes the answer by rewriting the file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "testenv.h"

class THttpsTestServer final {
 public:
  struct Options {
    int status = 200;
    double delaySeconds = 0;
  };

  ~THttpsTestServer() { stop(); }

  // Starts the server; false (with the reason in error()) when it did not come up.
  bool start() { return start(Options()); }
  bool start(Options options) {
    if (!makeCertificate()) return false;
    testenv::writeFile(bodyFile(), QByteArray());
    return testenv::startServerScript(
        FProcess,
        {QStringLiteral(TOLVANE_TEST_DATA_DIR "/https/httpsserver.py"), "--cert", certFile(), "--key",
         keyFile(), "--body", bodyFile(), "--status", QString::number(options.status), "--delay",
         QString::number(options.delaySeconds)},
        &FPort, &FError);
  }

  void stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }

  // What the server answers from now on.
  void setAnswer(const QByteArray& body) { testenv::writeFile(bodyFile(), body); }
  // The request lines seen so far ("GET /path").
  QStringList requests() {
    FRequests += QString::fromUtf8(FProcess.readAllStandardError());
    return FRequests.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  int port() const { return FPort; }
  QString url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FPort).arg(path);
  }
  QString error() const { return FError; }
  QString certFile() const { return testenv::testFolder() + "https-cert.pem"; }
  QString keyFile() const { return testenv::testFolder() + "https-key.pem"; }
  QString bodyFile() const { return testenv::testFolder() + "https-answer.txt"; }

 private:
  bool makeCertificate() { return testenv::makeLoopbackCertificate(certFile(), keyFile(), &FError); }

  QProcess FProcess;
  int FPort = 0;
  QString FError;
  QString FRequests;
};
