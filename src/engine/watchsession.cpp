#include "engine/watchsession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "base/exception.h"
#include "base/filename.h"
#include "base/handover.h"
#include "base/longpath.h"
#include "base/unixfd.h"
#include "base/urlmask.h"
#include "logging/logger.h"
#include "logging/sessionlog.h"
#include "logging/uncaught.h"
#include "watch/existingfilescan.h"
#include "watch/filefilter.h"
#include "watch/mainthreadsink.h"
#include "watch/monitorfactory.h"

namespace {
// Existing files are handed over in chunks, so a huge folder never waits whole in a message.
constexpr qsizetype kFoundChunk = 4096;

std::int64_t realTimeNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Why a local folder line cannot be watched, or empty when it can.
QString folderProblem(const QString& path) {
  const QByteArray folder = fileNameBytes(path);
  struct stat st {};
  if (statPath(folder, &st) != 0 || !S_ISDIR(st.st_mode))
    return QStringLiteral("Folder ") + path + QStringLiteral(" does not exist");
  if (TFd fd(openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd.get() < 0)
    return QStringLiteral("Cannot watch \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  return QString();
}
}  // namespace

// What the workers share with their owner; a worker let go by its owner still holds it.
struct TStartWorkers::TShared {
  std::mutex Lock;
  std::condition_variable Ended;
  int Running = 0;
};

TStartWorkers::TStartWorkers() : FShared(std::make_shared<TShared>()) {}

TStartWorkers::~TStartWorkers() {
  joinEnded();
  // Still blocked in a step that cannot be cut short (the owner's shutdown said so already).
  for (TWorker& worker : FWorkers) worker.Thread.detach();
}

void TStartWorkers::run(std::function<void()> body) {
  joinEnded();
  auto ended = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> hold(FShared->Lock);
    ++FShared->Running;
  }
  FWorkers.push_back({std::thread([shared = FShared, ended, body = std::move(body)]() mutable {
                        threadEntry("the session's start thread", [&body] {
                          body();
                          body = nullptr;  // what the start held goes here
                        });
                        std::lock_guard<std::mutex> hold(shared->Lock);
                        *ended = true;
                        if (--shared->Running == 0) shared->Ended.notify_all();
                      }),
                      ended});
}

bool TStartWorkers::waitAll(std::chrono::milliseconds timeout) {
  bool none;
  {
    std::unique_lock<std::mutex> hold(FShared->Lock);
    none = FShared->Ended.wait_for(hold, timeout, [this] { return FShared->Running == 0; });
  }
  joinEnded();
  return none;
}

void TStartWorkers::joinEnded() {
  std::vector<TWorker> ended;
  {
    std::lock_guard<std::mutex> hold(FShared->Lock);
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
      if (*it->Ended) {
        ended.push_back(std::move(*it));
        it = FWorkers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (TWorker& worker : ended) worker.Thread.join();
}

// What the start worker works on: shared with the worker, which may outlive the session (a start
// that was given up while a step still blocks).
struct TWatchSession::TStartJob {
  TWatchSession* Target = nullptr;  // reached only through the hand-over, while it is attached
  std::shared_ptr<THandOver> HandOver;
  std::atomic<bool> Cancelled{false};
  TWatchConfig Config;
  std::shared_ptr<const TFileFilter> Filter;
  bool IsRestart = false;
  QStringList Lines;   // the non-empty folder lines, as written
  QStringList Paths;   // each made absolute (FTP lines as they are)
  QStringList Errors;  // a monitor that could not be made: why
  std::vector<std::unique_ptr<TMonitor>> Monitors;

  // Runs call on the session, on the main thread, if it is still there by then.
  void post(std::function<void(TWatchSession&)> call) {
    HandOver->post([target = Target, call = std::move(call)] { call(*target); });
  }
  void progress(const QString& text) {
    post([text](TWatchSession& s) { s.FOwner.sessionProgress(text); });
  }
  void fail(const QString& text, bool folder) {
    post([text, folder](TWatchSession& s) { s.FOwner.sessionFailed(text, folder); });
  }
  void run();
};

void TWatchSession::TStartJob::run() {
  try {
    for (qsizetype i = 0; i < Lines.size(); ++i) {
      if (Cancelled) return;
      if (!Errors[i].isEmpty()) return fail(Errors[i], false);
      if (!isFtpLine(Lines[i])) {
        if (Lines[i].contains(QLatin1String("://")))
          return fail(
              QStringLiteral("Folder line \"%1\" is neither a folder nor an ftp:// or ftps:// location")
                  .arg(maskUrlPasswords(Lines[i])),
              false);
        if (const QString problem = folderProblem(Paths[i]); !problem.isEmpty()) return fail(problem, true);
        if (Config.HandleExisting && !IsRestart) {
          progress(QStringLiteral("Checking for existing files..."));
          TExistingFileScan scan;
          scan.Filter = Filter.get();
          scan.SubFolders = Config.SubFolders;
          scan.Cancelled = &Cancelled;
          const std::int64_t scanned = realTimeNs();
          QByteArrayList found;
          auto hand = [&] {
            post([names = std::exchange(found, {}), scanned](TWatchSession& s) {
              s.FOwner.sessionFound(names, scanned);
            });
          };
          scan.OnMatch = [&](const QByteArray& name) {
            found << name;
            if (found.size() >= kFoundChunk) hand();
          };
          scan.scan(withTrailingSlash(fileNameBytes(Paths[i])));
          if (!found.isEmpty()) hand();
          progress(QStringLiteral("Done."));
        }
      }
      Monitors[size_t(i)]->prepare(Cancelled);
    }
    if (!Cancelled) post([](TWatchSession& s) { s.prepared(); });
  } catch (const std::exception& e) {
    fail(exceptionMessage(e), false);
  }
}

TWatchSession::TWatchSession(TWatchConfig config, std::shared_ptr<const TFileFilter> filter, bool isRestart,
                             TSessionOwner& owner, TMonitorHandler& handler, TStartWorkers& workers)
    : FConfig(std::move(config)),
      FFilter(std::move(filter)),
      FIsRestart(isRestart),
      FOwner(owner),
      FWorkers(workers),
      FHandOver(std::make_shared<THandOver>()),
      FSink(std::make_shared<TMainThreadSink>(&handler)) {}

TWatchSession::~TWatchSession() {
  FHandOver->detach();
  if (FJob) FJob->Cancelled = true;
  Monitors.clear();  // each is stopped: nothing more comes from them
  FSink->detach();
  FLogFile.reset();
}

void TWatchSession::begin() {
  auto job = std::make_shared<TStartJob>();
  job->Target = this;
  job->HandOver = FHandOver;
  job->Config = FConfig;
  job->Filter = FFilter;
  job->IsRestart = FIsRestart;
  TActionsToWatch options = actionBit(awChangeFileName) | actionBit(awChangeDirName) |
                            actionBit(awChangeSize) | actionBit(awChangeLastWrite);
  if (FConfig.WatchAccess) options |= actionBit(awChangeLastAccess);
  for (const QString& line : FConfig.folderLines()) {
    if (line.isEmpty()) continue;
    TMonitorLine m;
    // A relative line is relative to the document's folder (the user folder when untitled), so
    // every name handed on is absolute.
    m.Line = isFtpLine(line) ? line : FConfig.absolutePath(line);
    m.Polling = FConfig.Polling;
    m.SubFolders = FConfig.SubFolders;
    m.Options = options;
    m.FileTypes = FConfig.FileTypes;
    m.PollEverySeconds = FConfig.PollEverySeconds;
    // A polled local folder gets the session's own existing-file scan only.
    m.ReportExisting = isFtpLine(line) && FConfig.HandleExisting && !FIsRestart;
    job->Lines << line;
    job->Paths << m.Line;
    QString error;
    std::unique_ptr<TMonitor> monitor;
    if (isFtpLine(line) || !line.contains(QLatin1String("://"))) {
      try {
        monitor = makeMonitor(m, FFilter.get(), FSink);
      } catch (const std::exception& e) {
        error = exceptionMessage(e);
      }
    }
    job->Errors << error;
    job->Monitors.push_back(std::move(monitor));
  }
  FJob = job;
  // The worker may be the job's last owner (the session is gone): its monitors go there.
  FWorkers.run([job]() mutable { job->run(); });
}

void TWatchSession::prepared() {
  for (auto& monitor : FJob->Monitors)
    if (monitor) Monitors.push_back(std::move(monitor));
  FJob.reset();
  FOwner.sessionPrepared();
}

void TWatchSession::startMonitors() {
  for (auto& monitor : Monitors) monitor->start();
  FStarted = true;
}

int TWatchSession::requestBarrier(quint64 token) {
  if (!FStarted) return 0;
  for (auto& monitor : Monitors) monitor->requestBarrier(token);
  return int(Monitors.size());
}

std::int64_t TWatchSession::recoveryHorizonNs() const {
  std::int64_t horizon = std::numeric_limits<std::int64_t>::max();
  if (FStarted)
    for (const auto& monitor : Monitors) horizon = std::min(horizon, monitor->recoveryHorizonNs());
  return horizon;
}

void TWatchSession::openLogFile() {
  FLogFile = std::make_unique<TLog>(FConfig.absolutePath(FConfig.LogFilename), true);
}
