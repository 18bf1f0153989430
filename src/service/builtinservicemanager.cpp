/*
 * Runs one service without systemd, keeping its state in a record file of the form "pid starttime
 * phase". A start double-forks the unit's image into a new session, with its credentials,
 * environment and output file. It records the service and waits, within kReadyTimeoutMs, for
 * READY=1 on a notify socket or for the process to end. liveRecord accepts a record only while the
 * recorded pid still has the recorded start time. Queries, signals and stop all go through it.
 * Stop and start hold a pidfd, so that signals reach only the process that was checked. Phases run
 * starting, running, stopping, and queryState reports them.
 */
#include "service/builtinservicemanager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/unixfd.h"
#include "logging/logger.h"
#include "service/sdnotify.h"
#include "service/servicepaths.h"
#include "settings/atomicfile.h"

namespace {
// The PATH every service gets; a PATH in the unit's Environment replaces it, because that is
// inserted later.
const QString kDefaultPath = QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");

QString systemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// pidfd_open with no flags; it returns -1 and sets errno on failure.
int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int pidfd, int signo) {
  return int(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0));
}

// Waits until the process behind pidfd has ended; false when the time ran out.
bool waitEnded(int pidfd, int timeoutMs) {
  // A pidfd polls readable once its process has ended.
  pollfd p{pidfd, POLLIN, 0};
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    // The remaining time is recomputed on each pass, so an EINTR retry never extends the total
    // wait; an expired deadline gives 0, and poll then returns 0 at once.
    const int r = ::poll(&p, 1, int(deadline.remainingTime()));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Everything the child needs, prepared before the fork: after it only async-signal-safe calls.
struct TSpawn {
  // Argv and Envp point into the bytes of Args and Env, so finish runs only after the last push to
  // either.
  std::vector<QByteArray> Args, Env;
  std::vector<char*> Argv, Envp;
  // Set only when this process runs as root and the account exists; without it, the service keeps
  // this process's ids.
  bool ChangeCredentials = false;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;
  // Opened with O_CLOEXEC; only the dup2 copies on 1 and 2, which do not carry that flag, survive
  // the exec.
  int OutputFd = -1;
  void finish() {
    // execve needs null-terminated pointer arrays.
    for (QByteArray& a : Args) Argv.push_back(a.data());
    Argv.push_back(nullptr);
    for (QByteArray& e : Env) Envp.push_back(e.data());
    Envp.push_back(nullptr);
  }
};

[[noreturn]] void childFail(int fd, int code) {
  // Sends errno through the report pipe; after the middle process is reaped, the parent treats any
  // bytes read here as a failed start. Exit code 127.
  [[maybe_unused]] const ssize_t n = ::write(fd, &code, sizeof code);
  ::_exit(127);
}

// The grandchild: becomes the service.
[[noreturn]] void execService(const TSpawn& s, int reportFd) {
  sigset_t none;
  // The mask and signal dispositions are inherited from this program and are reset to defaults for
  // the service.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  if (s.ChangeCredentials) {
    // Groups and gid are set before the uid, because once the uid is no longer root these calls
    // are refused.
    if (::setgroups(s.Groups.size(), s.Groups.data()) != 0) childFail(reportFd, errno);
    if (::setgid(s.Gid) != 0) childFail(reportFd, errno);
    if (::setuid(s.Uid) != 0) childFail(reportFd, errno);
  }
  if (::chdir("/") != 0) childFail(reportFd, errno);
  const int devnull = ::open("/dev/null", O_RDONLY);
  // Standard input comes from /dev/null, and standard output and error both go to the output file.
  if (devnull < 0 || ::dup2(devnull, 0) < 0) childFail(reportFd, errno);
  if (::dup2(s.OutputFd, 1) < 0 || ::dup2(s.OutputFd, 2) < 0) childFail(reportFd, errno);
  // Nothing but the report pipe (closed by the exec) may reach the service.
  bool closed = reportFd == 3 || ::syscall(SYS_close_range, 3u, unsigned(reportFd - 1), 0u) == 0;
  closed = closed && ::syscall(SYS_close_range, unsigned(reportFd + 1), ~0u, 0u) == 0;
  // If close_range failed, the loop closes descriptors one by one instead.
  if (!closed)
    for (int fd = 3; fd < 65536; ++fd)
      if (fd != reportFd) ::close(fd);
  ::execve(s.Argv[0], s.Argv.data(), s.Envp.data());
  // execve returns only on failure. On success, the O_CLOEXEC report pipe closes, and the parent
  // reads end-of-file.
  childFail(reportFd, errno);
}
}  // namespace

