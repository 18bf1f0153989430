#include "engine/pendingfiles.h"

#include "base/filename.h"
#include "engine/shownname.h"

TPendingFiles::~TPendingFiles() { clear(); }

TPendingFiles::Entry* TPendingFiles::add(const QByteArray& name, const TDelay& delay, std::int64_t eventNs) {
  auto* e = new Entry;
  e->name = name;
  e->delay = delay;
  e->stamp.EventNs = eventNs;
  e->prev = FLast;
  if (FLast)
    FLast->next = e;
  else
    FFirst = e;
  FLast = e;
  ++FCount;
  Chain& chain = FIndex[name];
  e->prevSame = chain.last;
  if (chain.last)
    chain.last->nextSame = e;
  else
    chain.first = e;
  chain.last = e;
  return e;
}

TPendingFiles::Entry* TPendingFiles::find(const QByteArray& name) const {
  const auto it = FIndex.constFind(name);
  return it == FIndex.constEnd() ? nullptr : it->first;
}

TPendingFiles::Entry* TPendingFiles::erase(Entry* e) {
  Entry* following = e->next;
  (e->prev ? e->prev->next : FFirst) = e->next;
  (e->next ? e->next->prev : FLast) = e->prev;
  if (e->prevSame || e->nextSame) {
    Chain& chain = FIndex[e->name];
    (e->prevSame ? e->prevSame->nextSame : chain.first) = e->nextSame;
    (e->nextSame ? e->nextSame->prevSame : chain.last) = e->prevSame;
  } else {
    FIndex.remove(e->name);
  }
  --FCount;
  delete e;
  if (FCount == 0) FIndex.clear();  // gives back the index a burst made large
  return following;
}

void TPendingFiles::clear() {
  for (Entry* e = FFirst; e;) {
    Entry* n = e->next;
    delete e;
    e = n;
  }
  FFirst = FLast = nullptr;
  FCount = 0;
  FIndex.clear();
}

std::vector<QByteArray> TPendingFiles::names() const {
  std::vector<QByteArray> result;
  result.reserve(size_t(FCount));
  for (const Entry* e = FFirst; e; e = e->next) result.push_back(e->name);
  return result;
}

TIntakeResult intakeEvent(TPendingFiles& files, int code, const QByteArray& name, const TIntakeOptions& o) {
  TIntakeResult r;
  switch (code) {
    case 1:
    case 5:
      if (!o.WatchNew) break;
      r.arrival = true;
      files.add(name, TDelay(o.NewWaitSeconds, false), o.EventTimeNs);
      r.logLine = (code == 5 ? QStringLiteral("New file (renamed): ") : QStringLiteral("New file: ")) +
                  shownName(name);
      break;
    case 2:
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
        r.logLine = QStringLiteral("File deleted: ") + shownName(name);
        files.add(name, TDelay(o.NewWaitSeconds, true), o.EventTimeNs);
      }
      break;
    case 3:
      if (TPendingFiles::Entry* e = files.find(name)) {
        r.logLine = QStringLiteral("File updated or accessed again: ") + shownName(name);
        e->delay.seconds = o.NewWaitSeconds;
        e->stamp = TAccessStamp();  // changed: what an earlier test saw no longer counts
        e->stamp.EventNs = o.EventTimeNs;
      } else if (o.WatchModify || o.WatchAccess) {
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
  auto passes = [&](TPendingFiles::Entry& e) { return !o.Exclusive || e.delay.wasDeleted || mayHandOn(e); };
  if (o.HowToRun == 0) {
    for (TPendingFiles::Entry* e = files.first(); e;) {
      if (e->delay.seconds > 0) {
        --e->delay.seconds;
        e = TPendingFiles::next(e);
      } else if (passes(*e)) {
        r.batch.push_back(e->name);
        files.erase(e);
        break;
      } else {
        e->delay.seconds = o.RecheckExclusiveEvery;
        r.logLines << QStringLiteral("File could not be opened exclusive (see options), waiting again: ") +
                          shownName(e->name);
        e = TPendingFiles::next(e);
      }
    }
    return r;
  }
  if (countDown(files)) takeDueBatch(files, o, mayHandOn, r);
  return r;
}

bool countDown(TPendingFiles& files) {
  for (TPendingFiles::Entry* e = files.first(); e; e = TPendingFiles::next(e)) {
    if (e->delay.seconds < 1) return true;
    --e->delay.seconds;
  }
  return false;
}

void takeDueBatch(TPendingFiles& files, const TSettleOptions& o, const TMayHandOn& mayHandOn,
                  TSettleResult& r) {
  r.batch.reserve(files.count());
  for (TPendingFiles::Entry* e = files.first(); e;) {
    if (!o.Exclusive || e->delay.wasDeleted || mayHandOn(*e)) {
      r.batch.push_back(e->name);
      e = files.erase(e);
    } else {
      e->delay.seconds = o.RecheckExclusiveEvery;
      e = TPendingFiles::next(e);
    }
  }
}
