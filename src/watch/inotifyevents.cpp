/*
 * Turns raw inotify events into numbered reports for its target. It keeps two mirrored hashes, one
 * from watch to folder and one from folder back to watch, plus per-watch sets of names a listing
 * already reported. take() is the entry point: a "moved from" is parked in FPendingFrom, and every
 * later event waits in FHeld until a "moved to" with the same cookie pairs with it or
 * settleMoves() gives up. The held events are then replayed through take() in their order.
 * handle() gives codes 1-3; handleRename() and movedOut() give 4/5 or 2 and rename or drop watch
 * subtrees. Once the root itself goes, FLost ends all translation.
 */
#include "watch/inotifyevents.h"

#include <sys/inotify.h>

TInotifyEvents::TInotifyEvents(TTarget& target, bool watchSubFolders)
    : FTarget(target), FWatchSubFolders(watchSubFolders) {}

// Example: rel "a/b" and name "c" give "a/b/c"; with rel "" the name stands alone, so root entries
// carry no leading "/".
QByteArray TInotifyEvents::join(const QByteArray& rel, const QByteArray& name) {
  if (rel.isEmpty()) return name;
  QByteArray out;
  out.reserve(rel.size() + 1 + name.size());
  out += rel;
  out += '/';
  out += name;
  return out;
}

// ---- the table of watches -----------------------------------------------------------------------

void TInotifyEvents::setRoot(int wd) {
  FRoot = wd;
  addWatch(wd, QByteArray());
}

bool TInotifyEvents::folderOf(int wd, QByteArray* rel) const {
  auto it = FPaths.constFind(wd);
  if (it == FPaths.cend()) return false;
  if (rel) *rel = it.value();
  return true;
}

void TInotifyEvents::addWatch(int wd, const QByteArray& rel) {
  FPaths.insert(wd, rel);
  // QHash::insert replaces, so a folder entered again points back to the newer watch only, while
  // the older watch keeps its forward entry.
  FWatches.insert(rel, wd);
}

void TInotifyEvents::forgetWatch(int wd) {
  auto it = FPaths.find(wd);
  if (it == FPaths.end()) return;
  auto back = FWatches.find(it.value());
  // The reverse entry is erased only while it still names this watch, so a newer watch of the same
  // folder, from addWatch or renameSubtree, survives.
  if (back != FWatches.end() && back.value() == wd) FWatches.erase(back);
  FPaths.erase(it);
  // Names listed under a watch that is gone can never be matched by an event again.
  FListed.remove(wd);
}

void TInotifyEvents::removeSubtree(const QByteArray& rel) {
  std::vector<int> gone;
  // The "/" keeps siblings out: rel "a" takes "a" and "a/x" but not "ab".
  const QByteArray prefix = rel + '/';
  for (auto it = FPaths.cbegin(); it != FPaths.cend(); ++it)
    if (it.key() != FRoot && (it.value() == rel || it.value().startsWith(prefix))) gone.push_back(it.key());
  // Watches are collected first because forgetWatch erases from FPaths, which the loop above
  // walks.
  for (int wd : gone) {
    FTarget.unwatch(wd);
    forgetWatch(wd);
  }
}

void TInotifyEvents::renameSubtree(const QByteArray& oldRel, const QByteArray& newRel) {
  const QByteArray prefix = oldRel + '/';
  std::vector<std::pair<int, QByteArray>> moved;
  for (auto it = FPaths.cbegin(); it != FPaths.cend(); ++it)
    if (it.key() != FRoot && (it.value() == oldRel || it.value().startsWith(prefix)))
      moved.emplace_back(it.key(), newRel + it.value().mid(oldRel.size()));
  for (const auto& [wd, rel] : moved) {
    auto back = FWatches.find(FPaths.value(wd));
    if (back != FWatches.end() && back.value() == wd) FWatches.erase(back);
  }
  // All old reverse entries are cleared before any new one goes in, so the order in which the
  // moved watches are visited does not matter.
  for (const auto& [wd, rel] : moved) {
    FPaths[wd] = rel;
    FWatches.insert(rel, wd);
  }
}

void TInotifyEvents::dropWatchesExcept(const QSet<int>& visited) {
  std::vector<int> stale;
  for (auto it = FPaths.cbegin(); it != FPaths.cend(); ++it)
    if (!visited.contains(it.key()) && it.key() != FRoot) stale.push_back(it.key());
  for (int wd : stale) {
    FTarget.unwatch(wd);
    forgetWatch(wd);
  }
}

void TInotifyEvents::unlisted(int wd, const QByteArray& name) {
  // A name deleted or moved away is news again if it is created later, so its listing mark must
  // not swallow that event.
  if (auto listed = FListed.find(wd); listed != FListed.end()) listed->remove(name);
}

// ---- events -------------------------------------------------------------------------------------

void TInotifyEvents::take(TRaw&& e) {
  // Waiting moves are first settled as moves out, so their reports come before the overflow.
  if (e.Mask & IN_Q_OVERFLOW) {
    settleMoves();
    if (!FLost) FTarget.overflow();
    return;
  }
  // While a move waits, only a MOVED_TO with its cookie is paired. Every other event, a second
  // MOVED_FROM included, is held so that reports keep the read order.
  if (!FPendingFrom.empty()) {
    if (e.Mask & IN_MOVED_TO) {
      for (auto it = FPendingFrom.begin(); it != FPendingFrom.end(); ++it) {
        if (it->Cookie != e.Cookie) continue;
        const TRaw from = std::move(*it);
        FPendingFrom.erase(it);
        handleRename(from, e);
        // Held events are replayed only once no move waits; replaying earlier would just hold them
        // again.
        if (FPendingFrom.empty()) replayHeld();
        return;
      }
    }
    FHeld.push_back(std::move(e));
    return;
  }
  if (e.Mask & IN_MOVED_FROM) {
    FPendingFrom.push_back(std::move(e));
    return;
  }
  handle(e);
}

