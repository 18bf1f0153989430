// The monitor family. A monitor watches one folder line and reports file events to the engine by
// posting TFileEvent objects to the engine's main-thread object, never by calling it. The base
// class is the change-notification monitor (inotify, one worker thread per monitor); the polling
// and FTP monitors derive from it and replace Start and Stop.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class TFileFilter;
class TWorkerThread;

enum TDirectoryAction {
  daFileAdded,
  daFileRemoved,
  daFileModified,
  daFileRenamedOldName,
  daFileRenamedNewName,
  daFileAccessed
};

enum TActionToWatch {
  awChangeFileName,
  awChangeDirName,
  awChangeAttributes,
  awChangeSize,
  awChangeLastWrite,
  awChangeLastAccess,
  awChangeCreation,
  awChangeSecurity
};

// A set of TActionToWatch, one bit per enumerator.
using TActionsToWatch = unsigned;
constexpr TActionsToWatch actionBit(TActionToWatch a) { return 1u << unsigned(a); }

// Event numbers of the two monitor messages.
constexpr QEvent::Type kFileEventMessage = QEvent::Type(0x0800);
constexpr QEvent::Type kLostConnectionMessage = QEvent::Type(0x0801);
// Action code of a progress text (polling and FTP monitors).
constexpr int kProgressCode = 1000;
// The answer to TDirectoryMonitor::requestBarrier.
constexpr QEvent::Type kBarrierMessage = QEvent::Type(0x0802);

// Posted by a monitor after every event it has for the changes made before the request that
// carried the same token.
class TBarrierEvent final : public QEvent {
 public:
  explicit TBarrierEvent(quint64 token) : QEvent(kBarrierMessage), Token(token) {}
  const quint64 Token;
};

class TModificationGate;

// One file event: action code 1-5 (0 may arrive for the watched folder itself after a kernel
// queue overflow) and the full file name as bytes.
struct TFileRecord {
  QByteArray FileName;
  int Action = 0;
  // What the kernel said the name was when it reported it: -1 not known, 0 not a folder, 1 a
  // folder. Spares the engine a look at the file system for names that were never folders.
  qint8 IsFolder = -1;
  // The modification gate's ticket a code-3 record holds (0: none).
  quint64 GateTicket = 0;
};

// Message 0x0800 (file events or a progress text) or 0x0801 (a lost connection). The engine
// owns and frees it, as Qt does for every posted event.
//
// A change-notification monitor posts what one read of the kernel queue brought as one message,
// its records in the order they happened, so a burst of files costs the engine one message per
// read instead of one per file.
//
// Modification floods: every write() to a file raises its own kernel event. The change-notification
// worker posts no further code-3 record for a name while an earlier code-3 record for that name is
// still waiting for the engine; the engine's handling of the waiting record re-arms the file's
// wait after the dropped write anyway. A code-3 record therefore holds a ticket of its monitor's
// gate, and the message returns its tickets when it is destroyed, which Qt does right after the
// engine's event() has handled it (or when the message is discarded undelivered). The engine
// needs to do nothing; markHandled() merely returns the tickets earlier, and is harmless to call
// twice.
class TFileEvent final : public QEvent {
 public:
  // File events, in order.
  explicit TFileEvent(std::vector<TFileRecord>&& records)
      : QEvent(kFileEventMessage), Records(std::move(records)) {}
  // One file event.
  TFileEvent(int action, const QByteArray& fileName)
      : QEvent(kFileEventMessage), Records{{fileName, action}} {}
  // Progress text (code 1000) or lost-connection text.
  TFileEvent(QEvent::Type type, int action, const QString& text) : QEvent(type), Action(action), Text(text) {}
  ~TFileEvent() override;

  void markHandled();
  bool isProgress() const { return Action == kProgressCode; }

  std::vector<TFileRecord> Records;  // file events
  int Action = 0;                    // kProgressCode for a progress text
  QString Text;

 private:
  friend class TWorkerThread;
  std::shared_ptr<TModificationGate> FGate;
};

class TDirectoryMonitor {
 public:
  // target: the engine's main-thread object that receives the posted events.
  TDirectoryMonitor(QObject* target, const QString& fileTypes, const TFileFilter* filter);
  virtual ~TDirectoryMonitor();
  TDirectoryMonitor(const TDirectoryMonitor&) = delete;
  TDirectoryMonitor& operator=(const TDirectoryMonitor&) = delete;

  // Throws TException "There is already a directory being monitored." or "You must set a
  // directory to monitor.", or when the watch cannot be set up (no inotify watches or instances
  // left, or the folder cannot be watched at all: missing, unreadable, not a folder). The whole
  // subtree is watched when Start returns. A subfolder that cannot be read is skipped with a
  // progress text (code 1000) naming it, for the live log.
  //
  // The worker posts from its own thread; Stop() (and the destructor) join it, so nothing is
  // posted once they return. Events posted before may still be waiting in the target's queue; an
  // engine that wants none after a stop removes them with QCoreApplication::removePostedEvents.
  // The target must outlive the monitor's running time.
  virtual void Start();
  virtual void Stop();
  // Main thread: asks for a TBarrierEvent with this token, posted to the target once every event
  // of a change made before this call has been posted (the change-notification worker reads the
  // kernel queue to its end first; a polling monitor finishes a whole pass that starts after the
  // call). A monitor that is not running answers at once.
  virtual void requestBarrier(quint64 token);

  const QByteArray& DirectoryToWatch() const { return FDirectoryToWatch; }
  void setDirectoryToWatch(const QByteArray& folder) { FDirectoryToWatch = folder; }
  TActionsToWatch Options() const { return FActionsToMonitor; }
  void setOptions(TActionsToWatch options) { FActionsToMonitor = options; }
  bool WatchSubFolders() const { return FWatchSubFolders; }
  void setWatchSubFolders(bool on) { FWatchSubFolders = on; }
  TWorkerThread* WorkerThread() const { return FWorkerThread.get(); }

 protected:
  // Posting helpers for all monitors (any thread).
  void postFileEvent(int action, const QByteArray& fileName) const;
  void postProgress(const QString& text) const;
  void postLostConnection(const QString& systemText) const;

  QByteArray FDirectoryToWatch;
  TActionsToWatch FActionsToMonitor = 0;
  bool FWatchSubFolders = true;
  QPointer<QObject> FWindowHandle;
  const TFileFilter* Pcre;  // shared, owned by the session
  QString wildcards;        // the file-type text; empty becomes "*.*"

 private:
  std::unique_ptr<TWorkerThread> FWorkerThread;
};
