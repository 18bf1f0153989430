/*
 * Keeps the files waiting to settle, in arrival order, and turns watch events into entries and due
 * entries into batches. Entries live in fixed-size blocks addressed by number, linked in arrival
 * order, with freed numbers chained for reuse; each name is stored as a shared, counted folder
 * plus a leaf in one common buffer. An open-addressing index maps a name to its first entry, and
 * further entries of the same name are chained behind it, so a name can be pending more than once.
 * intakeEvent adds, restarts or removes entries per event, and settleTick counts the waits down
 * each tick and hands on one entry or a whole batch, according to the run mode.
 */
#include "engine/pendingfiles.h"

#include <cstring>
#include <limits>

#include "base/filename.h"
#include "engine/shownname.h"

namespace {
// A last component longer than this (no file system names one so) is kept as part of the folder.
constexpr qsizetype kMaxLeaf = 4096;

// Splits a full name into its folder (up to and with the last "/") and the rest.
void split(QByteArrayView name, QByteArrayView* folder, QByteArrayView* leaf) {
  // Example: "/a/b/c.txt" splits into "/a/b/" and "c.txt"; a name without "/" has an empty folder;
  // a leaf over 4096 bytes moves wholly into the folder, which keeps leafSize within its 15 bits.
  const qsizetype slash = name.lastIndexOf('/');
  qsizetype cut = slash + 1;
  if (name.size() - cut > kMaxLeaf) cut = name.size();
  *folder = name.first(cut);
  *leaf = name.sliced(cut);
}

std::uint32_t hashBytes(QByteArrayView bytes) {
  return std::uint32_t(qHashBits(bytes.data(), size_t(bytes.size()), 0));
}
}  // namespace

TPendingFiles::TPendingFiles() = default;

TPendingFiles::~TPendingFiles() = default;

std::uint32_t TPendingFiles::hashOf(std::uint32_t folderHash, QByteArrayView leaf) {
  // The folder hash fills the high half and the leaf hash the low; multiplying and keeping the top
  // 32 bits mixes both into the low bits the index mask uses.
  std::uint64_t h = (std::uint64_t(folderHash) << 32 | hashBytes(leaf)) * 0x9E3779B97F4A7C15ull;
  return std::uint32_t(h >> 32);
}

std::uint32_t TPendingFiles::hashOf(const Entry* e) const {
  // Recomputed from the stored parts; it equals the hash add computed from the full name, since
  // the folder keeps the hash add gave it.
  return hashOf(FFolders[e->folder].Hash, leafOf(e));
}

QByteArrayView TPendingFiles::folderOf(const Entry* e) const { return FFolders[e->folder].Path; }

QByteArrayView TPendingFiles::leafOf(const Entry* e) const {
  return QByteArrayView(FLeaves.constData() + e->leaf, e->leafSize);
}

QByteArray TPendingFiles::name(const Entry* e) const {
  const QByteArrayView folder = folderOf(e), leaf = leafOf(e);
  QByteArray out(folder.size() + leaf.size(), Qt::Uninitialized);
  std::memcpy(out.data(), folder.data(), size_t(folder.size()));
  std::memcpy(out.data() + folder.size(), leaf.data(), size_t(leaf.size()));
  return out;
}

void TPendingFiles::appendName(const Entry* e, QByteArray& out) const {
  out.append(folderOf(e));
  out.append(leafOf(e));
}

bool TPendingFiles::sameName(const Entry* e, QByteArrayView folder, QByteArrayView leaf) const {
  return e->leafSize == leaf.size() && folderOf(e) == folder && leafOf(e) == leaf;
}

std::size_t TPendingFiles::slotOf(std::uint32_t hash, QByteArrayView folder, QByteArrayView leaf,
                                  bool* found) const {
  // The index size is a power of two (16, then doubled), so the mask wraps the probe; the loop
  // ends because growIndex keeps empty slots.
  const std::size_t mask = FIndex.size() - 1;
  std::size_t free = SIZE_MAX;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t id = FIndex[i];
    if (id == kNone) {
      *found = false;
      return free != SIZE_MAX ? free : i;
    }
    // A tombstone does not end the search, since the name may sit further on; the first one seen
    // is handed back for an insert, so it gets reused.
    if (id == kTomb) {
      if (free == SIZE_MAX) free = i;
      continue;
    }
    // Only chain heads are in the index; found gives the slot of the first entry with this name.
    if (sameName(at(id), folder, leaf)) {
      *found = true;
      return i;
    }
  }
}

