// How one tree's raw inotify events become the program's file events, without the system: the
// table of watches (watch descriptor and the folder it watches, relative to the root), the pairing
// of a move's two halves by their cookie, and the codes. IN_CREATE gives 1, IN_DELETE 2,
// IN_MODIFY, IN_ATTRIB and IN_CLOSE_WRITE (and IN_ACCESS when accesses are reported) 3; a move
// inside the tree gives 4 for the old name and 5 for the new one, a move in from outside 1 and one
// out 2. A folder renamed inside the tree keeps its watches under its new name; one moved out
// loses them. The translation tells its target what to do (report a name, watch a folder that
// came in, drop a watch) and the worker does it; tests feed it tables of raw events.
//
// A "moved from" waits for its other half: the events behind it are held until the pair is
// complete or the worker gives up waiting (the other half did not come with the next read, or the
// queue ran dry), when the move counts as one out of the tree.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <cstdint>
#include <vector>

class TInotifyEvents final {
 public:
  // A path relative to the root: name in the folder rel ("" the root).
  static QByteArray join(const QByteArray& rel, const QByteArray& name);

  struct TRaw {
    int Wd = -1;
    quint32 Mask = 0;
    quint32 Cookie = 0;
    QByteArray Name{};
    quint64 Read = 0;  // which read() brought it
  };

  class TTarget {
   public:
    virtual ~TTarget() = default;
    // A file event (code 1-5) of name in the folder rel ("" the root); isFolder 1 a folder, 0 no
    // folder (the event came through an open file), -1 not known.
    virtual void report(int code, const QByteArray& rel, const QByteArray& name, qint8 isFolder) = 0;
    // The folder rel came into the tree (created, or moved in): its subtree is to be watched.
    virtual void folderArrived(const QByteArray& rel, bool created) = 0;
    // A watch the table dropped (its folder left the tree, or went stale).
    virtual void unwatch(int wd) = 0;
    // The kernel's queue overflowed: events were lost.
    virtual void overflow() = 0;
    // The watched folder itself went (IN_DELETE_SELF, IN_MOVE_SELF or IN_UNMOUNT in mask); every
    // watch is dropped and nothing is translated any more.
    virtual void lost(quint32 mask) = 0;
  };

  TInotifyEvents(TTarget& target, bool watchSubFolders);
  // Whether IN_ACCESS is reported (as 3): the file system records every access.
  void setReportAccess(bool on) { FReportAccess = on; }

  // ---- the table of watches
  // The root's watch.
  void setRoot(int wd);
  int root() const { return FRoot; }
  // The folder a watch watches; false when the watch is not in the table.
  bool folderOf(int wd, QByteArray* rel) const;
  // The watch of a folder, -1 when it has none.
  int watchOf(const QByteArray& rel) const { return FWatches.value(rel, -1); }
  bool watches(const QByteArray& rel) const { return FWatches.contains(rel); }
  // Enters a new watch of the folder rel.
  void addWatch(int wd, const QByteArray& rel);
  // The folder oldRel and everything below it are watched under newRel now.
  void renameSubtree(const QByteArray& oldRel, const QByteArray& newRel);
  // Drops every watch that is not in visited (the root stays), telling the target.
  void dropWatchesExcept(const QSet<int>& visited);
  // A name a listing of the folder of wd reported before its own creation event came: that event
  // is no news.
  void listed(int wd, const QByteArray& name) { FListed[wd].insert(name); }

  // ---- events
  // Takes one raw event, in the order read.
  void take(TRaw&& event);
  // A read has been taken whole (reads counts the reads so far): a move whose other half did not
  // come with the next read either left the tree.
  void readDone(quint64 reads);
  // The queue has run dry, or the wait for a move's other half is over: every waiting move left
  // the tree.
  void settleMoves();
  bool movesWaiting() const { return !FPendingFrom.empty(); }
  // The queue is empty and no move waits: every event queued before the last listing has been
  // seen, so the names that listing reported can no longer come twice.
  void queueEmpty();

 private:
  void handle(const TRaw& e);
  void handleRename(const TRaw& from, const TRaw& to);
  void movedOut(const TRaw& from);
  void replayHeld();
  void forgetWatch(int wd);
  void removeSubtree(const QByteArray& rel);
  void unlisted(int wd, const QByteArray& name);

  TTarget& FTarget;
  const bool FWatchSubFolders;
  bool FReportAccess = false;
  int FRoot = -1;
  bool FLost = false;
  QHash<int, QByteArray> FPaths;         // watch -> folder relative to the root ("" the root)
  QHash<QByteArray, int> FWatches;       // and back
  QHash<int, QSet<QByteArray>> FListed;  // names a listing reported before their own event came
  std::vector<TRaw> FPendingFrom;        // moves out of a name, waiting for their other half
  std::vector<TRaw> FHeld;               // events that came after a pending move
};
