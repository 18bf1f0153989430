/*
 * Installs handlers for five fatal signals that append one timestamped line and the raw call stack
 * to the logger's file and to stderr, then end the process through the signal's default action.
 * installCrashHandler does every setup step beforehand: it copies the log path into a fixed
 * buffer, opens a fallback descriptor, takes the UTC offset and primes the unwinder. That leaves
 * the handler with fixed buffers and plain system calls only. The log file name and offset are
 * read once, so a later change is seen only after another call. In sanitized builds installation
 * does nothing.
 */
#include "logging/crashhandler.h"

#ifndef TOLVANE_SANITIZED
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QFile>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include "logging/logger.h"

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Truncated to PATH_MAX - 1 bytes at installation.
char gLogPath[PATH_MAX];
int gLogFd = -1;
long gUtcOffset = 0;  // seconds east of UTC at installation
bool gProcessId = false;
// Only the first fatal signal in any thread writes a report; a later one, including one raised
// while writing, goes straight to the default action.
std::atomic<bool> gHandling{false};
// The handler runs on this 64 KiB stack, set for the installing thread, so a report can still be
// written when the normal stack is exhausted.
alignas(16) char gAltStack[64 * 1024];

// A small append-only buffer; no allocation, no locale, no stdio.
struct TLine {
  char buf[512];
  size_t len = 0;
  void add(const char* s) {
    while (*s && len < sizeof buf) buf[len++] = *s++;
  }
  // width pads with leading zeros, e.g. v = 7, width 2 gives "07"; characters beyond the 512-byte
  // buffer are dropped.
  void addNumber(unsigned long long v, int width = 0) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    for (int i = n; i < width; ++i) add("0");
    while (n && len < sizeof buf) buf[len++] = tmp[--n];
  }
  void addHex(unsigned long long v) {
    add("0x");
    char tmp[16];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n && len < sizeof buf) buf[len++] = tmp[--n];
  }
};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// "[dd/MM/yyyy hh:mm:ss:zzz] : " in local time, from the offset taken at installation.
void addStamp(TLine& line) {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const long long local = (long long)ts.tv_sec + gUtcOffset;
  // Floors toward negative infinity for times before 1970: local = -1 gives days -1 and secs
  // 86399.
  long long days = local / 86400;
  long long secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = (long long)yoe + era * 400 + (month <= 2);
  line.add("[");
  line.addNumber(day, 2);
  line.add("/");
  line.addNumber(month, 2);
  line.add("/");
  line.addNumber((unsigned long long)year, 4);
  line.add(" ");
  line.addNumber((unsigned long long)(secs / 3600), 2);
  line.add(":");
  line.addNumber((unsigned long long)(secs / 60 % 60), 2);
  line.add(":");
  line.addNumber((unsigned long long)(secs % 60), 2);
  line.add(":");
  line.addNumber((unsigned long long)(ts.tv_nsec / 1000000), 3);
  line.add("] : ");
}

// Retries after EINTR and continues after a partial write; any other error or a zero-byte write
// ends the attempt silently.
void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void fatalSignalHandler(int sig, siginfo_t* info, void*) {
  // The calls below can change errno; it is put back before the signal is raised again.
  const int savedErrno = errno;
  if (!gHandling.exchange(true)) {
    TLine line;
    line.add("Error ");
    addStamp(line);
    line.add(" (");
    if (gProcessId) {
      line.add("ProcessID:");
      line.addNumber((unsigned long long)::getpid());
      line.add(" ");
    }
    line.add("ThreadID:");
    line.addNumber((unsigned long long)::syscall(SYS_gettid));
    line.add(") Fatal signal ");
    line.addNumber((unsigned long long)sig);
    line.add(" (");
    line.add(signalName(sig));
    line.add(")");
    // Only these four signals carry a fault address in si_addr.
    if (info && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL)) {
      line.add(" at address ");
      line.addHex((unsigned long long)(uintptr_t)info->si_addr);
    }
    line.add("; call stack follows:\r\n");

    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // The file is opened afresh for each report; if that fails, the descriptor opened at
    // installation is used instead.
    int fd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const bool opened = fd >= 0;
    if (!opened) fd = gLogFd;
    for (int target : {fd, int(STDERR_FILENO)}) {
      if (target < 0) continue;
      writeAll(target, line.buf, line.len);
      ::backtrace_symbols_fd(frames, count, target);
    }
    if (opened) ::close(fd);
  }
  // The default action ends the process (with a core dump where enabled) as if nothing had
  // caught the signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // The signal stays blocked while this handler runs, so the raised one is delivered with the
  // default action as soon as the handler returns.
  errno = savedErrno;
  ::raise(sig);
}
}  // namespace

void installCrashHandler() {
  const QByteArray path = QFile::encodeName(TLogger::GetLogger()->LogFileName());
  const size_t n = std::min(size_t(path.size()), sizeof gLogPath - 1);
  std::memcpy(gLogPath, path.constData(), n);
  gLogPath[n] = '\0';
  const int fd = ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // A repeated call replaces the earlier fallback descriptor.
  if (gLogFd >= 0) ::close(gLogFd);
  gLogFd = fd;
  gProcessId = TLogger::GetLogger()->LogProcessID();

  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  gUtcOffset = local.tm_gmtoff;

  // The first backtrace() loads the unwinder; that must not happen inside the handler.
  void* prime[2];
  ::backtrace(prime, 2);

  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_sigaction = fatalSignalHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

#else

void installCrashHandler() {}

#endif