void TPendingFiles::rebuildIndex(std::size_t capacity) {
  std::vector<std::uint32_t> old;
  // Tombstones are dropped and heads reinserted by their hash, so afterwards FIndexUsed counts
  // only live heads.
  old.swap(FIndex);
  FIndex.assign(capacity, kNone);
  FIndexUsed = 0;
  const std::size_t mask = capacity - 1;
  for (const std::uint32_t id : old) {
    if (id == kNone || id == kTomb) continue;
    std::size_t i = hashOf(at(id)) & mask;
    while (FIndex[i] != kNone) i = (i + 1) & mask;
    FIndex[i] = id;
    ++FIndexUsed;
  }
}

void TPendingFiles::growIndex() {
  // At most 70 % of the slots used (chains and tombstones); a table full of tombstones is only
  // rebuilt, a full one doubled.
  if (FIndex.empty()) {
    FIndex.assign(16, kNone);
    return;
  }
  // FIndexUsed includes tombstones. Example: 16 slots allow 10 used; at 11 used with 8 heads, (8 +
  // 1) * 10 > 80 doubles to 32, while with 4 heads the table is rebuilt at 16 without its
  // tombstones.
  if ((FIndexUsed + 1) * 10 <= FIndex.size() * 7) return;
  std::size_t chains = 0;
  for (const std::uint32_t id : FIndex) chains += id != kNone && id != kTomb;
  std::size_t capacity = FIndex.size();
  while ((chains + 1) * 10 > capacity * 5) capacity *= 2;
  rebuildIndex(capacity);
}

std::uint32_t TPendingFiles::folderId(QByteArrayView folder, std::uint32_t hash) {
  // The folder of the previous entry, most of the time.
  if (FLast != kNone) {
    // FLast is still the previous entry here, since add links the new one only after this call.
    const std::uint32_t last = at(FLast)->folder;
    if (FFolders[last].Hash == hash && FFolders[last].Path == folder) {
      ++FFolders[last].Users;
      return last;
    }
  }
  // A raw view for the lookup, without copying the folder bytes.
  const QByteArray key = QByteArray::fromRawData(folder.data(), folder.size());
  if (const auto it = FFolderIds.constFind(key); it != FFolderIds.cend()) {
    ++FFolders[it.value()].Users;
    return it.value();
  }
  std::uint32_t id;
  // Numbers of released folders are reused before the vector grows.
  if (!FFreeFolders.empty()) {
    id = FFreeFolders.back();
    FFreeFolders.pop_back();
  } else {
    id = std::uint32_t(FFolders.size());
    FFolders.emplace_back();
  }
  Folder& f = FFolders[id];
  f.Path = folder.toByteArray();
  f.Hash = hash;
  f.Users = 1;
  FFolderIds.insert(f.Path, id);
  return id;
}

void TPendingFiles::releaseFolder(std::uint32_t id) {
  Folder& f = FFolders[id];
  // With the last user gone, the path leaves the map and is freed and the number waits for reuse;
  // the vector itself does not shrink.
  if (--f.Users > 0) return;
  FFolderIds.remove(f.Path);
  f.Path = QByteArray();
  FFreeFolders.push_back(id);
}

std::uint32_t TPendingFiles::storeLeaf(QByteArrayView leaf) {
  // Compacts once dead bytes pass 64 KiB and half the buffer, before appending, so the offset
  // returned is one in the new buffer.
  if (FDeadLeafBytes > 64 * 1024 && FDeadLeafBytes > std::size_t(FLeaves.size()) / 2) compactLeaves();
  const std::uint32_t at = std::uint32_t(FLeaves.size());
  FLeaves.append(leaf);
  return at;
}

