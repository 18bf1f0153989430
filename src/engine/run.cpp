#include "engine/run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/filename.h"
#include "engine/listfilerecord.h"
#include "logging/logger.h"
#include "settings/settings.h"

namespace {
std::mutex gLiveLock;
std::set<TRun*> gLive;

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

// A command left running when its runner stopped waiting is still reaped when it ends, so no
// zombie stays behind; its list file goes with it (if the program is still there by then).
void reapLater(pid_t pid, const QByteArray& listFile) {
  std::thread([pid, listFile] {
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED) < 0 && errno == EINTR) {
    }
    if (!listFile.isEmpty()) listfiles::commandEnded(listFile);
  }).detach();
}

// Arrays of pointers into a list of byte strings, ending with a null pointer.
std::vector<char*> pointers(const QByteArrayList& list) {
  std::vector<char*> v;
  v.reserve(size_t(list.size()) + 1);
  for (const QByteArray& s : list) v.push_back(const_cast<char*>(s.constData()));
  v.push_back(nullptr);
  return v;
}
}  // namespace

TRun::TRun(TRunHost* host, const QString& label, TRunCommand command)
    : FHost(host), FLabel(label), FId(label + QStringLiteral("  => ")), FCommand(std::move(command)) {
  {
    std::lock_guard<std::mutex> g(gLiveLock);
    gLive.insert(this);
  }
  startProcess();
  FStarted = TClock::now();
  FKilled = TClock::time_point{};
}

TRun::~TRun() {
  Terminate();
  WaitFor();
  Join();
  if (FPidFd >= 0) ::close(FPidFd);
  std::lock_guard<std::mutex> g(gLiveLock);
  gLive.erase(this);
}

