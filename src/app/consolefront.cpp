#include "app/consolefront.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <utility>

#include "base/exception.h"
#include "base/filename.h"
#include "base/unixfd.h"
#include "base/utf8.h"
#include "engine/commandline.h"
#include "engine/messagefunctions.h"
#include "engine/watchengine.h"
#include "logging/logger.h"
#include "settings/settings.h"

namespace {
int gSignalFds[2] = {-1, -1};
// Output is written once this much has gathered; a longer line is written on its own.
constexpr qsizetype kOutputChunk = 64 * 1024;

void onUnixSignal(int signo) {
  const int saved = errno;
  const char byte = char(signo);
  [[maybe_unused]] const ssize_t n = ::write(gSignalFds[0], &byte, 1);
  errno = saved;
}

}  // namespace

// What the command-line parameters do in the console.
class TConsoleFront::Target final : public TCommandLineTarget {
 public:
  explicit Target(TConsoleFront& front) : F(front) {}
  void startWatching() override {
    // Settings that cannot work end the start-up (the message was shown); a start that fails
    // later ends the program too (startFailed).
    F.FAwaitingStart = true;
    if (!F.FEngine->start(*F.FSettings)) throw EAbort();
  }
  void openFile(const QString& fileName) override { F.openFile(fileName); }
  void endProgram() override { FEnded = true; }
  bool stopProcessing() const override { return FEnded; }
  bool FEnded = false;

 private:
  TConsoleFront& F;
};

TConsoleFront::TConsoleFront(QString startFolder, QStringList parameters)
    : FStartFolder(std::move(startFolder)), FParameters(std::move(parameters)) {}

TConsoleFront::~TConsoleFront() {
  finish(0);
  if (gSignalFds[0] >= 0) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    gSignalFds[0] = gSignalFds[1] = -1;
  }
}

void TConsoleFront::openFile(const QString& fileName) {
  const QString full = QDir(FStartFolder).absoluteFilePath(fileName);
  FSettings->loadFromFile(full);
}

void TConsoleFront::writeLine(const QByteArray& stampedLine) {
  if (FOutputClosed) return;
  // Lines added while one batch of events is handled go out together, in one write at the end
  // of that batch (before the event loop waits again), instead of one write per line.
  const bool first = FPendingOutput.isEmpty();
  if (!FHoldOutput && stampedLine.size() >= kOutputChunk) {
    // A run line of a large batch goes out as it is, without a copy.
    flushOutput();
    if (!FOutputClosed &&
        !(writeAll(STDOUT_FILENO, stampedLine) && writeAll(STDOUT_FILENO, QByteArray("\n", 1))))
      outputClosed();
    return;
  }
  FPendingOutput += stampedLine;
  FPendingOutput += '\n';
  if (FHoldOutput) return;  // the start is under way: its lines go out when it has ended
  if (FPendingOutput.size() >= kOutputChunk)
    flushOutput();
  else if (first)
    QMetaObject::invokeMethod(this, &TConsoleFront::flushOutput, Qt::QueuedConnection);
}

void TConsoleFront::flushOutput() {
  if (FPendingOutput.isEmpty() || FOutputClosed) return;
  const QByteArray data = std::exchange(FPendingOutput, QByteArray());
  if (!writeAll(STDOUT_FILENO, data)) outputClosed();
}

void TConsoleFront::outputClosed() {
  // Nobody reads any more (a closed pipe): end quietly.
  FOutputClosed = true;
  QMetaObject::invokeMethod(
      this, [this] { finish(0); }, Qt::QueuedConnection);
}

void TConsoleFront::onSignal() {
  char byte = 0;
  [[maybe_unused]] const ssize_t n = ::read(gSignalFds[1], &byte, 1);
  logDebug(QStringLiteral("Signal %1 received: ending").arg(int(byte)));
  finish(0);
}

