/*
 * Checks that after installCrashHandler a fatal signal writes an Error line naming the signal,
 * followed by a call stack, to the diagnostic log, and still ends the process by that same signal.
 * Each case forks a child that turns off core dumps, sends stderr to /dev/null, installs the
 * handler and crashes. The parent waits for the child, checks how it ended, then matches the log
 * with a pattern keyed to the child's pid.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "logging/crashhandler.h"
#include "logging/logger.h"
#include "logtest.h"
#include "testenv.h"

namespace {
// Volatile and zero, so the store in the SIGSEGV case really writes to address 0 at run time.
volatile std::uintptr_t gNowhere = 0;
}  // namespace

// Exported (the program links with -rdynamic) so that its name shows in the call stack.
extern "C" [[gnu::noinline]] void tolvaneCrashTestCrash(int how) {
  switch (how) {
    case SIGSEGV:
      *reinterpret_cast<volatile int*>(gNowhere) = 1;
      break;
    case SIGABRT:
      std::abort();
    default:
      std::raise(how);
      gNowhere = 0;  // keeps the call to raise from becoming a jump
  }
}

TEST(CrashHandler, FatalSignalsWriteTheCallStackToTheDiagnosticLog) {
#ifdef TOLVANE_SANITIZED
  GTEST_SKIP() << "sanitizer builds keep their own reports";
#endif
  const QString logPath = TLogger::GetLogger()->LogFileName();
  const struct {
    int sig;
    const char* name;
    const char* address;
    const char* frame;  // a function the stack must name
  } cases[] = {{SIGSEGV, "SIGSEGV", " at address 0x0", "tolvaneCrashTestCrash"},
               {SIGABRT, "SIGABRT", "", "(abort+"},
               {SIGFPE, "SIGFPE", " at address 0x", "tolvaneCrashTestCrash"}};
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A zero core limit keeps the deliberate crashes from leaving core files.
      const struct rlimit noCore { 0, 0 };
      ::setrlimit(RLIMIT_CORE, &noCore);
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDERR_FILENO);
      installCrashHandler();
      // The _exit after this is reached only if the signal did not end the child; the WIFSIGNALED
      // check then fails.
      tolvaneCrashTestCrash(c.sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The handler passes the signal on: the process ends by it, as without a handler.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig) << c.name;

    const QString text = QString::fromUtf8(logtest::readAll(logPath));
    // The address text is escaped and followed by [0-9a-f]*. For SIGABRT it is empty, so nothing
    // stands before "; call stack". Group 1 takes every complete line after the header.
    const QRegularExpression line(
        QStringLiteral(
            R"(\nError \[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\] :  \(ThreadID:%1\) Fatal signal %2 )"
            R"(\(%3\)%4[0-9a-f]*; call stack follows:\r\n((?:.*\n)+))")
            .arg(child)
            .arg(c.sig)
            .arg(QLatin1String(c.name), QRegularExpression::escape(QLatin1String(c.address))));
    const auto m = line.match(text);
    ASSERT_TRUE(m.hasMatch()) << c.name << "\n" << text.toStdString();
    EXPECT_TRUE(m.captured(1).contains(QLatin1String(c.frame))) << m.captured(1).toStdString();
  }
}
