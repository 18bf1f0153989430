#include "app/consolefront.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <malloc.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include "app/commandline.h"
#include "app/consolemessagepresenter.h"
#include "app/outputwriter.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/signalchannel.h"
#include "base/unixfd.h"
#include "base/utf8.h"
#include "engine/messagefunctions.h"
#include "engine/watchengine.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "settings/settings.h"

namespace {
// Output is handed to the writer once this much has gathered; a longer line goes on its own.
constexpr qsizetype kOutputChunk = 64 * 1024;
// What is still waiting for standard output at the end has this long to be written.
constexpr std::chrono::milliseconds kDrainTime(1000);
}  // namespace

// What the command-line parameters do in the console.
class TConsoleFront::Target final : public TCommandLineTarget {
 public:
  explicit Target(TConsoleFront& front) : F(front) {}
  void startWatching() override {
    // Settings that cannot work end the start-up (the message was shown); a start that fails
    // later ends the program too (startFailed).
    F.FAwaitingStart = true;
    if (const TCheckResult check = F.FEngine->start(*F.FSettings); !check) {
      presentMessage(mkError, check.Text);
      throw EAbort();
    }
  }
  void openFile(const QString& fileName) override { F.openFile(fileName); }
  void endProgram() override { FEnded = true; }
  // A signal that came while a parameter was handled is answered before the next one.
  bool stopProcessing() const override { return FEnded || F.FFinished || F.FSignals.pending(); }
  bool FEnded = false;

 private:
  TConsoleFront& F;
};

TConsoleFront::TConsoleFront(QString startFolder, QStringList parameters, TSignalChannel& signalChannel)
    : FStartFolder(std::move(startFolder)), FParameters(std::move(parameters)), FSignals(signalChannel) {}

TConsoleFront::~TConsoleFront() { finish(0); }

void TConsoleFront::openFile(const QString& fileName) {
  // The desktop creates a document that does not exist; here that would start watching the home
  // folder with the example command.
  const QString full = QDir(FStartFolder).absoluteFilePath(fileName);
  FSettings->loadExistingFile(full);
}

void TConsoleFront::writeLine(const QByteArray& stampedLine) {
  if (FOutputClosed || !FOutput) return;
  // Lines added while one batch of events is handled go to the writer together at the end of
  // that batch (before the event loop waits again), instead of one hand-over per line.
  const bool first = FPendingOutput.isEmpty();
  if (!FHoldOutput && stampedLine.size() >= kOutputChunk) {
    // A run line of a large batch goes out as it is, without a copy.
    flushOutput();
    if (!FOutputClosed) FOutput->write(stampedLine, 1, true);
    return;
  }
  FPendingOutput += stampedLine;
  FPendingOutput += '\n';
  ++FPendingLines;
  if (FHoldOutput) return;  // the start is under way: its lines go out when it has ended
  if (FPendingOutput.size() >= kOutputChunk)
    flushOutput();
  else if (first)
    QMetaObject::invokeMethod(this, &TConsoleFront::flushOutput, Qt::QueuedConnection);
}

void TConsoleFront::flushOutput() {
  if (FPendingOutput.isEmpty() || FOutputClosed || !FOutput) return;
  // A pipe whose reader has gone says so without a write: the watch ends at once, before
  // anything else is handed on unseen.
  struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) {
    outputClosed(EPIPE);
    return;
  }
  FOutput->write(std::exchange(FPendingOutput, QByteArray()), std::exchange(FPendingLines, 0));
}

void TConsoleFront::outputClosed(int error) {
  // Nobody reads any more (a closed pipe), or the output cannot take more: nothing of the watch
  // would be seen, so it ends, as on SIGTERM but with exit 1.
  if (FOutputClosed) return;
  FOutputClosed = true;
  FPendingOutput.clear();
  ShowErrorMessage(error == EPIPE ? QStringLiteral("Standard output was closed: ending the watch")
                                  : QStringLiteral("Cannot write to standard output (%1): ending the watch")
                                        .arg(QString::fromLocal8Bit(std::strerror(error))));
  QMetaObject::invokeMethod(
      this, [this] { finish(1); }, Qt::QueuedConnection);
}