void TInotifyEvents::readDone(quint64 reads) {
  // A move read in read n is given up after read n+1 is done: from read 5, readDone(6) keeps it
  // waiting, readDone(7) settles it.
  if (!FPendingFrom.empty() && FPendingFrom.front().Read + 1 < reads) settleMoves();
}

void TInotifyEvents::queueEmpty() {
  // Listing marks stay while a move waits, because held events may still be the creations of
  // listed names.
  if (FPendingFrom.empty()) FListed.clear();
}

void TInotifyEvents::replayHeld() {
  std::vector<TRaw> held;
  // FHeld is swapped out first, since take() may hold events again during the replay.
  held.swap(FHeld);
  for (auto& e : held) take(std::move(e));
}

void TInotifyEvents::settleMoves() {
  // A replay may start new waiting moves, so the loop runs until none is left.
  while (!FPendingFrom.empty()) {
    std::vector<TRaw> pending;
    pending.swap(FPendingFrom);
    for (const TRaw& from : pending) movedOut(from);
    replayHeld();
  }
}

void TInotifyEvents::handle(const TRaw& e) {
  if (FLost) return;
  if (e.Mask & IN_IGNORED) {
    forgetWatch(e.Wd);
    return;
  }
  if (e.Wd == FRoot && (e.Mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
    // Nothing more is reported: whatever the old watches still see lies outside the named folder.
    FLost = true;
    for (auto it = FPaths.cbegin(); it != FPaths.cend(); ++it) FTarget.unwatch(it.key());
    FPaths.clear();
    FWatches.clear();
    FListed.clear();
    FPendingFrom.clear();
    FHeld.clear();
    FTarget.lost(e.Mask);
    return;
  }
  auto it = FPaths.constFind(e.Wd);
  // An empty name means the event is about the watched folder itself.
  if (it == FPaths.cend() || e.Name.isEmpty()) return;  // a watch we dropped, or the folder itself
  const QByteArray rel = it.value();
  const bool isDir = e.Mask & IN_ISDIR;
  // A name without IN_ISDIR may still be a symbolic link to a folder, except where the event came
  // through an open file (writes, closes, reads), which is never the link itself.
  const qint8 isFolder = isDir ? 1 : -1;
  const qint8 openedFolder = isDir ? 1 : 0;
  if (e.Mask & (IN_CREATE | IN_MOVED_TO)) {
    auto listed = FListed.find(e.Wd);
    // remove() is true only when the listing already reported the name; the mark is used up, so a
    // later creation of that name is reported.
    if (listed != FListed.end() && listed->remove(e.Name)) return;  // reported by the listing
    FTarget.report(1, rel, e.Name, isFolder);
    // created is false for a MOVED_TO that reached handle() unpaired, which means the folder was
    // moved in from outside.
    if (isDir && FWatchSubFolders) FTarget.folderArrived(join(rel, e.Name), (e.Mask & IN_CREATE) != 0);
  } else if (e.Mask & IN_DELETE) {
    unlisted(e.Wd, e.Name);
    FTarget.report(2, rel, e.Name, isFolder);
  } else if (e.Mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) {
    // IN_ATTRIB may concern a link itself, so it keeps the unknown -1; writes and closes came
    // through an open file and give 0.
    FTarget.report(3, rel, e.Name, (e.Mask & IN_ATTRIB) ? isFolder : openedFolder);
  } else if ((e.Mask & IN_ACCESS) && FReportAccess) {
    FTarget.report(3, rel, e.Name, openedFolder);
  }
}

void TInotifyEvents::handleRename(const TRaw& from, const TRaw& to) {
  if (FLost) return;
  auto fromIt = FPaths.constFind(from.Wd);
  auto toIt = FPaths.constFind(to.Wd);
  // The old folder is no longer in the table, for example because its watch was dropped.
  if (fromIt == FPaths.cend()) {
    // The old folder is no longer watched: this is a move into the tree.
    handle(to);
    return;
  }
  if (toIt == FPaths.cend()) {
    movedOut(from);
    return;
  }
  const QByteArray fromRel = fromIt.value();
  const QByteArray toRel = toIt.value();
  unlisted(from.Wd, from.Name);
  unlisted(to.Wd, to.Name);
  FTarget.report(4, fromRel, from.Name, (from.Mask & IN_ISDIR) ? 1 : -1);
  FTarget.report(5, toRel, to.Name, (to.Mask & IN_ISDIR) ? 1 : -1);
  if (from.Mask & IN_ISDIR) {
    const QByteArray oldRel = join(fromRel, from.Name);
    const QByteArray newRel = join(toRel, to.Name);
    // A folder that already had a watch keeps its watches under the new name; an unwatched one is
    // treated as arrived, so its subtree gets watched.
    if (FWatches.contains(oldRel))
      renameSubtree(oldRel, newRel);
    else if (FWatchSubFolders)
      FTarget.folderArrived(newRel, false);
  }
}

void TInotifyEvents::movedOut(const TRaw& from) {
  if (FLost) return;
  auto it = FPaths.constFind(from.Wd);
  if (it == FPaths.cend()) return;
  const QByteArray rel = it.value();
  unlisted(from.Wd, from.Name);
  FTarget.report(2, rel, from.Name, (from.Mask & IN_ISDIR) ? 1 : -1);
  // A folder moved out loses the watches of its whole subtree, and the target is told to unwatch
  // each of them.
  if (from.Mask & IN_ISDIR) removeSubtree(join(rel, from.Name));
}
