#include "engine/run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/filename.h"
#include "engine/listfilerecord.h"
#include "engine/reaper.h"
#include "engine/runhost.h"
#include "logging/logger.h"

namespace {
std::atomic<int> gLive{0};

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Arrays of pointers into a list of byte strings, ending with a null pointer.
std::vector<char*> pointers(const QByteArrayList& list) {
  std::vector<char*> v;
  v.reserve(size_t(list.size()) + 1);
  for (const QByteArray& s : list) v.push_back(const_cast<char*>(s.constData()));
  v.push_back(nullptr);
  return v;
}

bool exitedWithoutReaping(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}
}  // namespace

TRun::TRun(TRunHost& host, const QString& label, TRunCommand command)
    : FHost(host), FLabel(label), FId(label + QStringLiteral("  => ")), FCommand(std::move(command)) {
  ++gLive;
  startProcess();
  FStarted = TClock::now();
  FKilled = TClock::time_point{};
  if (FPid <= 0) {
    // Ends once the event loop runs, after the host has listed it.
    FPollTimer = std::make_unique<QTimer>();
    FPollTimer->setSingleShot(true);
    QObject::connect(FPollTimer.get(), &QTimer::timeout, [this] { finish(true); });
    FPollTimer->start(0);
    return;
  }
  logDebug(QStringLiteral("TRun waiting for shelled application with PID %1 to finish...").arg(FPid));
  if (FPidFd.get() >= 0) {
    FNotifier = std::make_unique<QSocketNotifier>(FPidFd.get(), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { processEnded(); });
  } else {
    // No process descriptor (an old kernel): look without reaping, ten times a second.
    FPollTimer = std::make_unique<QTimer>();
    QObject::connect(FPollTimer.get(), &QTimer::timeout, [this] {
      if (exitedWithoutReaping(FPid)) processEnded();
    });
    FPollTimer->start(100);
  }
}

TRun::~TRun() { --gLive; }

