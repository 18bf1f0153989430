/*
 * Opens a target by trying each program from programs() in turn as a child process, judging each
 * child by its exit status and its standard error. open() keeps a TAttempt in FAttempts and calls
 * start(), which spawns programs()[Index] and watches it two ways: a pidfd notifier leads to
 * ended() when the child exits, and a single-shot timer leads to decided() if it is still running
 * after kVerdictMs. A failed spawn or a failing end goes through next(), which advances Index and
 * calls start() again. Once Index runs past the list, failed() is emitted. An attempt that counts
 * as done stays in FAttempts until its child is reaped.
 */
#include "ui/help/targetopener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/unixfd.h"
#include "logging/logger.h"
#include "logging/uncaught.h"

// Passed to posix_spawnp so each child gets this process's environment.
extern char** environ;

namespace {
// Standard error is read up to 64 KiB; anything longer is cut off before it is judged and logged.
constexpr qsizetype kMaxErrorOutput = 64 * 1024;

// Used for posix_spawnp's returned error number and for waitid's errno.
QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Returns -1 when the descriptor cannot be made; start() then falls back to counting the program
// as done.
int openPidFd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// A program left running when the opener goes is still reaped when it ends.
void reapLater(pid_t pid) {
  // Detached so nobody waits for it; the loop retries only on EINTR, and WEXITED consumes the exit
  // status so the child leaves no zombie.
  std::thread([pid] {
    threadEntry("the thread that waits for an opened program", [pid] {
      siginfo_t info{};
      while (::waitid(P_PID, id_t(pid), &info, WEXITED) < 0 && errno == EINTR) {
      }
    });
  }).detach();
}
}  // namespace