void TConsoleFront::finish(int code) {
  if (FFinished) return;
  FFinished = true;
  if (FEngine) {
    try {
      FEngine->stop();
      FEngine->shutdown();
    } catch (const std::exception& e) {
      logError(QStringLiteral("Error stopping the watch"), &e);
    }
    FEngine.reset();
  }
  flushOutput();
  QCoreApplication::exit(code);
}

int TConsoleFront::run() {
  // Large blocks (a run line of a big batch, its file list) come from mappings of their own and go
  // back to the system when freed, instead of raising the heap's high-water mark for good; and
  // the few threads share one heap instead of keeping one each.
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  ::mallopt(M_ARENA_MAX, 1);
  setMessagePresenter(std::make_unique<TConsoleMessagePresenter>());
  std::signal(SIGPIPE, SIG_IGN);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) == 0) {
    FSignalNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(FSignalNotifier, &QSocketNotifier::activated, this, &TConsoleFront::onSignal);
    struct sigaction sa {};
    sa.sa_handler = onUnixSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }

  FSettings = std::make_unique<TSettings>();
  FEngine = std::make_unique<TWatchEngine>(TChildOutput::coStderr);
  // Every line goes out as it comes, as UTF-8; none is shown again, so none is kept.
  FEngine->liveLog().setKeepLines(false);
  FEngine->liveLog().setLineWriter([this](const QByteArray& line) { writeLine(line); });
  connect(FEngine.get(), &TWatchEngine::message, this,
          [](TMessageKind kind, const QString& text) { presentMessage(kind, text); });
  connect(FEngine.get(), &TWatchEngine::sessionStarted, this, [this] { FAwaitingStart = false; });
  // While a session starts, its lines are held back: the first lines a reader sees mean the
  // folders are watched (as when the start was done before anything was written).
  connect(FEngine.get(), &TWatchEngine::stateChanged, this, [this](TSessionState state) {
    FHoldOutput = state == ssStarting;
    if (!FHoldOutput) flushOutput();
  });
  connect(FEngine.get(), &TWatchEngine::startFailed, this, [this] {
    // The start the command line asked for failed: the program ends (a failed automatic restart
    // is tried again instead).
    if (FAwaitingStart)
      QMetaObject::invokeMethod(
          this, [this] { finish(1); }, Qt::QueuedConnection);
  });
  connect(FEngine.get(), &TWatchEngine::filesNotHandedOn, this, [](const QByteArrayList& names) {
    QByteArray text;
    for (const QByteArray& name : names)
      text += toUtf8Exact(QStringLiteral("not handed on: ") + displayName(name)) + '\n';
    writeAll(STDERR_FILENO, text);
  });

  Target target(*this);
  try {
    FSettings->LoadUntitled();
    processCommandLine(target, FParameters, FStartFolder);
  } catch (const EAbort&) {
    finish(1);
    return 1;
  } catch (const std::exception& e) {
    logError(QStringLiteral("Console start-up"), &e);
    ShowErrorMessage(exceptionMessage(e));
    finish(1);
    return 1;
  }
  if (target.FEnded || FFinished) {
    finish(0);
    return 0;
  }
  return QCoreApplication::exec();
}

QString consoleUsage() {
  return QStringLiteral(
      "Usage: tolvane /console [parameters]\n"
      "Watches folders and runs a command for the files that arrive, without a window.\n"
      "\n"
      "Parameters are handled in order (\"/\" or \"-\", any letter case for the switches):\n"
      "  /console          run without a window (this mode)\n"
      "  /F=<document>     open a settings document (.tvx); relative to the start folder\n"
      "  /G                start watching with the current settings\n"
      "  /Z=<file>         read further parameters from a file, one per line\n"
      "  /debug            write debug lines to the diagnostic log\n"
      "  /loglevel=<name>  diagnostic level (None, Error, Warn, Info, Debug, FullDebug)\n"
      "  --help            this text\n"
      "  --version         the version\n"
      "\n"
      "Without /F= the untitled settings document of the user folder is used.\n"
      "Every live-log line is written to standard output, messages to standard error.\n"
      "SIGINT or SIGTERM stops watching and ends the program.\n");
}