void TConsoleFront::onSignal() {
  const int signo = FSignals.take();
  if (signo == 0) return;
  logDebug(QStringLiteral("Signal %1 received: ending").arg(signo));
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
  if (FOutput) FOutput->finish(kDrainTime);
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
  FOutput = std::make_unique<TOutputWriter>(STDOUT_FILENO, STDERR_FILENO, [this](int error) {
    FOutputEnded.post([this, error] { outputClosed(error); });
  });
  if (FSignals.readFd() >= 0) {
    FSignalNotifier = new QSocketNotifier(FSignals.readFd(), QSocketNotifier::Read, this);
    connect(FSignalNotifier, &QSocketNotifier::activated, this, &TConsoleFront::onSignal);
  }

  FSettings = std::make_unique<TSettings>();
  FEngine = std::make_unique<TWatchEngine>(TChildOutput::coStderr);
  // Every line goes out as it comes, as UTF-8; none is shown again, so none is kept.
  FEngine->liveLog().setKeepLines(false);
  FEngine->liveLog().setLineWriter([this](const QByteArray& line) { writeLine(line); });
  connect(FEngine.get(), &TWatchEngine::message, this,
          [](TMessageKind kind, const QString& text) { presentMessage(kind, text); });
  connect(FEngine.get(), &TWatchEngine::restartCheckFailed, this,
          [](const TCheckResult& check) { presentMessage(mkError, check.Text); });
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
    // The parameter files first (a pipe is waited for until its writer ends or a signal comes):
    // whether a document is named decides how the untitled one is treated.
    const std::optional<QStringList> params =
        expandParameterFiles(FParameters, FStartFolder, FSignals.readFd());
    if (params && !target.stopProcessing()) {
      if (std::any_of(params->begin(), params->end(), opensDocument)) {
        const QString warning = FSettings->LoadUntitledOrDefaults();
        if (!warning.isEmpty()) ShowWarningMessage(warning);
      } else {
        FSettings->LoadUntitled();
      }
      processParameters(target, *params);
    }
  } catch (const EAbort&) {
    finish(1);
    return 1;
  } catch (const std::exception& e) {
    logError(QStringLiteral("Console start-up"), &e);
    ShowErrorMessage(exceptionMessage(e));
    finish(1);
    return 1;
  }
  if (target.FEnded) {
    finish(0);
    return 0;
  }
  // Without "/G" nothing would ever be watched: nothing else in the console starts a watch, so
  // waiting would only look like watching. A signal that came meanwhile is answered first.
  if (!FAwaitingStart && FEngine->state() == ssIdle && !FSignals.pending()) {
    ShowErrorMessage(
        QStringLiteral("Nothing is watched: the console watches only when \"/G\" is given (tolvane /console "
                       "/F=<document> /G)"));
    finish(2);
    return 2;
  }
  // A signal that came during the start-up is answered at once by the event loop.
  return QCoreApplication::exec();
}

QString consoleUsage() {
  return QStringLiteral(
      "Usage: tolvane /console [parameters]\n"
      "Watches folders and runs a command for the files that arrive, without a window.\n"
      "\n"
      "Parameters are handled in order (\"/\" or \"-\", any letter case for the switches):\n"
      "  /console          run without a window (this mode)\n"
      "  /F=<document>     open a settings document (.tvx, which must exist); relative to the\n"
      "                    start folder\n"
      "  /G                start watching with the current settings\n"
      "  /Z=<file>         read further parameters from a file or pipe, one per line (1 MiB at most)\n"
      "  /debug            write debug lines to the diagnostic log\n"
      "  /loglevel=<name>  diagnostic level (None, Error, Warn, Info, Debug, FullDebug)\n"
      "  --help            this text\n"
      "  --version         the version\n"
      "\n"
      "Without /F= the untitled settings document of the user folder is used and must be valid;\n"
      "with /F= a broken one is kept aside as settings_Backup_<n>.tvx with a warning.\n"
      "Without /G nothing is watched: the program says so and ends with exit code 2.\n"
      "Every live-log line is written to standard output, messages to standard error.\n"
      "SIGINT, SIGTERM or SIGHUP (unless ignored, as under nohup) stops watching and ends the\n"
      "program with exit code 0; a closed standard output ends it with exit code 1.\n");
}