// Drops the bytes of entries that have gone: the list kept busy for a long time (a file that never
// passes while others come and go) would otherwise keep every name it ever held.
void TPendingFiles::compactLeaves() {
  QByteArray kept;
  kept.reserve(FLeaves.size() - qsizetype(FDeadLeafBytes));
  // Walks the live list only, so unlinked entries keep no bytes; offsets are rewritten in list
  // order.
  for (std::uint32_t id = FFirst; id != kNone; id = at(id)->next) {
    Entry* e = at(id);
    const std::uint32_t offset = std::uint32_t(kept.size());
    kept.append(FLeaves.constData() + e->leaf, e->leafSize);
    e->leaf = offset;
  }
  FLeaves = std::move(kept);
  FDeadLeafBytes = 0;
}

TPendingFiles::Entry* TPendingFiles::add(QByteArrayView name, const TDelay& delay, std::int64_t eventNs) {
  QByteArrayView folderPart, leafPart;
  split(name, &folderPart, &leafPart);
  const std::uint32_t folderHash = hashBytes(folderPart);
  const std::uint32_t hash = hashOf(folderHash, leafPart);

  std::uint32_t id;
  // A freed number comes from the free chain, linked through next; otherwise the next new number,
  // with a new block when it starts one.
  if (FFreeIds != kNone) {
    id = FFreeIds;
    FFreeIds = at(id)->next;
  } else {
    id = FUsedIds++;
    if ((id >> kBlockBits) >= FBlocks.size())
      FBlocks.push_back(std::make_unique<Entry[]>(std::size_t(1) << kBlockBits));
  }
  // The entry is reset next, as a reused slot still holds the old entry's fields.
  Entry* e = at(id);
  *e = Entry();
  if (++FSerial == 0) FSerial = 1;  // 0 marks a free number
  e->serial = FSerial;
  e->delay = delay;
  e->eventNs = eventNs;
  // Both happen before e joins the list: folderId compares with the previous entry's folder
  // through FLast, and a compaction inside storeLeaf must not walk e, whose leaf is not set yet.
  e->folder = folderId(folderPart, folderHash);
  e->leaf = storeLeaf(leafPart);
  // At most 4096 after split, so the mask never cuts a real leaf.
  e->leafSize = std::uint16_t(leafPart.size()) & 0x7FFF;
  e->checked = ckNone;
  e->hasStamp = false;
  // Appended at the tail, or made the first when the list is empty.
  e->prev = FLast;
  e->next = kNone;
  (FLast != kNone ? at(FLast)->next : FFirst) = id;
  FLast = id;
  ++FCount;

  // Before the lookup, so the slot found stays valid and is not moved by a rebuild.
  growIndex();
  bool found = false;
  const std::size_t slot = slotOf(hash, folderPart, leafPart, &found);
  e->nextSame = kNone;
  // The name is already pending: the new entry joins its chain at the end, and the head's
  // prevSame, which names the chain's last entry, moves to it.
  if (found) {
    Entry* head = at(FIndex[slot]);
    const std::uint32_t last = head->prevSame;
    at(last)->nextSame = id;
    e->prevSame = last;
    e->chainHead = 0;
    head->prevSame = id;
  } else {
    // A reused tombstone was already counted in FIndexUsed.
    if (FIndex[slot] == kNone) ++FIndexUsed;
    FIndex[slot] = id;
    e->prevSame = id;
    e->chainHead = 1;
  }
  return e;
}

TPendingFiles::Entry* TPendingFiles::find(QByteArrayView name) const {
  // Also keeps slotOf from probing the empty index that clear leaves.
  if (FCount == 0) return nullptr;
  QByteArrayView folderPart, leafPart;
  split(name, &folderPart, &leafPart);
  bool found = false;
  const std::size_t slot = slotOf(hashOf(hashBytes(folderPart), leafPart), folderPart, leafPart, &found);
  // The earliest pending entry of that name.
  return found ? at(FIndex[slot]) : nullptr;
}

