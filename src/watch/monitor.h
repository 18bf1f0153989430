// What every monitor is to the session that owns it: a small interface with one class per back
// end (TDirectoryMonitor: inotify; TPollMonitor: polling over a listing source, a local folder or
// an FTP server), and the sink the monitors report to. A monitor watches one folder line.
//
// Life of a monitor: prepare() sets the watch up and may take long (the tree walk of a large
// tree, an FTP login), so the session runs it on a worker thread; start() then begins the
// reports, on the main thread; stop() (and the destructor) ends them, after which nothing reaches
// the sink. The sink is called from the monitor's own threads, in the order things happened.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class TModificationGate;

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

// One file event: action code 1-5 (a TDirectoryAction plus one; 0 may arrive for the watched
// folder itself after a kernel queue overflow) and the full file name as bytes.
struct TFileRecord {
  QByteArray FileName;
  int Action = 0;
  // What the kernel said the name was when it reported it: -1 not known, 0 not a folder, 1 a
  // folder. Spares the engine a look at the file system for names that were never folders.
  qint8 IsFolder = -1;
  // The modification gate's ticket a code-3 record holds (0: none).
  quint64 GateTicket = 0;
  // A record the walk after a kernel queue overflow found (monitorRecovered): the file's change
  // time, ns since the epoch; -1 for an event.
  std::int64_t ChangeNs = -1;
};

class TMonitorSink {
 public:
  virtual ~TMonitorSink() = default;
  // File events, in order. A change-notification monitor hands over what one read of the kernel
  // queue brought, so a burst costs one call per read instead of one per file. Its code-3
  // records hold tickets of its modification gate: the receiver returns them (gate->releaseAll)
  // once it has handled the records; until then no further code-3 record of the same name comes.
  virtual void monitorEvents(std::vector<TFileRecord>&& records, std::shared_ptr<TModificationGate> gate) = 0;
  // A progress text for the live log ("Polling ...", a subfolder that is not watched).
  virtual void monitorProgress(const QString& text) = 0;
  // Several progress texts at once, in order (a polling pass's "Polling ..." lines).
  virtual void monitorProgressLines(std::vector<QString>&& texts) {
    for (const QString& text : texts) monitorProgress(text);
  }
  // The watched folder itself is gone (deleted, moved, unmounted) or the server away: the
  // system's text.
  virtual void monitorLost(const QString& systemText) = 0;
  // The answer to requestBarrier: every event of a change made before the request came first.
  virtual void monitorBarrier(quint64 token) = 0;
  // What the walk after a kernel queue overflow found in the watched folder: files changed while
  // events were dropped, each with its change time (ChangeNs), in parts like monitorEvents; the
  // last call has done set (and may hold no records).
  virtual void monitorRecovered(const QByteArray& folder, std::vector<TFileRecord>&& records,
                                std::shared_ptr<TModificationGate> gate, bool done) = 0;
};

class TMonitor {
 public:
  virtual ~TMonitor() = default;
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;

  // Any one thread, once: sets the watch up (watches of the whole tree, a login). Throws
  // TException when the folder cannot be watched; returns early when cancelled becomes true.
  virtual void prepare(const std::atomic<bool>& cancelled) = 0;
  // Main thread, after prepare: reports go to the sink from now on.
  virtual void start() = 0;
  // Main thread: no report reaches the sink once it returns. Also done by the destructor.
  virtual void stop() = 0;
  // Main thread: asks for monitorBarrier(token) once every event of a change made before this
  // call has been handed to the sink (the change-notification worker reads the kernel queue to
  // its end first; a polling monitor finishes a whole pass that starts after the call). A monitor
  // that is not running answers at once.
  virtual void requestBarrier(quint64 token) = 0;
  // Main thread: the earliest change time (ns since the epoch) that a walk after a later kernel
  // queue overflow could take in; the largest value for a monitor that never needs one. The
  // engine forgets what it handed on before it.
  virtual std::int64_t recoveryHorizonNs() { return std::numeric_limits<std::int64_t>::max(); }

 protected:
  TMonitor() = default;
};
