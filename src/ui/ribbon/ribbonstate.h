// The user's state of the ribbon, kept in "ribbon.xml" in the user folder: whether the ribbon is
// minimised, the commands of the quick access toolbar in order, and the pinned recent items.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ribbon>
//     <minimized>false</minimized>
//     <quickAccessToolbar><command>acnOpen1</command>...</quickAccessToolbar>
//     <pinned><file>/home/ann/Documents/watch.tvx</file>...</pinned>
//   </ribbon>
//
// A missing element keeps its default (a missing toolbar element: the markup's default items). The
// file is read with the program's own XML reader, as every other file the program reads.
#pragma once

#include <QString>
#include <QStringList>

class TRibbonState final {
 public:
  bool Minimized = false;
  bool HasQuickAccess = false;
  QStringList QuickAccess;
  QStringList Pinned;

  // False with the reason when the file exists but cannot be read or is no ribbon state; the
  // state is then left at its defaults. A missing file is no error.
  bool load(const QString& fileName, QString* error);
  // Written through a temporary file and renamed; raises TException on failure.
  void save(const QString& fileName) const;
};
