// Real FTP servers for tests, run with the system's Python on a loopback port: the pyftpdlib
// script of the test data (one user with a home folder, plain or with explicit TLS), and a
// scripted server that sends listings byte for byte as a test gives them, which no file system
// could hold (hostile names, endless replies).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "testenv.h"

class TFtpTestServer final {
 public:
  struct Options {
    bool tls = false;
    bool noMachineListing = false;
    int port = 0;  // 0: a free one
  };

  ~TFtpTestServer() { stop(); }

  // Starts the server; false (with the reason in error()) when it did not come up.
  bool start(const QString& home, const QString& user, const QString& password, Options options) {
    FOptions = options;
    QStringList args{QStringLiteral(TOLVANE_TEST_DATA_DIR "/ftp/ftpserver.py"),
                     "--home",
                     home,
                     "--user",
                     user,
                     "--password",
                     password};
    if (options.port) args << "--port" << QString::number(options.port);
    if (options.noMachineListing) args << "--no-mlsd";
    if (options.tls) {
      if (!makeCertificate()) return false;
      args << "--cert" << certFile() << "--key" << keyFile();
    }
    return testenv::startServerScript(FProcess, args, &FPort, &FError);
  }

  void stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }

  int port() const { return FPort; }
  qint64 pid() const { return FProcess.processId(); }
  QString error() const { return FError; }
  QString certFile() const { return testenv::testFolder() + "ftp-cert.pem"; }
  QString keyFile() const { return testenv::testFolder() + "ftp-key.pem"; }

 private:
  bool makeCertificate() { return testenv::makeLoopbackCertificate(certFile(), keyFile(), &FError); }

  QProcess FProcess;
  Options FOptions;
  int FPort = 0;
  QString FError;
};

class TScriptedFtpServer final {
 public:
  ~TScriptedFtpServer() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }

  // The MLSD reply of a folder as the client changes to it ("/" the login folder, "/in/"); it
  // may be set again while the server runs.
  void setListing(const QString& folder, const QByteArray& listing) {
    if (!FListingFiles.contains(folder)) {
      FListingFiles.insert(folder,
                           testenv::testFolder() + QStringLiteral("listing-%1").arg(FListingFiles.size()));
      FArgs << "--mlsd" << folder << FListingFiles.value(folder);
    }
    testenv::writeFile(FListingFiles.value(folder), listing);
  }
  // The first MLSD of the folder is answered with "451".
  void failFirstListing(const QString& folder) { FArgs << "--fail-first" << folder; }
  // The folder and every folder below it, made up as asked for: width subfolders "d0", "d1", ...
  // and one file "f.txt" in each, without end.
  void setEndlessTree(const QString& folder, int width) {
    FArgs << "--tree" << folder << QString::number(width);
  }
  // An MLSD reply that never ends: kind "long" (lines of 4 KiB, names "*.txt") or "many" (short
  // lines, names "*.log").
  void setEndless(const QString& folder, const QString& kind) { FArgs << "--endless" << folder << kind; }

  bool start() {
    return testenv::startServerScript(
        FProcess, QStringList{QStringLiteral(TOLVANE_TEST_DATA_DIR "/ftp/scriptedserver.py")} + FArgs, &FPort,
        &FError);
  }
  int port() const { return FPort; }
  QString error() const { return FError; }

 private:
  QProcess FProcess;
  QStringList FArgs;
  QHash<QString, QString> FListingFiles;
  int FPort = 0;
  QString FError;
};
