// What the command side (composition, runs, the no-file command) needs from the engine. The
// engine implements it; runs and the composer never touch engine fields directly. Everything here
// happens on the main thread: a run is reaped there, through its process descriptor.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>
#include <memory>

#include "engine/childoutput.h"
#include "engine/showntext.h"

class TRun;

class TRunHost {
 public:
  virtual ~TRunHost() = default;

  // The session log's entry point (addLog): live log, log file, diagnostic log.
  virtual void addLog(const QString& text) = 0;
  // The same line given as UTF-8 in parts (a run line of a large batch is as long as its file
  // list); by default made into text for addLog.
  virtual void addLogUtf8(std::initializer_list<QByteArrayView> parts) {
    QByteArray text;
    for (const QByteArrayView part : parts) text += part;
    addLog(QString::fromUtf8(text));
  }

  // Add or remove one exact name in the exclusion list.
  virtual void addExclusion(const QByteArray& name) = 0;
  virtual void removeExclusion(const QByteArray& name) = 0;
  // A list file was deleted: its name leaves the exclusion list once every event of its life has
  // been delivered (late events of the file never reach the pending list).
  virtual void listFileDeleted(const QByteArray& name) = 0;

  // Adds one to the run counter (runProcessId) and returns the new value.
  virtual int nextRunProcessId() = 0;
  // Takes a started run into the list of running actions, with its text.
  virtual void addRun(std::unique_ptr<TRun> run, const TShownText& text) = 0;
  // The run has ended: it leaves the list (it is freed once its ending is done); returns how many
  // runs are still listed.
  virtual int runEnded(TRun& run) = 0;
  // Switches the settling timer on again (the last run ended with DisableWatchWhileRunning on).
  virtual void enableTrigger() = 0;

  // Fixed for the engine's life: /dev/null in the desktop, inherited in the service, the
  // program's standard error in the console.
  virtual TChildOutput childOutput() const = 0;
};
