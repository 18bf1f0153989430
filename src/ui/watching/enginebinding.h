// The desktop's one link to the watch engine. The window owns one binding, the binding owns the
// engine; every call the desktop makes into the engine is a method here, and the engine's signals
// come out of here, so the window never holds the engine itself.
//
// The window edits a settings document of its own and hands the engine a copy of it when a
// session starts (and when the action test runs). Engine code runs under TQueuedMessages: a
// message it raises is shown once the call has returned, never from inside it.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

class TSettings;
class TWatchEngine;
struct TCheckResult;

class TEngineBinding final : public QObject {
  Q_OBJECT
 public:
  explicit TEngineBinding(QObject* parent = nullptr);
  ~TEngineBinding() override;

  // Hands the engine a copy of the document and starts watching. Raises EAbort when the settings
  // cannot work (the reason was shown and the page of the field at fault requested); a start
  // that fails later shows its reason when it fails.
  void start(const TSettings& document);
  // Ends the session, or the start under way.
  void stop();
  bool isWatching() const;

  // The folder test over a copy of the window's values: the live log is emptied and shown with
  // its first line at once; the tree is walked on a thread of the binding's, so a large one does
  // not hold up the window, and the lines follow when the walk ends (folderTestFinished). A test
  // asked for while one still walks is not started again.
  void testFolders(const TSettings& document);
  bool folderTestRunning() const { return FFolderTest.joinable() && !FFolderTestDone; }
  // The action test's first step: false when the settings cannot work (the reason was shown as
  // an error and the page of the field at fault requested).
  bool check(const TSettings& document);
  // The action test's run: the files that pass the file types run the command at once, with the
  // prefix "TEST"; the number left out is shown first.
  void testAction(const TSettings& document, const QByteArrayList& files);

  // The live log.
  void addLog(const QString& text);
  void clearLog();
  // Whether the session log file holds nothing but lines this program wrote in this run.
  bool logFileHoldsOnlyOwnLines(const QString& fileName) const;
  // Deletes the session log file, if it is this account's own regular file.
  void deleteLogFile(const QString& fileName);
  QStringList liveLogLines() const;

  // Tests: the engine itself (its tick methods).
  TWatchEngine& engineForTesting() { return *FEngine; }

 signals:
  // A live-log line ("yyyymmdd hh:nn:ss " + message) was added / the live log was emptied.
  void lineAdded(const QString& stampedLine);
  void logCleared();
  // A session runs or starts (true: Stop is available) or none does (false).
  void sessionStateChanged(bool watching);
  // The engine asks the window to show its live log, or the folders to watch.
  void liveLogPageRequested();
  void foldersPageRequested();
  // Validation failed on this settings page (0 folders, 1 action, 2 options).
  void validationPageRequested(int page);
  // The folder test's lines are all in the live log.
  void folderTestFinished();

 private:
  void showFolderTest(const QStringList& lines);
  // Settings that cannot work: the page of the field at fault is requested and the reason shown.
  void failedCheck(const TCheckResult& check);

  std::unique_ptr<TWatchEngine> FEngine;
  std::thread FFolderTest;
  std::atomic<bool> FFolderTestDone{true};
};