// Case-insensitive whole-word search anywhere in the output: "Unable to open display" matches on
// "unable", and "refus\w*" also covers "refused" and "refusing".
bool reportsFailure(const QByteArray& errorOutput) {
  static const QRegularExpression failure(
      QStringLiteral("\\b(error|failed|failure|cannot|can't|couldn't|could not|unable|not supported|"
                     "not found|no method|refus\\w*)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return failure.match(QString::fromLocal8Bit(errorOutput)).hasMatch();
}

struct TTargetOpener::TAttempt {
  QString Target;
  QByteArray Argument;
  // Counts the programs already tried: start() runs programs()[Index], and an Index at or past the
  // list's size means every program failed.
  int Index = 0;
  QString Program;
  // -1 whenever there is no child left for this attempt to reap: not started yet, already reaped,
  // or handed to reapLater().
  pid_t Pid = -1;
  TFd PidFd;
  TFd Errors;  // the program's standard error: a memory file that never fills up nor breaks
  QSocketNotifier* Notifier = nullptr;
  QTimer* Verdict = nullptr;
  // Set once opened() or failed() has been emitted; pendingCount() counts the attempts where it is
  // still false.
  bool Decided = false;

  // Stops watching. The notifier and the timer may be the senders of the signal being handled:
  // they go once it has been.
  void release() {
    stopNotifier();
    stopVerdict();
    // The descriptor is closed only after the notifier is disabled, so the notifier never watches
    // a closed descriptor.
    PidFd.reset();
    Errors.reset();
  }
  void stopNotifier() {
    if (!Notifier) return;
    Notifier->setEnabled(false);
    Notifier->deleteLater();
    Notifier = nullptr;
  }
  void stopVerdict() {
    if (!Verdict) return;
    Verdict->stop();
    Verdict->deleteLater();
    Verdict = nullptr;
  }
};

TTargetOpener::TTargetOpener(QObject* parent) : QObject(parent) {}

// Children still running are not killed; each one is handed to a detached waiter, and only the
// descriptors are closed.
TTargetOpener::~TTargetOpener() {
  for (const std::shared_ptr<TAttempt>& a : FAttempts) {
    if (a->Pid > 0) reapLater(a->Pid);
    a->release();
  }
}

QStringList TTargetOpener::programs() {
  return {QStringLiteral("xdg-open"), QStringLiteral("sensible-browser")};
}

int TTargetOpener::pendingCount() const {
  return int(std::count_if(FAttempts.begin(), FAttempts.end(),
                           [](const std::shared_ptr<TAttempt>& a) { return !a->Decided; }));
}

// The argument is converted once, so every program gets the same bytes; the shared_ptr in
// FAttempts and in the signal lambdas keeps the attempt alive.
void TTargetOpener::open(const QString& target, const QString& argument) {
  auto attempt = std::make_shared<TAttempt>();
  attempt->Target = target;
  attempt->Argument = argument.toLocal8Bit();
  FAttempts.push_back(attempt);
  start(attempt);
}

void TTargetOpener::start(const std::shared_ptr<TAttempt>& a) {
  const QStringList all = programs();
  // Decided is set before failed() is emitted, so a handler that calls pendingCount() no longer
  // counts this attempt.
  if (a->Index >= all.size()) {
    a->Decided = true;
    a->release();
    FAttempts.erase(std::remove(FAttempts.begin(), FAttempts.end(), a), FAttempts.end());
    emit failed(a->Target);
    return;
  }
  a->Program = all[a->Index];
  // A fresh memory file for each program. If it cannot be created, the descriptor stays negative
  // and standard error goes to /dev/null instead.
  a->Errors.reset(int(::memfd_create("tolvane-opener-errors", MFD_CLOEXEC)));
  const QByteArray program = a->Program.toLocal8Bit();
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(a->Argument.constData()),
                  nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // dup2 does not copy the close-on-exec flag, so descriptor 2 survives exec while the memory
  // file's own descriptor does not.
  if (a->Errors.get() >= 0)
    posix_spawn_file_actions_adddup2(&actions, a->Errors.get(), 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child keeps descriptors 0 to 2 only.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // An empty signal mask plus every signal reset to its default, so the child inherits no blocked
  // or ignored signals.
  sigset_t empty, all_;
  sigemptyset(&empty);
  sigfillset(&all_);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all_);
  // A session of its own: the viewer it starts outlives the program and its terminal's signals.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // Searches PATH. A nonzero return is the error number itself; for example, a program that is not
  // installed gives ENOENT, and the next program is tried.
  const int rc = ::posix_spawnp(&pid, program.constData(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    next(a, systemText(rc));
    return;
  }
  a->Pid = pid;
  a->PidFd.reset(openPidFd(pid));
  if (a->PidFd.get() < 0) {
    // Without a descriptor to watch, the program counts as done once it started.
    reapLater(pid);
    a->Pid = -1;
    decided(a);
    return;
  }
  ::fcntl(a->PidFd.get(), F_SETFD, FD_CLOEXEC);
  // Both the notifier and the timer run on this object's thread, so ended() and decided() never
  // run at the same time.
  a->Notifier = new QSocketNotifier(a->PidFd.get(), QSocketNotifier::Read, this);
  connect(a->Notifier, &QSocketNotifier::activated, this, [this, a] { ended(a); });
  a->Verdict = new QTimer(this);
  a->Verdict->setSingleShot(true);
  connect(a->Verdict, &QTimer::timeout, this, [this, a] { decided(a); });
  a->Verdict->start(kVerdictMs);
}

void TTargetOpener::ended(const std::shared_ptr<TAttempt>& a) {
  siginfo_t info{};
  int rc;
  // Reaps the child. On a failure other than EINTR, rc stays negative and errno names the cause.
  while ((rc = ::waitid(P_PID, id_t(a->Pid), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  a->Pid = -1;
  // The timer already emitted opened(), so how the program ended is not judged.
  if (a->Decided) {
    // Its viewer was shown: how it ends later is the viewer's business.
    a->release();
    FAttempts.erase(std::remove(FAttempts.begin(), FAttempts.end(), a), FAttempts.end());
    return;
  }
  QByteArray errors;
  if (a->Errors.get() >= 0) {
    errors.resize(kMaxErrorOutput);
    // pread from offset 0, because the child's writes moved the file offset it shares with this
    // process.
    const ssize_t n = ::pread(a->Errors.get(), errors.data(), size_t(errors.size()), 0);
    errors.resize(n > 0 ? qsizetype(n) : 0);
  }
  // Released before next(), because start() puts a new memory file, notifier and timer into the
  // same attempt.
  a->release();
  const QString said = QString::fromLocal8Bit(errors).trimmed();
  if (rc != 0) {
    next(a, systemText(errno));
  } else if (info.si_code != CLD_EXITED) {
    next(a, QStringLiteral("ended by signal %1").arg(info.si_status));
  } else if (info.si_status != 0) {
    next(a,
         QStringLiteral("exit code %1%2").arg(info.si_status).arg(said.isEmpty() ? QString() : ": " + said));
  } else if (reportsFailure(errors)) {
    next(a, said);
  } else {
    if (!said.isEmpty()) logInfo(QStringLiteral("%1 %2: %3").arg(a->Program, a->Target, said));
    decided(a);
    a->release();
    FAttempts.erase(std::remove(FAttempts.begin(), FAttempts.end(), a), FAttempts.end());
  }
}

// The guard makes this idempotent. Only the timer is stopped: the notifier stays, so ended() can
// still reap the child later.
void TTargetOpener::decided(const std::shared_ptr<TAttempt>& a) {
  if (a->Decided) return;
  a->Decided = true;
  a->stopVerdict();
  logInfo(QStringLiteral("%1 opened %2").arg(a->Program, a->Target));
  emit opened(a->Target, a->Program);
}

// The reason is logged before Index moves, so the message names the program that failed.
void TTargetOpener::next(const std::shared_ptr<TAttempt>& a, const QString& why) {
  logWarning(QStringLiteral("%1 could not open %2: %3").arg(a->Program, a->Target, why));
  ++a->Index;
  start(a);
}
