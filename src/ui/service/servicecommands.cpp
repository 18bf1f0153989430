/*
 * Runs this program with "/svc" and the caller's arguments as a child process, one command at a
 * time, and hands the outcome to the caller as a TServiceCommandResult. run() creates the process,
 * connects its finished signal (and its FailedToStart error) to finish(), sets the busy cursor and
 * emits runningChanged(true) and started. finish() collects the exit code and output, clears the
 * running process, restores the cursor, emits runningChanged(false) and then calls done. The
 * destructor waits for a command still running and kills it if it does not end. message() and
 * reportServiceCommandFailure turn a result into the text the user sees.
 */
#include "ui/service/servicecommands.h"

#include <QApplication>
#include <QProcess>

#include "base/exception.h"
#include "base/modulefile.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "ui/common/messagepresenter.h"

namespace {
// How long the destructor waits for a running command to end, and how long it waits again after
// killing it.
constexpr int kEndWaitMs = 5000;
}

// Worked case: the command started, printed nothing and exited with 3, so Error and Out are blank
// and the text is "the command "tolvane /svc /start" ended with exit code 3".
QString TServiceCommandResult::message() const {
  if (!Started) return Error;
  const QString err = Error.trimmed();
  if (!err.isEmpty()) return err;
  const QString out = Out.trimmed();
  if (!out.isEmpty()) return out;
  return ExitCode < 0 ? QStringLiteral("the command \"tolvane /svc %1\" did not end normally")
                            .arg(Arguments.join(QLatin1Char(' ')))
                      : QStringLiteral("the command \"tolvane /svc %1\" ended with exit code %2")
                            .arg(Arguments.join(QLatin1Char(' ')))
                            .arg(ExitCode);
}

// When the command could not start or printed nothing on standard error, the prefix leads the
// text. Otherwise its own standard-error text is shown without the prefix.
void reportServiceCommandFailure(const TServiceCommandResult& result, const QString& prefix) {
  if (!result.Started || result.Error.trimmed().isEmpty()) {
    ShowErrorMessage(prefix + result.message());
    return;
  }
  const QString text = result.message();
  if (text.startsWith(QLatin1String("The service seems to have started and then stopped")))
    ShowWarningMessage(text);
  else
    ShowErrorMessage(text);
}

TServiceCommands::TServiceCommands(QObject* parent) : QObject(parent) {}

TServiceCommands::~TServiceCommands() {
  // With no command running there is nothing to wait for, and run() never set the override cursor.
  if (!FProcess) return;
  // Disconnecting first keeps finish(), and so the caller's done, from running while the runner is
  // being destroyed.
  FProcess->disconnect(this);
  if (!FProcess->waitForFinished(kEndWaitMs)) {
    logWarning(QStringLiteral("The service command \"%1\" did not end with the window; it is ended")
                   .arg(FResult.Arguments.join(QLatin1Char(' '))));
    FProcess->kill();
    FProcess->waitForFinished(kEndWaitMs);
  }
  delete FProcess;
  // Balances the cursor set by run(), because finish() will not run for this command.
  QApplication::restoreOverrideCursor();
}

bool TServiceCommands::run(const QStringList& arguments, TDone done) {
  // The caller's done is not kept in this case and never runs.
  if (FProcess) return false;
  // A fresh result, so Out and Error from the previous command cannot leak into this one.
  FResult = TServiceCommandResult();
  FResult.Arguments = arguments;
  FDone = std::move(done);
  FProcess = new QProcess;
  // Nothing is asked on standard input: pkexec asks through the desktop's agent.
  FProcess->setStandardInputFile(QProcess::nullDevice());
  // A crash gives a non-normal exit status, which finish() turns into ExitCode -1.
  connect(FProcess, &QProcess::finished, this,
          [this](int code, QProcess::ExitStatus status) { finish(code, status == QProcess::NormalExit); });
  connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // Only a failure to start ends the command here. For other errors the end is left to the
    // finished signal.
    if (error == QProcess::FailedToStart) finish(-1, false);
  });
  const QString program = ModuleFileName();
  logInfo(QStringLiteral("Running the service command: %1 /svc %2")
              .arg(program, arguments.join(QLatin1Char(' '))));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  emit runningChanged(true);
  emit started(arguments);
  // "/svc" is put in front here, so Arguments and the log show only what follows it.
  FProcess->start(program, QStringList{QStringLiteral("/svc")} + arguments);
  return true;
}

void TServiceCommands::finish(int exitCode, bool normalExit) {
  // Any later end signal for a process already handled finds FProcess null and does nothing.
  if (!FProcess) return;
  QProcess* p = FProcess;
  // Cleared before the signals and done run, so isRunning() is already false there and done can
  // start the next command.
  FProcess = nullptr;
  FResult.Started = p->error() != QProcess::FailedToStart;
  if (FResult.Started) {
    FResult.ExitCode = normalExit ? exitCode : -1;
    FResult.Out = QString::fromLocal8Bit(p->readAllStandardOutput());
    FResult.Error = QString::fromLocal8Bit(p->readAllStandardError());
  } else {
    FResult.Error = QStringLiteral("Cannot run %1: %2").arg(p->program(), p->errorString());
  }
  p->disconnect(this);
  // Deleted later because finish() is called from inside one of the process's own signals.
  p->deleteLater();
  QApplication::restoreOverrideCursor();
  logInfo(QStringLiteral("The service command \"%1\" ended with exit code %2")
              .arg(FResult.Arguments.join(QLatin1Char(' ')))
              .arg(FResult.ExitCode));
  emit runningChanged(false);
  // done may start the next command (a restart is a stop, then a start), and run() resets FResult.
  const TServiceCommandResult result = std::move(FResult);
  const TDone done = std::move(FDone);
  FDone = nullptr;
  // done can be empty, and then the result is only logged.
  if (done) done(result);
}
