// The ribbon's recent items: a second view of the recent files, kept by the main window. Each item
// has a label "<file name> - <folder>/", the full path as its description and a pin the user sets.
// The list holds at most 20 items, except that pinned items are never removed to make room: when
// it is longer, the last item that is not pinned goes, again and again, until it has 20 items or
// only pinned ones remain. The file just added at the top always stays, so with 21 pinned items
// the list keeps them all and still gains the new one. Paths compare exactly, as Linux file names
// do.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct TRecentItem {
  QString Label;
  QString Description;
  bool Pinned = false;
};

class TRibbonRecentItems final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxItems = 20;
  explicit TRibbonRecentItems(QObject* parent = nullptr);

  // "%s - %s": the file name with its extension, then its folder with a trailing "/".
  static QString itemLabel(const QString& path);

  const QList<TRecentItem>& items() const { return FItems; }
  int count() const { return int(FItems.size()); }
  int indexOf(const QString& path) const;
  // At the top, replacing an item of the same path (which keeps its pin); then trimmed.
  void addTop(const QString& path);
  // At the end unless listed; then trimmed.
  void append(const QString& path, bool pinned = false);
  void remove(const QString& path);
  void clear();
  void setPinned(int index, bool pinned);
  QStringList pinnedPaths() const;
  // keepFirst: that many items at the top are never removed.
  void trim(int keepFirst = 0);

 signals:
  void changed();
  // The user pinned or unpinned an item (the ribbon's state keeps pins).
  void pinsChanged();

 private:
  QList<TRecentItem> FItems;
};