quint64 processStartTime(pid_t pid) {
  // Returns 0 for a pid of 0 or less, for an unreadable file, and for a missing ')'.
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  // The command name in parentheses may hold blanks: the fields follow the last ")".
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return 0;
  // close + 2 skips ") ", so fields[0] is field 3 and fields[19] is field 22. At least 20 fields
  // are needed.
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  // fields[0] is field 3 (state); the start time is field 22.
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return 0;
  return fields[19].toULongLong();
}

QString TBuiltinServiceManager::unitFileName() {
  return builtinUnitFolder() + kServiceName + QStringLiteral(".service");
}
QString TBuiltinServiceManager::recordFileName() {
  return builtinRuntimeFolder() + kServiceName + QStringLiteral(".pid");
}
QString TBuiltinServiceManager::outputFileName() {
  return builtinRuntimeFolder() + kServiceName + QStringLiteral(".out");
}

// The unit's folders belong to root unless the service was relocated.
bool TBuiltinServiceManager::needsRoot() const { return !serviceRelocated(); }
bool TBuiltinServiceManager::needsElevation(TServiceControl) const { return needsRoot(); }

bool TBuiltinServiceManager::connectManager(TServiceError& error) {
  const QString folder = builtinUnitFolder();
  // An existing folder is enough; otherwise it is created with its parents, and EACCES is reported
  // on failure.
  if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) return true;
  error = {EACCES, QStringLiteral("Cannot create ") + folder};
  return false;
}

std::optional<TServiceUnit> TBuiltinServiceManager::openService(TServiceError& error) {
  return readUnitFile(unitFileName(), error);
}

bool TBuiltinServiceManager::writeService(const TServiceUnit& unit, TServiceError& error) {
  return writeUnitFile(unitFileName(), unit, error);
}

bool TBuiltinServiceManager::removeService(TServiceError& error) {
  // A running service is stopped first; if that fails, the record and the unit file are left in
  // place.
  if (liveRecord() && !stop(error)) return false;
  QFile::remove(recordFileName());
  return removeUnitFile(unitFileName(), error);
}

std::optional<TBuiltinServiceManager::TRecord> TBuiltinServiceManager::liveRecord() {
  QFile f(recordFileName());
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // At most 256 bytes are read. A record without exactly three fields, or one with an unparsable
  // pid (which gives 0), is not live.
  const QList<QByteArray> parts = f.read(256).trimmed().split(' ');
  if (parts.size() != 3) return std::nullopt;
  TRecord r{pid_t(parts[0].toLong()), parts[1].toULongLong(), QString::fromLatin1(parts[2])};
  // Comparing start times rejects a pid that was reused by another process and a process that has
  // ended or become a zombie.
  if (r.Pid <= 0 || r.StartTime == 0 || processStartTime(r.Pid) != r.StartTime) return std::nullopt;
  return r;
}

void TBuiltinServiceManager::removeRecord(pid_t pid) {
  // Only the record of this process: another start may have written its own meanwhile.
  QFile f(recordFileName());
  if (!f.open(QIODevice::ReadOnly)) return;
  const QList<QByteArray> parts = f.read(256).trimmed().split(' ');
  f.close();
  // With pid 0 or less, the record is removed unconditionally; otherwise only when its first field
  // names pid.
  if (pid <= 0 || (!parts.isEmpty() && parts[0].toLongLong() == qint64(pid))) QFile::remove(recordFileName());
}