TPendingFiles::Entry* TPendingFiles::erase(Entry* e) {
  // An entry does not hold its own number; it is found through its predecessor's next, or FFirst
  // for the first entry.
  const std::uint32_t id = e->prev != kNone ? at(e->prev)->next : FFirst;
  const std::uint32_t following = e->next;
  (e->prev != kNone ? at(e->prev)->next : FFirst) = e->next;
  (e->next != kNone ? at(e->next)->prev : FLast) = e->prev;
  // The chain and index work looks entries up by e's name, so it comes before the folder is
  // released and the leaf bytes are compacted away.
  if (!e->chainHead) {
    const std::uint32_t before = e->prevSame;
    at(before)->nextSame = e->nextSame;
    if (e->nextSame != kNone) {
      at(e->nextSame)->prevSame = before;
    } else {
      // It was the last of its chain: the first entry learns the new last one.
      bool found = false;
      const std::size_t slot = slotOf(hashOf(e), folderOf(e), leafOf(e), &found);
      at(FIndex[slot])->prevSame = before;
    }
  } else {
    // The first of its chain: the index points at the next one, or no longer at this name.
    bool found = false;
    const std::size_t slot = slotOf(hashOf(e), folderOf(e), leafOf(e), &found);
    if (e->nextSame != kNone) {
      Entry* following = at(e->nextSame);
      following->chainHead = 1;
      following->prevSame = e->prevSame;
      // The next entry of the name takes over the index slot, as chain head with the chain's last
      // pointer.
      FIndex[slot] = e->nextSame;
    } else {
      // A tombstone, not an empty slot, so probes past it still reach names stored further on.
      FIndex[slot] = kTomb;
    }
  }
  // Stamps are keyed by number, so this one goes before the number is reused.
  if (e->hasStamp) FStamps.remove(id);
  FDeadLeafBytes += e->leafSize;
  if (FDeadLeafBytes > 64 * 1024 && FDeadLeafBytes > std::size_t(FLeaves.size()) / 2 && FCount > 1) {
    e->leafSize = 0;  // not on the list any more: compactLeaves walks the list
    compactLeaves();
  }
  releaseFolder(e->folder);
  // Serial 0 makes every Ref to this entry resolve to nothing; the number then goes onto the free
  // chain.
  e->serial = 0;
  e->next = FFreeIds;
  FFreeIds = id;
  if (--FCount == 0) {
    clear();  // gives back what a burst made large
    return nullptr;
  }
  // The entry after the erased one, so a loop can erase while it walks.
  return following == kNone ? nullptr : at(following);
}

void TPendingFiles::clear() {
  // The serials go on counting, so a reference taken before the clear resolves to nothing.
  FBlocks.clear();
  FFreeIds = kNone;
  FUsedIds = 0;
  FFirst = FLast = kNone;
  FCount = 0;
  // Fresh objects rather than clearing, so the capacity is given back.
  FIndex = std::vector<std::uint32_t>();
  FIndexUsed = 0;
  FFolders = std::vector<Folder>();
  FFolderIds = QHash<QByteArray, std::uint32_t>();
  FFreeFolders = std::vector<std::uint32_t>();
  FLeaves = QByteArray();
  FDeadLeafBytes = 0;
  FStamps = QHash<std::uint32_t, Stamp>();
}

std::vector<QByteArray> TPendingFiles::names() const {
  std::vector<QByteArray> result;
  result.reserve(size_t(FCount));
  for (const Entry* e = first(); e; e = next(e)) result.push_back(name(e));
  return result;
}

TAccessStamp TPendingFiles::stamp(const Entry* e) const {
  TAccessStamp s;
  s.EventNs = e->eventNs;
  if (e->hasStamp) {
    // Size and modification time are kept aside in FStamps, by entry number, only for entries that
    // have them.
    const std::uint32_t id = e->prev != kNone ? at(e->prev)->next : FFirst;
    const Stamp kept = FStamps.value(id);
    s.Valid = true;
    s.Size = kept.Size;
    s.MTimeNs = kept.MTimeNs;
  }
  return s;
}

void TPendingFiles::setStamp(Entry* e, const TAccessStamp& s) {
  const std::uint32_t id = e->prev != kNone ? at(e->prev)->next : FFirst;
  e->eventNs = s.EventNs;
  // An invalid stamp drops the kept one; EventNs is taken either way.
  if (s.Valid) {
    FStamps.insert(id, {s.Size, s.MTimeNs});
    e->hasStamp = true;
  } else if (e->hasStamp) {
    FStamps.remove(id);
    e->hasStamp = false;
  }
}

