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
#include <memory>

class QMutex;
class TSettings;
class TWatchEngine;

class TEngineBinding final : public QObject {
  Q_OBJECT
 public:
  explicit TEngineBinding(QObject* parent = nullptr);
  ~TEngineBinding() override;

  // Hands the engine a copy of the document and starts watching. Raises as the start does (EAbort
  // once the reason has been shown).
  void start(const TSettings& document);
  void stop();
  bool isWatching() const;

  // The action test: the engine takes a copy of the document and validates it (raising the
  // validation message), then runs the command for the files at once with the prefix "TEST".
  void applySettings(const TSettings& document);
  void validate();
  void launchTest(const QByteArrayList& files);

  // The live log.
  void addLog(const QString& text);
  void clearLog();
  QStringList liveLogLines() const;
  QMutex& logCS();

  // Tests: the engine itself (its tick methods).
  TWatchEngine& engineForTesting() { return *FEngine; }

 signals:
  // A live-log line ("yyyymmdd hh:nn:ss " + message) was added / the live log was emptied.
  void lineAdded(const QString& stampedLine);
  void logCleared();
  // A session started (true) or ended (false).
  void sessionStateChanged(bool watching);
  // The engine asks the window to show its live log, or the folders to watch.
  void liveLogPageRequested();
  void foldersPageRequested();
  // Validation failed on this settings page (0 folders, 1 action, 2 options).
  void validationPageRequested(int page);

 private:
  std::unique_ptr<TWatchEngine> FEngine;
};