void TBuiltinServiceManager::writeRecord(const TRecord& r) {
  // Exceptions from writeFileAtomically propagate: control and start turn them into EIO, and
  // record_ in startService also abandons the service.
  writeFileAtomically(recordFileName(),
                      QByteArray::number(qint64(r.Pid)) + ' ' + QByteArray::number(r.StartTime) + ' ' +
                          r.Phase.toLatin1() + '\n',
                      0644);
}

// The codes follow a fixed order: a missing unit gives 0, or -3 when its folder exists but is not
// searchable. An unreadable unit gives -2. A missing live record gives 1. The phases starting and
// stopping give 2 and 3. Otherwise the process's run state decides.
int TBuiltinServiceManager::queryState() {
  const QFileInfo unit(unitFileName());
  if (!unit.exists()) {
    // A folder that exists but cannot be looked into: the manager cannot be opened.
    const QFileInfo folder(builtinUnitFolder());
    return folder.exists() && !folder.isExecutable() ? -3 : 0;
  }
  if (!unit.isReadable()) return -2;
  const auto r = liveRecord();
  if (!r) return 1;
  if (r->Phase == QLatin1String("starting")) return 2;
  if (r->Phase == QLatin1String("stopping")) return 3;
  return runStateToServiceState(readServiceRunState(r->Pid));
}

pid_t TBuiltinServiceManager::mainPid() {
  const auto r = liveRecord();
  return r ? r->Pid : 0;
}

bool TBuiltinServiceManager::control(TServiceControl control, TServiceError& error) {
  try {
    // Any std::exception from a request becomes an EIO error.
    return request(control, error);
  } catch (const std::exception& e) {
    error = {EIO, QString::fromUtf8(e.what())};
    return false;
  }
}

bool TBuiltinServiceManager::request(TServiceControl control, TServiceError& error) {
  switch (control) {
    case scStart:
      return start(error);
    case scStop:
      return stop(error);
    case scPause:
      return sendSignal(SIGUSR1, error);
    case scContinue:
      return sendSignal(SIGUSR2, error);
  }
  // Reached only for values outside the enum; error is left untouched.
  return false;
}

bool TBuiltinServiceManager::sendSignal(int signo, TServiceError& error) {
  const auto r = liveRecord();
  if (!r) {
    error = {ESRCH, QStringLiteral("The service is not running")};
    return false;
  }
  // The pidfd is opened before the start time is checked again, so a pid reused after liveRecord
  // fails the check, and the signal goes only to the process that was checked.
  TFd pidfd(pidfdOpen(r->Pid));
  if (pidfd.get() < 0 || processStartTime(r->Pid) != r->StartTime || pidfdSignal(pidfd.get(), signo) != 0) {
    error = {errno, systemText(errno)};
    return false;
  }
  return true;
}

bool TBuiltinServiceManager::start(TServiceError& error) {
  // An existing live record means success without another start.
  if (liveRecord()) return true;  // already running, as systemctl start says
  try {
    return startService(error);
  } catch (const std::exception& e) {
    error = {EIO, QString::fromUtf8(e.what())};
    return false;
  }
}

// Ends a service this start made but cannot record (nothing would ever stop it otherwise).
void TBuiltinServiceManager::abandon(int pidfd, pid_t pid) {
  // SIGTERM with kStopTimeoutMs to end, then SIGKILL with 5 s, as in stop; only a record naming
  // pid is removed.
  pidfdSignal(pidfd, SIGTERM);
  if (!waitEnded(pidfd, kStopTimeoutMs)) {
    pidfdSignal(pidfd, SIGKILL);
    waitEnded(pidfd, 5000);
  }
  removeRecord(pid);
}

