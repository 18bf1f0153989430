// An exception that escapes a thread's entry or an event handler is logged, said on standard
// error and ends the program's event loop with exit code 1; a silent abort ends only its handler.
#include "logging/uncaught.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <thread>

#include "base/exception.h"
#include "logging/logger.h"
#include "logtest.h"
#include "testenv.h"

namespace {
// Standard error goes to a file while it lives.
class TCapturedStderr final {
 public:
  explicit TCapturedStderr(const QString& file) : FFile(file), FSaved(::dup(STDERR_FILENO)) {
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~TCapturedStderr() { restore(); }
  QByteArray text() {
    restore();
    return logtest::readAll(FFile);
  }

 private:
  void restore() {
    if (FSaved < 0) return;
    ::dup2(FSaved, STDERR_FILENO);
    ::close(FSaved);
    FSaved = -1;
  }
  QString FFile;
  int FSaved;
};

// The exit code the main thread's event loop ends with when it runs what was queued; 7 when
// nothing ends it (after a generous while, so that a missing exit fails instead of hanging).
int exitCodeOfQueuedWork() {
  QTimer failSafe;
  failSafe.setSingleShot(true);
  QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  failSafe.start(60000);
  return QCoreApplication::exec();
}
}  // namespace

TEST(UncaughtException, EndsTheProgramWithExitCode1AndSaysWhereWhileASilentAbortEndsOnlyItsHandler) {
  const struct {
    const char* Case;
    bool Thread;  // else an event handler
    bool Silent;  // an EAbort
    const char* Said;
  } cases[] = {
      {.Case = "silent abort in an event handler", .Thread = false, .Silent = true, .Said = ""},
      {.Case = "error in an event handler",
       .Thread = false,
       .Silent = false,
       .Said = "Unexpected error in an event handler: boom (the program ends)\n"},
      {.Case = "error in a thread",
       .Thread = true,
       .Silent = false,
       .Said = "Unexpected error in the test thread: boom (the program ends)\n"},
  };
  for (const auto& c : cases) {
    TCapturedStderr err(testenv::testFolder() + "stderr");
    auto fail = [&c] {
      if (c.Silent) throw EAbort();
      throw TException(QStringLiteral("boom"));
    };
    if (c.Thread) {
      std::thread([&] { threadEntry("the test thread", fail); }).join();
    } else {
      try {
        fail();
      } catch (...) {
        EXPECT_EQ(eventHandlerFailed(), c.Silent) << c.Case;
      }
    }
    // A silent abort asks for nothing: there is no exit to wait for.
    if (!c.Silent) {
      EXPECT_EQ(exitCodeOfQueuedWork(), 1) << c.Case;
    }
    EXPECT_EQ(err.text(), QByteArray(c.Said)) << c.Case;
    const QByteArray log = logtest::readAll(TLogger::GetLogger()->LogFileName());
    if (c.Silent) {
      EXPECT_FALSE(log.contains("Unexpected error")) << c.Case;
    } else {
      EXPECT_TRUE(log.contains(QByteArray("Unexpected error in ") +
                               (c.Thread ? "the test thread" : "an event handler") +
                               ": the program ends Exception boom\r\nStack trace follows:"))
          << c.Case << "\n"
          << log.toStdString();
    }
  }
}
