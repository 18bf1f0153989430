/*
 * Runs shell steps as the account nobody: setpriv drops the user, the group and the supplementary
 * groups, then runs /bin/sh -c with the script. unavailable() is asked first, through the skip
 * macro, because the runners assume root and a build folder nobody can reach. sharedFolder() gives
 * both accounts a place to meet. quoted() turns paths into single-quoted shell words, and
 * returns() bounds steps of the test's own.
 */
#include "otheraccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <thread>

#include "testenv.h"

namespace otheraccount {
namespace {
QStringList asNobody(const QString& script) {
  return {QStringLiteral("--reuid=nobody"),
          QStringLiteral("--regid=nogroup"),
          QStringLiteral("--clear-groups"),
          QStringLiteral("--"),
          QStringLiteral("/bin/sh"),
          QStringLiteral("-c"),
          script};
}
}  // namespace

QString unavailable() {
  if (::geteuid() != 0) return QStringLiteral("only root can run a step as another account (nobody)");
  // Probed once per process and cached: nobody running cd into the stage folder shows whether
  // every folder above it can be passed through.
  static const QString reach = [] {
    QProcess p;
    p.start(QStringLiteral("setpriv"), asNobody(QStringLiteral("cd ") + quoted(testenv::stageFolder())));
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
      return QStringLiteral("setpriv cannot run a step as nobody here");
    if (p.exitCode() != 0)
      return QStringLiteral("nobody cannot reach the build folder %1: skipped").arg(testenv::stageFolder());
    return QString();
  }();
  return reach;
}

QString sharedFolder(const QString& name) {
  const QString base = testenv::testFolder();
  // The way down to the test's folder (under a private temporary folder) opened for passing
  // through: only the folders the tests made (the first one they did not make is /tmp).
  for (QString dir = QDir::cleanPath(base); dir.startsWith(QStringLiteral("/tmp/"));
       dir = QFileInfo(dir).path())
    ::chmod(QFile::encodeName(dir).constData(), 0711);
  const QString folder = base + name;
  QDir().mkpath(folder);
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  return folder + QLatin1Char('/');
}

int run(const QString& script) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QStringLiteral("setpriv"), asNobody(script));
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

TBackground::TBackground(const QString& script) {
  FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  FProcess.start(QStringLiteral("setpriv"), asNobody(script));
  FProcess.waitForStarted(10000);
}

TBackground::~TBackground() {
  FProcess.kill();
  FProcess.waitForFinished(10000);
}

std::unique_ptr<TBackground> start(const QString& script) { return std::make_unique<TBackground>(script); }

bool returns(const std::function<void()>& step, int ms) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The flag lives in a shared_ptr and step is copied in, so a thread still running after the wait
  // gives up touches only what it owns.
  std::thread([step, done] {
    step();
    *done = true;
  }).detach();
  return testenv::waitFor([&] { return done->load(); }, ms);
}

QString quoted(const QString& path) {
  QString q = path;
  // Each quote closes the quoted run, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}
}  // namespace otheraccount
