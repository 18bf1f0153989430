// The console front ("tolvane /console"): the watch engine without a window, for servers,
// containers and scripts. The command-line parameters are handled as in the desktop program, in
// order; every live-log line goes to standard output as it is added, through a writer thread
// (TOutputWriter) so that output nobody reads never holds the watch up; the message functions
// write to standard error and the diagnostic log; started commands write to standard error.
//
// SIGINT, SIGTERM and SIGHUP (unless it was ignored at start, as under nohup) come through the
// signal channel, at any point of the start-up too: watching stops as the Stop command does, the
// engine ends as the main window's destruction does, and the program exits 0. A closed standard
// output is reported on standard error and ends the program the same way with exit 1.
//
// Only "/G" starts a watch: a command line without it ends at once with a message on standard
// error and exit code 2, since nothing would ever be watched.
//
// A document named by "/F=" must exist. The untitled defaults document must load when no "/F="
// is given (going on would watch the home folder with the example command); with one, a broken
// defaults document is set aside with a warning and the built-in defaults are used. The console
// never saves the untitled document.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "base/handover.h"

class QSocketNotifier;
class TSettings;
class TOutputWriter;
class TSignalChannel;
class TWatchEngine;

class TConsoleFront final : public QObject {
  Q_OBJECT
 public:
  // startFolder: the folder the program was started in (relative "/F=" and "/Z=" names resolve
  // against it). parameters: the command line without the program name and "/console". signalChannel:
  // the process's signal channel, catching the signals that end the console.
  TConsoleFront(QString startFolder, QStringList parameters, TSignalChannel& signalChannel);
  ~TConsoleFront() override;

  // Sets everything up, handles the parameters and runs the event loop; returns the exit code.
  int run();

 private:
  class Target;
  void writeLine(const QByteArray& stampedLine);
  void flushOutput();
  void outputClosed(int error);
  void onSignal();
  // Stops watching and ends the engine; then the event loop (if running) ends with code.
  void finish(int code);
  void openFile(const QString& fileName);

  QString FStartFolder;
  QStringList FParameters;
  TSignalChannel& FSignals;
  std::unique_ptr<TSettings> FSettings;  // the document the command line loads
  std::unique_ptr<TWatchEngine> FEngine;
  bool FAwaitingStart = false;  // "/G" was given and the session has not started yet
  bool FHoldOutput = false;     // a session is starting
  QSocketNotifier* FSignalNotifier = nullptr;
  THandOver FOutputEnded;  // the writer's word that the output cannot take more
  std::unique_ptr<TOutputWriter> FOutput;
  QByteArray FPendingOutput;  // lines not handed to the writer yet
  qsizetype FPendingLines = 0;
  bool FOutputClosed = false;
  bool FFinished = false;
};

// Usage text of "--help".
QString consoleUsage();