TPendingFiles::Ref TPendingFiles::refOf(const Entry* e) const {
  // A Ref pairs the number with the serial, so once the number is reused it resolves to nothing
  // rather than to the newcomer.
  return {e->prev != kNone ? at(e->prev)->next : FFirst, e->serial};
}

TPendingFiles::Entry* TPendingFiles::resolve(Ref ref) const {
  // Beyond the numbers handed out (all of them after clear), free (serial 0) or reused under a new
  // serial: nothing.
  if (ref.Id >= FUsedIds) return nullptr;
  Entry* e = at(ref.Id);
  return ref.Serial != 0 && e->serial == ref.Serial ? e : nullptr;
}

std::size_t TPendingFiles::memoryUse() const {
  // An estimate: whole blocks, the capacities of index, leaves and folders, and fixed allowances
  // per stamp and per folder map entry.
  std::size_t bytes = FBlocks.size() * (sizeof(Entry) << kBlockBits) + FIndex.capacity() * 4 +
                      std::size_t(FLeaves.capacity()) + FFolders.capacity() * sizeof(Folder) +
                      std::size_t(FStamps.size()) * (sizeof(Stamp) + 8);
  for (const Folder& f : FFolders) bytes += std::size_t(f.Path.capacity());
  return bytes + std::size_t(FFolderIds.size()) * 48;
}

TIntakeResult intakeEvent(TPendingFiles& files, int code, const QByteArray& name, const TIntakeOptions& o) {
  TIntakeResult r;
  switch (code) {
    // Codes 1 and 5 add the name even when it is already pending, so a name can have several
    // entries; arrival is set only here.
    case 1:
    case 5:
      if (!o.WatchNew) break;
      r.arrival = true;
      files.add(name, TDelay(o.NewWaitSeconds, false), o.EventTimeNs);
      r.logLine = (code == 5 ? QStringLiteral("New file (renamed): ") : QStringLiteral("New file: ")) +
                  shownName(name);
      break;
    case 2:
    // When the name is pending, code 4 always removes its first entry and code 2 removes it only
    // while deletions are not watched; with deletions watched, code 2 leaves a pending name as it
    // is.
    case 4:
      if (TPendingFiles::Entry* e = files.find(name)) {
        if (code == 4) {
          r.logLine = QStringLiteral("Removing file (renamed): ") + shownName(name);
          files.erase(e);
        } else if (!o.WatchDelete) {
          r.logLine = QStringLiteral("Removing file: ") + shownName(name);
          files.erase(e);
        }
      } else if (o.WatchDelete) {
        // A name not pending is added as deleted when deletions are watched, which lets it pass
        // the exclusive test later.
        r.logLine = QStringLiteral("File deleted: ") + shownName(name);
        files.add(name, TDelay(o.NewWaitSeconds, true), o.EventTimeNs);
      }
      break;
    case 3:
      // Only the first entry of the name restarts its wait; the stamp without Valid drops the kept
      // size and time.
      if (TPendingFiles::Entry* e = files.find(name)) {
        r.logLine = QStringLiteral("File updated or accessed again: ") + shownName(name);
        e->delay.seconds = o.NewWaitSeconds;
        // Changed: what an earlier test saw no longer counts.
        TAccessStamp fresh;
        fresh.EventNs = o.EventTimeNs;
        files.setStamp(e, fresh);
        files.setChecked(e, TPendingFiles::ckNone);
      } else if (o.WatchModify || o.WatchAccess) {
        // Not pending: added only when changes or accesses are watched, with the new-file wait.
        r.logLine = QStringLiteral("File updated or accessed: ") + shownName(name);
        files.add(name, TDelay(o.NewWaitSeconds, false), o.EventTimeNs);
      }
      break;
    default:
      break;
  }
  return r;
}