void TRun::startProcess() {
  // A large batch's command line is long: made into a diagnostic line only when one is written.
  const TLogger* logger = TLogger::GetLogger();
  const bool debug = logger && logger->GetThreadLogLevel(GetGlobalLogLevel()) >= llDebug;
  if (debug) logDebug(QStringLiteral("Calling posix_spawn for: ") + FCommand.CommandLine.toString());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (FHost.childOutput()) {
    case TChildOutput::coNull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      break;
    case TChildOutput::coStderr:
      posix_spawn_file_actions_adddup2(&actions, 2, 1);
      break;
    case TChildOutput::coInherit:
      break;
  }
  if (!FCommand.WorkingFolder.isEmpty())
    posix_spawn_file_actions_addchdir_np(&actions, FCommand.WorkingFolder.constData());
  // Nothing but the three standard descriptors reaches the command.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  int rc = ENOENT;
  pid_t pid = -1;
  if (!FCommand.Arguments.isEmpty() && !FCommand.Arguments.front().isEmpty()) {
    std::vector<char*> argv = pointers(FCommand.Arguments);
    std::vector<char*> envp = pointers(FCommand.Environment);
    const char* program = argv.front();
    rc = std::strchr(program, '/') != nullptr
             ? ::posix_spawn(&pid, program, &actions, &attr, argv.data(), envp.data())
             : ::posix_spawnp(&pid, program, &actions, &attr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  // The child has its copies (or there is none); a long batch's arguments, environment and
  // command line need not stay here.
  FCommand.Arguments = QByteArrayList();
  FCommand.Environment = QByteArrayList();
  const TShownText commandLine = std::move(FCommand.CommandLine);  // leaves it empty
  if (rc != 0) {
    Log(QStringLiteral("**Error running: ") + commandLine.toString());
    Log(QStringLiteral("**System reports: ") + systemText(rc));
    return;
  }
  FPid = pid;
  FPidFd.reset(openPidFd(pid));
  if (FPidFd.get() >= 0) ::fcntl(FPidFd.get(), F_SETFD, FD_CLOEXEC);
  // Recorded while the command runs, so a program that is killed (and cannot record anything as
  // it ends) leaves a record the next start sweeps once the command is gone.
  if (!FCommand.ListFile.isEmpty()) listfiles::keepWhileRunning(FCommand.ListFile, FCommand.ListFileId, pid);
  if (debug)
    logDebug(QStringLiteral("  Process for \"%1\" created successfully.").arg(commandLine.toString()));
}

void TRun::Log(const QString& text) { FHost.addLog(FId + text); }

bool TRun::KillProcess(QString* errorText) {
  if (FPid <= 0 || FReaped) return true;  // nothing left that could be killed
  // The leader is not reaped yet, so its id (and the group's) cannot have been given to another
  // process.
  if (::killpg(FPid, SIGKILL) != 0) {
    if (errorText) *errorText = systemText(errno);
    return false;
  }
  FKilledByWatchdog = true;
  return true;
}

void TRun::Terminate() {
  if (!FEnded) finish(true);
}

int TRun::liveCount() { return gLive.load(); }

bool TRun::waitForAll(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (liveCount() > 0 && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return liveCount() == 0;
}

QString TRun::exitCodeText(int code) {
  return QStringLiteral("Action Exit code:%1 Hex $%2")
      .arg(code)
      .arg(QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

void TRun::processEnded() { finish(false); }

namespace {
// Reaps the ended leader: its exit code, 128 + the signal that ended it, or 1 when the watchdog
// killed it (as a terminated command reports it). False when no code could be had.
bool reap(pid_t pid, bool killedByWatchdog, int* code) {
  siginfo_t info{};
  int rc;
  while ((rc = ::waitid(P_PID, id_t(pid), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  if (rc != 0) return false;
  if (info.si_code == CLD_EXITED)
    *code = info.si_status;
  else if (killedByWatchdog && info.si_status == SIGKILL)
    *code = 1;
  else
    *code = 128 + info.si_status;
  return true;
}
}  // namespace

void TRun::finish(bool bailedOut) {
  if (FEnded) return;
  FEnded = true;
  FNotifier.reset();
  FPollTimer.reset();
  try {
    bool gotCode = false;
    bool keptListFile = false;
    int code = 0;
    if (bailedOut) logDebug(QStringLiteral("we are terminated. Bailing out."));
    if (FPid > 0) {
      if (!bailedOut || exitedWithoutReaping(FPid)) {
        gotCode = reap(FPid, FKilledByWatchdog, &code);
      } else {
        // Still running: it reports the still-active code and is reaped whenever it ends.
        gotCode = true;
        code = 259;
        // The command still reads its list file: it is deleted when the command ends, by
        // whoever is there then (recorded for a later start if the program ends first).
        keptListFile = !FCommand.ListFile.isEmpty();  // recorded since the command started
        // A command left running is still reaped when it ends; its list file goes with it (if
        // the program is still there by then).
        TReaper::instance().reapLater(FPid, std::move(FPidFd),
                                      keptListFile ? FCommand.ListFile : QByteArray(), FCommand.ListFileId);
      }
      FReaped = true;  // from here on the id is no longer ours to signal
    }
    Log(gotCode ? exitCodeText(code) : QStringLiteral("Unable to get exit code"));
    FPidFd.reset();
    if (keptListFile) {
      Log(QStringLiteral("Temporary list file ") + displayName(FCommand.ListFile) +
          QStringLiteral(" is removed when the command ends"));
    } else if (!FCommand.ListFile.isEmpty()) {
      Log(QStringLiteral("Removing temporary list file ") + displayName(FCommand.ListFile));
      listfiles::commandEnded(FCommand.ListFile, FCommand.ListFileId);
      FHost.listFileDeleted(FCommand.ListFile);
    }
    const int remaining = FHost.runEnded(*this);
    if (FCommand.DisableWatchWhileRunning) {
      QString message;
      if (remaining > 0) {
        message =
            QStringLiteral("Trigger cannot be enabled yet - %1 other processes still running").arg(remaining);
      } else {
        message = QStringLiteral("Enabling trigger");
        FHost.enableTrigger();
      }
      Log(message);
    }
    Log(QStringLiteral("Finished"));
  } catch (const std::exception& e) {
    logError(QStringLiteral("error running task: "), &e);
  }
}
