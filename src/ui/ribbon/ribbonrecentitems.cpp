/*
 * Keeps the ordered list behind the ribbon's recent items: addTop and append add, remove, clear
 * and setPinned change it. Each call that alters the list emits changed, and pinsChanged follows
 * only when a pinned item is removed or a pin flips. indexOf matches the exact description, and
 * since addTop takes out the old entry and append skips a known path, a path is listed at most
 * once; trim applies the size rule after each addition.
 */
#include "ui/ribbon/ribbonrecentitems.h"

#include <QFileInfo>

#include "base/filename.h"

TRibbonRecentItems::TRibbonRecentItems(QObject* parent) : QObject(parent) {}

// For "/data/x/a.txt" the label is "a.txt - /data/x/".
QString TRibbonRecentItems::itemLabel(const QString& path) {
  const QFileInfo info(path);
  return info.fileName() + QStringLiteral(" - ") + withTrailingSlash(info.path());
}

int TRibbonRecentItems::indexOf(const QString& path) const {
  for (int i = 0; i < FItems.size(); ++i)
    if (FItems[i].Description == path) return i;
  return -1;
}

void TRibbonRecentItems::addTop(const QString& path) {
  bool pinned = false;
  // Taking the old entry out before prepending moves it to the top instead of listing it twice;
  // trim(1) then shields the new top item from removal.
  if (const int i = indexOf(path); i >= 0) pinned = FItems.takeAt(i).Pinned;
  FItems.prepend({itemLabel(path), path, pinned});
  trim(1);
  emit changed();
}

void TRibbonRecentItems::append(const QString& path, bool pinned) {
  if (indexOf(path) >= 0) return;
  FItems.append({itemLabel(path), path, pinned});
  trim();
  emit changed();
}

void TRibbonRecentItems::remove(const QString& path) {
  const int i = indexOf(path);
  if (i < 0) return;
  const bool pinned = FItems.takeAt(i).Pinned;
  emit changed();
  if (pinned) emit pinsChanged();
}

void TRibbonRecentItems::clear() {
  if (FItems.isEmpty()) return;
  FItems.clear();
  emit changed();
}

void TRibbonRecentItems::setPinned(int index, bool pinned) {
  if (index < 0 || index >= FItems.size() || FItems[index].Pinned == pinned) return;
  FItems[index].Pinned = pinned;
  emit changed();
  emit pinsChanged();
}

QStringList TRibbonRecentItems::pinnedPaths() const {
  QStringList paths;
  for (const TRecentItem& item : FItems)
    if (item.Pinned) paths << item.Description;
  return paths;
}

void TRibbonRecentItems::trim(int keepFirst) {
  while (FItems.size() > kMaxItems) {
    qsizetype last = FItems.size() - 1;
    while (last >= keepFirst && FItems[last].Pinned) --last;
    if (last < keepFirst) return;  // only pinned items (and the kept ones) remain
    FItems.removeAt(last);
  }
}