TSettleResult settleTick(TPendingFiles& files, const TSettleOptions& o, const TMayHandOn& mayHandOn) {
  TSettleResult r;
  if (files.isEmpty()) return r;
  // Deleted files, and any file while exclusivity is off, pass without asking mayHandOn.
  auto passes = [&](TPendingFiles::Entry& e) { return !o.Exclusive || e.delay.wasDeleted || mayHandOn(e); };
  // Run mode 0 hands on at most one file per tick, the first due entry that passes, and entries
  // after it are not counted down that tick; for example waits 2, 0, 0 become 1, the second is
  // handed on and the third stays 0.
  if (o.HowToRun == 0) {
    for (TPendingFiles::Entry* e = files.first(); e;) {
      if (e->delay.seconds > 0) {
        --e->delay.seconds;
        e = files.next(e);
      } else if (passes(*e)) {
        r.batch.append(files.folderOf(e), files.leafOf(e));
        r.handed.push_back({e->eventNs, e->delay.wasDeleted});
        files.erase(e);
        break;
      } else {
        // A due entry that fails waits RecheckExclusiveEvery ticks and is logged; the walk goes on
        // to later entries.
        e->delay.seconds = o.RecheckExclusiveEvery;
        r.logLines << QStringLiteral("File could not be opened exclusive (see options), waiting again: ") +
                          shownName(files.name(e));
        e = files.next(e);
      }
    }
    return r;
  }
  // Other modes: once any entry is due, every entry is offered in one batch.
  if (countDown(files)) takeDueBatch(files, o, mayHandOn, r);
  return r;
}

bool countDown(TPendingFiles& files) {
  for (TPendingFiles::Entry* e = files.first(); e; e = files.next(e)) {
    // Stops at the first due entry without counting down the rest; for example waits 3, 0, 5
    // become 2, 0, 5 and a batch is taken.
    if (e->delay.seconds < 1) return true;
    --e->delay.seconds;
  }
  return false;
}

void takeDueBatch(TPendingFiles& files, const TSettleOptions& o, const TMayHandOn& mayHandOn,
                  TSettleResult& r) {
  // The names go into one buffer, made as large as all of them need at once.
  qsizetype bytes = 0;
  for (const TPendingFiles::Entry* e = files.first(); e; e = files.next(e))
    bytes += files.folderOf(e).size() + files.leafOf(e).size();
  r.batch.reserve(files.count(), bytes);
  r.handed.reserve(size_t(files.count()));
  // The entries taken are marked and go afterwards: all at once when none stays (a burst's
  // batch), which spares each its removal from the index.
  constexpr std::int32_t kTaken = std::numeric_limits<std::int32_t>::min();
  bool allTaken = true;
  for (TPendingFiles::Entry* e = files.first(); e; e = files.next(e)) {
    if (!o.Exclusive || e->delay.wasDeleted || mayHandOn(*e)) {
      r.batch.append(files.folderOf(e), files.leafOf(e));
      r.handed.push_back({e->eventNs, e->delay.wasDeleted});
      e->delay.seconds = kTaken;
    } else {
      // A refused entry stays with a fresh recheck wait; unlike run mode 0 nothing is logged.
      e->delay.seconds = o.RecheckExclusiveEvery;
      allTaken = false;
    }
  }
  // clear also resets the numbering, so Refs to the taken entries resolve to nothing.
  if (allTaken) {
    files.clear();
    return;
  }
  // erase returns the next entry, so the walk continues past each removed one.
  for (TPendingFiles::Entry* e = files.first(); e;)
    e = e->delay.seconds == kTaken ? files.erase(e) : files.next(e);
}

TIntakeOptions TIntakeOptions::of(const TWatchConfig& config, std::int64_t eventTimeNs) {
  // Copies the watch settings an event needs, together with the event's time.
  return {.WatchNew = config.WatchNew,
          .WatchModify = config.WatchModify,
          .WatchDelete = config.WatchDelete,
          .WatchAccess = config.WatchAccess,
          .NewWaitSeconds = config.NewWaitSeconds,
          .EventTimeNs = eventTimeNs};
}

TSettleOptions TSettleOptions::of(const TWatchConfig& config) {
  // Only the run mode and the exclusivity settings matter to settling.
  return {.HowToRun = config.HowToRun,
          .Exclusive = config.Exclusive,
          .RecheckExclusiveEvery = config.RecheckExclusiveEvery};
}
