// Documents that reach the window from outside, and what the command line asks of it: the
// command line's documents and requests, documents other programs hand over through AppDDE
// ([FileOpen("...")] macros), files and folders dropped on the window, and, at a second start,
// the hand-off of the command line's documents to the window that already runs.
//
// Documents go to the window's document controller (which asks before edits are lost); a dropped
// folder, or the folder of a dropped file that is no document, is reported by folderDropped.
// What only the window can do (end, maximise, hide, start watching) it is asked by a signal.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "ui/frame/desktopentry.h"

class TAppDDEServer;
class TWindowContext;

class TIncomingDocuments final : public QObject {
  Q_OBJECT
 public:
  // startFolder: relative names of the command line resolve against it.
  TIncomingDocuments(TWindowContext& window, QString startFolder, TDesktopCommandLine commandLine,
                     QObject* parent = nullptr);
  ~TIncomingDocuments() override;

  // True when the documents were handed to the window that holds the program's lock (a second
  // start with documents as bare paths); false when there is none or it did not take them.
  static bool handToRunningWindow(const QStringList& documents);

  const TDesktopCommandLine& commandLine() const { return FCommandLine; }
  const QString& startFolder() const { return FStartFolder; }
  // A name from the command line: relative names against the start folder.
  QString commandLineFile(const QString& name) const;

  // Carries out the command line's commands in their order, up to an end request. A parameter
  // file that could not be read raises.
  void processCommandLine();
  // From here on the window takes drops and documents from other programs.
  void startListening();
  // A [FileOpen("...")] macro brings the window forward and opens the document; any other macro
  // is reported.
  void executeMacro(const QString& macro);
  // Dropped documents open; a dropped folder, or the folder of another file, is reported.
  void handleDroppedFiles(const QStringList& paths);

  TAppDDEServer* appDDE() const { return FAppDDE; }

 signals:
  void endRequested();
  void maximizeRequested();
  void hideRequested();
  void startWatchingRequested();
  // The folder with its slash.
  void folderDropped(const QString& folder);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TWindowContext& FWindow;
  QString FStartFolder;
  TDesktopCommandLine FCommandLine;
  TAppDDEServer* FAppDDE = nullptr;
};