bool TBuiltinServiceManager::startService(TServiceError& error) {
  const auto unit = openService(error);
  if (!unit) return false;
  // An empty ExecStart gives an empty path, which is not absolute either.
  if (!QFileInfo(unit->ExecStart.value(0)).isAbsolute()) {
    error = {EINVAL, QStringLiteral("The image path is not absolute: ") + unit->ExecStart.value(0)};
    return false;
  }
  if (!makeServiceRuntimeFolder()) {
    error = {EACCES, QStringLiteral("Cannot create ") + builtinRuntimeFolder()};
    return false;
  }

  TSpawn s;
  for (const QString& a : unit->ExecStart) s.Args.push_back(a.toLocal8Bit());
  QMap<QString, QString> env;
  env.insert(QStringLiteral("PATH"), kDefaultPath);
  const bool root = ::geteuid() == 0;
  // Without User, the root account is looked up; it supplies credentials only when this process is
  // root.
  const QString account = unit->User.isEmpty() ? QStringLiteral("root") : unit->User;
  const passwd* pw = ::getpwnam(account.toLocal8Bit().constData());
  if (!unit->User.isEmpty()) {
    if (!pw) {
      error = {ESRCH, QStringLiteral("Unknown account: ") + unit->User};
      return false;
    }
    env.insert(QStringLiteral("USER"), account);
    env.insert(QStringLiteral("LOGNAME"), account);
    env.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(pw->pw_dir));
    env.insert(QStringLiteral("SHELL"), QString::fromLocal8Bit(pw->pw_shell));
    // A process that is not root may start the service only as its own effective user.
    if (!root && pw->pw_uid != ::geteuid()) {
      error = {EPERM, QStringLiteral("Only root can start the service as ") + unit->User};
      return false;
    }
  }
  if (root && pw) {
    s.ChangeCredentials = true;
    s.Uid = pw->pw_uid;
    s.Gid = pw->pw_gid;
    // getgrouplist fails when more than 64 groups are needed, and sets count to the number needed.
    // For example, 70 groups means a retry with 70 slots. The final resize trims the list to the
    // real count.
    int count = 64;
    s.Groups.resize(size_t(count));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, s.Groups.data(), &count) < 0) {
      s.Groups.resize(size_t(count));
      ::getgrouplist(pw->pw_name, pw->pw_gid, s.Groups.data(), &count);
    }
    s.Groups.resize(size_t(count));
    // Supplementary groups that do not exist are logged and skipped; the start goes on.
    for (const QString& g : unit->SupplementaryGroups) {
      if (const group* gr = ::getgrnam(g.toLocal8Bit().constData()))
        s.Groups.push_back(gr->gr_gid);
      else
        logWarning(QStringLiteral("The group %1 of the service does not exist; the service starts without it")
                       .arg(g));
    }
  }
  // QMap::insert replaces, so the unit's variables override PATH and the account's variables.
  for (const auto& [n, v] : unit->Environment) env.insert(n, v);

  TNotifySocket notify;
  // Inserted after the unit's environment, so the unit cannot override it.
  env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLatin1(notify.name()));
  // QMap iterates in key order, so the environment is passed sorted by name.
  for (auto it = env.cbegin(); it != env.cend(); ++it)
    s.Env.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
  s.finish();

  TFd output(::open(QFile::encodeName(outputFileName()).constData(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640));
  if (output.get() < 0) {
    error = {errno, systemText(errno) + QStringLiteral(": ") + outputFileName()};
    return false;
  }
  s.OutputFd = output.get();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = {errno, systemText(errno)};
    return false;
  }
  TFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

  // Double fork: the middle process starts a session, forks the service, writes its pid (or
  // -errno) into the pipe and exits at once. The parent can then reap it, and the service has no
  // parent here.
  const pid_t middle = ::fork();
  if (middle < 0) {
    error = {errno, systemText(errno)};
    return false;
  }
  if (middle == 0) {
    // A new session, and a second fork so the service is nobody's child here and no terminal can
    // ever become its controlling terminal.
    ::setsid();
    pid_t service = ::fork();
    if (service == 0) execService(s, writeEnd.get());
    if (service < 0) service = -errno;
    [[maybe_unused]] const ssize_t n = ::write(writeEnd.get(), &service, sizeof service);
    ::_exit(0);
  }
  // The parent's write end must be closed; otherwise the second read would never see end-of-file.
  writeEnd.close();
  pid_t pid = 0;
  const ssize_t got = ::read(readEnd.get(), &pid, sizeof pid);
  int status = 0;
  ::waitpid(middle, &status, 0);
  int execError = 0;
  // Blocks until the service either writes an errno or execs, which closes its end through
  // O_CLOEXEC and makes this read return 0.
  const ssize_t failed = ::read(readEnd.get(), &execError, sizeof execError);
  if (got != sizeof pid || pid <= 0 || failed > 0) {
    // An exec error comes first; then a negative pid from the second fork (-EAGAIN gives EAGAIN);
    // otherwise a short read gives EIO.
    const int code = failed > 0 ? execError : (got == sizeof pid && pid < 0 ? -pid : EIO);
    error = {code, QStringLiteral("Cannot start %1: %2").arg(unit->ExecStart.value(0), systemText(code))};
    return false;
  }

  TFd pidfd(pidfdOpen(pid));
  TRecord record{pid, processStartTime(pid), QStringLiteral("starting")};
  // A start time of 0 means the service has already ended.
  if (pidfd.get() < 0 || record.StartTime == 0) {
    error = {0, QStringLiteral("The service ended at once")};
    return false;
  }
  // A service nobody can find again would run beside the next one: a record that cannot be
  // written ends what was started.
  const auto record_ = [&](const TRecord& r) {
    try {
      writeRecord(r);
      return true;
    } catch (const std::exception& e) {
      abandon(pidfd.get(), pid);
      error = {EIO,
               QString::fromUtf8(e.what()) + QStringLiteral("; the service that was started is stopped")};
      return false;
    }
  };
  if (!record_(record)) return false;

  // Waits for READY=1 on the notify socket or for the pidfd to become readable because the service
  // ended, whichever comes first.
  QDeadlineTimer deadline(kReadyTimeoutMs);
  pollfd fds[2] = {{notify.fd(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
  for (;;) {
    const int r = ::poll(fds, 2, int(deadline.remainingTime()));
    if (r < 0 && errno == EINTR) continue;
    // When the time runs out, the service gets SIGKILL at once, with no SIGTERM first. The message
    // gives kReadyTimeoutMs / 1000, which is 60.
    if (r == 0) {
      pidfdSignal(pidfd.get(), SIGKILL);
      waitEnded(pidfd.get(), 5000);
      removeRecord(pid);
      error = {ETIMEDOUT, QStringLiteral("The service did not report that it runs within %1 seconds")
                              .arg(kReadyTimeoutMs / 1000)};
      return false;
    }
    if (fds[0].revents & POLLIN) {
      while (const auto message = notify.receive(pid)) {
        // A message counts only when one of its lines is exactly READY=1; the phase is then
        // rewritten as running.
        if (message->split('\n').contains("READY=1")) {
          record.Phase = QStringLiteral("running");
          return record_(record);
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      // It ended before it was ready: the request was taken, the service stopped by itself.
      removeRecord(pid);
      error = {0, QString()};
      return false;
    }
  }
}

bool TBuiltinServiceManager::stop(TServiceError& error) {
  auto r = liveRecord();
  // With no live record, any stale record file is removed and the service counts as stopped.
  if (!r) {
    QFile::remove(recordFileName());
    return true;
  }
  TFd pidfd(pidfdOpen(r->Pid));
  if (pidfd.get() < 0 || processStartTime(r->Pid) != r->StartTime) {
    QFile::remove(recordFileName());
    return true;
  }
  // The phase stopping is written before the signal, so queryState reports 3 while the wait lasts.
  r->Phase = QStringLiteral("stopping");
  writeRecord(*r);
  if (pidfdSignal(pidfd.get(), SIGTERM) != 0) {
    error = {errno, systemText(errno)};
    return false;
  }
  if (!waitEnded(pidfd.get(), kStopTimeoutMs)) {
    logWarning(
        QStringLiteral("The service did not stop within %1 seconds: killed").arg(kStopTimeoutMs / 1000));
    pidfdSignal(pidfd.get(), SIGKILL);
    // If SIGKILL does not end it within 5 s, the record stays in the stopping phase and ETIMEDOUT
    // is reported.
    if (!waitEnded(pidfd.get(), 5000)) {
      error = {ETIMEDOUT, QStringLiteral("The service did not stop")};
      return false;
    }
  }
  removeRecord(r->Pid);
  return true;
}
