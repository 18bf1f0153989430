// Runs the service's control commands ("tolvane /svc /install", "/uninstall", "/start", "/stop",
// "/account") as processes of this program, one at a time, while the window's event loop goes on:
// the window keeps painting while pkexec asks for root's password or a start waits for the
// service. What the command printed comes back with its exit code; its messages are those the
// command would show on a shell ("Cannot start service: ...").
//
// While a command runs the application shows the busy cursor. A command still running when the
// runner is destroyed (the window closes) gets a few seconds to end and is then killed.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QProcess;

struct TServiceCommandResult {
  QStringList Arguments;  // after "/svc"
  bool Started = false;   // false: the program could not be started (Error says why)
  int ExitCode = -1;      // the command's exit code; -1 when it did not end normally
  QString Out, Error;
  bool ok() const { return Started && ExitCode == 0; }
  // What the command said about its failure: its standard error, else its output, else the exit
  // code.
  QString message() const;
};

// Shows why a command failed: what it said itself (as an error; as a warning when the service
// started and then stopped), or prefix + what went wrong when it said nothing.
void reportServiceCommandFailure(const TServiceCommandResult& result, const QString& prefix);

class TServiceCommands final : public QObject {
  Q_OBJECT
 public:
  using TDone = std::function<void(const TServiceCommandResult&)>;

  explicit TServiceCommands(QObject* parent = nullptr);
  ~TServiceCommands() override;

  // Starts "<this program> /svc <arguments>"; done runs from the event loop once it has ended.
  // False (and nothing starts) while another command runs.
  bool run(const QStringList& arguments, TDone done);
  bool isRunning() const { return FProcess != nullptr; }

 signals:
  // A command started (its arguments after "/svc") / the running one ended.
  void started(const QStringList& arguments);
  void runningChanged(bool running);

 private:
  void finish(int exitCode, bool normalExit);

  QProcess* FProcess = nullptr;
  TServiceCommandResult FResult;
  TDone FDone;
};
