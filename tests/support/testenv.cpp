/*
 * Shared helpers for the test executables: reset hooks run around each test, the folder the test
 * main sets, file writing and reading, a call-recording script with its parser, and waits for
 * conditions, a Python server's port and an openssl certificate. writeFile reports to gtest; the
 * others report through return values and *error.
 */
#include "testenv.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <vector>

namespace testenv {
namespace {
// A function-local static is built on first use, so hooks registered from other files' static
// initializers find it ready.
std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> h;
  return h;
}
}  // namespace

QString gTestFolder;

QString testFolder() { return gTestFolder; }
void registerReset(std::function<void()> hook) { hooks().push_back(std::move(hook)); }
void runResets() {
  for (auto& h : hooks()) h();
}
QString stageFolder() { return QStringLiteral(TOLVANE_STAGE_DIR "/"); }

void writeFile(const QString& path, const QByteArray& data, bool executable) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

void writeRecorder(const QString& script, const QString& callsFile, const QByteArray& more) {
  const QByteArray calls = callsFile.toUtf8();
  writeFile(script,
            "#!/bin/sh\nexec 9>>\"" + calls +
                "\"\nflock 9\n"
                "{ printf 'RUN\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >&9\nexec 9>&-\n" +
                more,
            true);
}

std::vector<QByteArrayList> runs(const QString& callsFile) {
  std::vector<QByteArrayList> out;
  // Splitting that example gives RUN, "a b", "c" and a trailing empty item, which makes one run
  // {"a b","c"}. Items before the first RUN are skipped, and so are empty items.
  for (const QByteArray& item : readFile(callsFile).split('\0')) {
    if (item == "RUN")
      out.emplace_back();
    else if (!out.empty() && !item.isEmpty())
      out.back() << item;
  }
  return out;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool startServerScript(QProcess& process, const QStringList& args, int* port, QString* error) {
  process.setProgram(QStringLiteral(TOLVANE_PYTHON));
  process.setArguments(args);
  process.start();
  // Each failure sets *error and yields false through the comma operator.
  if (!process.waitForStarted(5000)) return *error = QStringLiteral("server did not start"), false;
  QByteArray out;
  while (!out.contains('\n')) {
    if (!process.waitForReadyRead(10000))
      return *error = "no port from server: " + QString::fromUtf8(process.readAllStandardError()), false;
    out += process.readAllStandardOutput();
  }
  if (!out.startsWith("PORT ")) return *error = "unexpected server output: " + QString::fromUtf8(out), false;
  *port = out.mid(5).trimmed().toInt();
  return *port > 0;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    // Checked once more so that a condition met during the last pause still counts.
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}
bool makeLoopbackCertificate(const QString& certFile, const QString& keyFile, QString* error) {
  // An existing certFile is reused without making or checking keyFile.
  if (QFile::exists(certFile)) return true;
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyFile, "-out", certFile});
  if (openssl.waitForFinished(30000) && openssl.exitCode() == 0) return true;
  *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
  return false;
}
}  // namespace testenv