void TRun::startProcess() {
  // A large batch's command line is long: made into a diagnostic line only when one is written.
  const TLogger* logger = TLogger::GetLogger();
  const bool debug = logger && logger->GetThreadLogLevel(GetGlobalLogLevel()) >= llDebug;
  if (debug) logDebug(QStringLiteral("Calling posix_spawn for: ") + FCommand.CommandLine);
  const QString folder = FHost ? FHost->documentFolder() : QString();
  const TChildOutput output = FHost ? FHost->childOutput() : TChildOutput::coNull;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (output) {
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
  const QByteArray dir = fileNameBytes(folder);
  if (!dir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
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

  if (rc != 0) {
    Log(QStringLiteral("**Error running: ") + FCommand.CommandLine);
    Log(QStringLiteral("**System reports: ") + systemText(rc));
    Terminate();
    return;
  }
  // The child has its copies; a long batch's arguments and environment need not stay here.
  FCommand.Arguments = QByteArrayList();
  FCommand.Environment = QByteArrayList();
  FPid = pid;
  FPidFd = openPidFd(pid);
  if (FPidFd >= 0) ::fcntl(FPidFd, F_SETFD, FD_CLOEXEC);
  if (debug) logDebug(QStringLiteral("  Process for \"%1\" created successfully.").arg(FCommand.CommandLine));
  FCommand.CommandLine = QString();
}

void TRun::Log(const QString& text) {
  // Written on the main thread; the runner waits until it is.
  SyncMethod([this, text] {
    fMessage = text;
    if (FHost)
      FHost->addLog(FId + fMessage);
    else
      logInfo(FId + fMessage);
  });
}

bool TRun::KillProcess(QString* errorText) {
  std::lock_guard<std::mutex> g(FProcLock);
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

void TRun::DetachHost() {
  std::lock_guard<std::mutex> g(FHostLock);
  FHost = nullptr;
}

int TRun::liveCount() {
  std::lock_guard<std::mutex> g(gLiveLock);
  return int(gLive.size());
}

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

// Waits until the process has ended (true) or the runner is asked to stop (false).
bool TRun::waitForEnd() {
  while (!Terminated() && !QCoreApplication::closingDown()) {
    if (FPidFd >= 0) {
      pollfd fds[2] = {{FPidFd, POLLIN, 0}, {TerminateEvent(), POLLIN, 0}};
      const int n = ::poll(fds, 2, 1000);
      if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
    } else {
      // No pidfd (old kernel): look without reaping, in short slices.
      siginfo_t info{};
      if (::waitid(P_PID, id_t(FPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == FPid)
        return true;
      pollfd fd = {TerminateEvent(), POLLIN, 0};
      ::poll(&fd, 1, 100);
    }
  }
  return false;
}

int TRun::reap(bool* gotCode) {
  std::lock_guard<std::mutex> g(FProcLock);
  siginfo_t info{};
  int rc;
  while ((rc = ::waitid(P_PID, id_t(FPid), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  FReaped = true;
  if (rc != 0) {
    *gotCode = false;
    return 0;
  }
  *gotCode = true;
  if (info.si_code == CLD_EXITED) return info.si_status;
  // Killed by the watchdog: exit code 1, as a terminated command reports it.
  if (FKilledByWatchdog && info.si_status == SIGKILL) return 1;
  return 128 + info.si_status;
}

void TRun::Execute() {
  try {
    logDebug(QStringLiteral("TRun waiting for shelled application with PID %1 to finish...").arg(FPid));
    bool gotCode = false;
    bool keptListFile = false;
    int code = 0;
    if (FPid > 0 && waitForEnd()) {
      code = reap(&gotCode);
    } else {
      logDebug(QStringLiteral("we are terminated. Bailing out."));
      if (FPid > 0) {
        // Still running: it reports the still-active code and is reaped whenever it ends.
        bool ended = false;
        {
          std::lock_guard<std::mutex> g(FProcLock);
          siginfo_t info{};
          ended = ::waitid(P_PID, id_t(FPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == FPid;
        }
        if (ended) {
          code = reap(&gotCode);
        } else {
          gotCode = true;
          code = 259;
          {
            std::lock_guard<std::mutex> g(FProcLock);
            FReaped = true;  // from here on the id is no longer ours to signal
          }
          // The command still reads its list file: it is deleted when the command ends, by
          // whoever is there then (recorded for a later start if the program ends first).
          if (!FCommand.ListFile.isEmpty()) {
            listfiles::keepWhileRunning(FCommand.ListFile, FPid);
            keptListFile = true;
          }
          reapLater(FPid, keptListFile ? FCommand.ListFile : QByteArray());
        }
      }
    }
    Log(gotCode ? exitCodeText(code) : QStringLiteral("Unable to get exit code"));
    if (FPidFd >= 0) {
      ::close(FPidFd);
      FPidFd = -1;
    }
    if (keptListFile) {
      Log(QStringLiteral("Temporary list file ") + displayName(FCommand.ListFile) +
          QStringLiteral(" is removed when the command ends"));
    } else if (!FCommand.ListFile.isEmpty()) {
      Log(QStringLiteral("Removing temporary list file ") + displayName(FCommand.ListFile));
      ::unlink(FCommand.ListFile.constData());
      // The engine lets events for the name through again once its monitors have delivered
      // every event of the deletion.
      SyncMethod([this] {
        if (FHost) FHost->listFileDeleted(FCommand.ListFile);
      });
    }
    int remaining = 0;
    {
      std::lock_guard<std::mutex> g(FHostLock);
      if (FHost) remaining = FHost->removeRun(this);
    }
    SyncMethod([this, remaining] {
      if (!FHost || !FHost->runSettings().DisableWatchWhileRunning()) return;
      QString message;
      if (remaining > 0) {
        message =
            QStringLiteral("Trigger cannot be enabled yet - %1 other processes still running").arg(remaining);
      } else {
        message = QStringLiteral("Enabling trigger");
        FHost->enableTrigger();
      }
      FHost->addLog(FId + message);
    });
    Log(QStringLiteral("Finished"));
  } catch (const std::exception& e) {
    try {
      std::lock_guard<std::mutex> g(FHostLock);
      if (FHost) FHost->removeRun(this);
    } catch (...) {
    }
    if (Terminated() || QCoreApplication::closingDown())
      logError(QStringLiteral("error during TRun.execute and termination: "), &e);
    else
      logError(QStringLiteral("error running task: "), &e);
  }
  scheduleDelete();
}

void TRun::scheduleDelete() {
  // The runner is off RunList now; it is freed on the main thread once its thread has ended.
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QCoreApplication::closingDown()) return;
  QMetaObject::invokeMethod(
      app, [this] { delete this; }, Qt::QueuedConnection);
}
