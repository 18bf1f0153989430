// The diagnostic logger on a disk that is full: a small tmpfs mounted in a mount namespace of a
// forked child of its own (nothing else on the machine sees it), unmounted when the child is done.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/unixfd.h"
#include "logging/logger.h"
#include "logtest.h"
#include "testenv.h"

namespace {
// Appends blanks until the disk takes no more: the file's last page is full, so no further append
// can succeed without a new page.
void fillUp(const QString& file) {
  TFd fd(::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  const QByteArray blanks(64 * 1024, ' ');
  while (fd.get() >= 0 && ::write(fd.get(), blanks.constData(), size_t(blanks.size())) > 0) {
  }
}

QByteArray failure(const char* what) { return QByteArray("error ") + what + ": " + std::strerror(errno); }

// In the child: the logger's folders on a full tmpfs, three lines that cannot be written, then
// space again and two lines. Reports what the test checks: whether a call threw, and the logs.
QByteArray loggingOnAFullDisk(const QString& disk) {
  const QByteArray path = QFile::encodeName(disk);
  if (::unshare(CLONE_NEWNS) != 0) return failure("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("private mounts");
  if (::mount("tolvane-full-disk", path.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
    return failure("mount");
  for (const char* sub : {"data", "temp"}) QDir().mkpath(disk + "/" + sub);
  qputenv("XDG_DATA_HOME", path + "/data");
  qputenv("TEMP", path + "/temp");
  qputenv("TMPDIR", path + "/temp");
  resetFolderCachesForTesting();
  TLogger::resetRegistryForTesting();
  TLogger* logger = TLogger::GetLogger();
  const QString logFile = logger->LogFileName();
  const QString criticalFile = TLogger::GetLogger(1)->LogFileName();

  const QString filler = disk + "/filler";
  fillUp(filler);
  fillUp(logFile);
  fillUp(criticalFile);
  bool threw = false;
  for (int i = 1; i <= 3; ++i) {
    try {
      logWarning(QStringLiteral("lost line %1").arg(i));
    } catch (...) {
      threw = true;
    }
  }
  QFile::remove(filler);
  logWarning(QStringLiteral("written again"));
  logWarning(QStringLiteral("and once more"));
  QByteArray report = "threw " + QByteArray(threw ? "yes" : "no") + "\n";
  report += "log\n" + logtest::readAll(logFile).trimmed() + "\n";
  report += "critical\n" + logtest::readAll(criticalFile).trimmed() + "\n";
  TLogger::resetRegistryForTesting();
  ::umount2(path.constData(), MNT_DETACH);
  return report;
}
}  // namespace

TEST(LoggerOnAFullDisk, LinesThatCannotBeWrittenAreDroppedCountedAndToldOnceWritingWorksAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const QString disk = testenv::testFolder() + "disk";
  ASSERT_TRUE(QDir().mkpath(disk));
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    const QByteArray report = loggingOnAFullDisk(disk);
    writeAll(out[1], report);
    ::_exit(0);
  }
  ::close(out[1]);
  QByteArray report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
    if (n > 0) report.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ASSERT_FALSE(report.startsWith("error")) << report.toStdString();

  const QString text = QString::fromUtf8(report);
  EXPECT_TRUE(text.startsWith("threw no\n")) << text.toStdString();
  const QString log = text.section(QStringLiteral("\ncritical\n"), 0, 0);
  EXPECT_FALSE(text.contains("lost line")) << text.toStdString();
  // Told once, by the first entry that reached the file again, before it.
  EXPECT_EQ(log.count("lines were dropped"), 1) << log.toStdString();
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral(R"(Warn \[[^\]]+\] :  \(ThreadID:\d+\) 3 diagnostic log lines were dropped: )"
                         R"(neither the log nor its fallback could be written\r\n)"
                         R"(Warn \[[^\]]+\] :  \(ThreadID:\d+\) written again\r\n)"
                         R"(Warn \[[^\]]+\] :  \(ThreadID:\d+\) and once more$)"))
          .match(log)
          .hasMatch())
      << log.toStdString();
}
