// The window's per-user state: one record in the per-user application store (TDefaultFormData)
// with the recent files, the interface language and the tip of the day's switch and position.
// A store without the record is the first run: the tips are switched on. The first run also
// copies the example documents, the scripts, the language files and the ribbon's settings into
// the user's folder; a later start copies what an upgrade brought.
#pragma once

#include <QString>

class TDefaultFormData;
class TRecentFiles;

class TUserState final {
 public:
  // recent: the list the record's recent files go to and come from.
  explicit TUserState(TRecentFiles& recent) : FRecent(recent) {}

  // Reads the record (made on the first run) and gives the recent files their list. A store that
  // cannot be read is logged: the window runs without a record.
  void load();
  // Writes the recent files into the record and the record into the store (errors are logged).
  void save();
  // The installed files the user's folder lacks, or all of them on the first run; the language
  // files of an upgrade replace older copies. Errors are logged.
  void copyInstallFiles();

  bool firstRun() const { return FFirstRun; }
  // The record; null until load() (or when the store could not be read).
  TDefaultFormData* data() const { return FData; }
  // The language the record keeps (empty without a record); a change is saved at once.
  QString language() const;
  void setLanguage(const QString& value);

 private:
  TRecentFiles& FRecent;
  TDefaultFormData* FData = nullptr;
  bool FFirstRun = false;
};
