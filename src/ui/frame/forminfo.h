// Window placement kept between runs: size, position and whether the window was in its normal
// state, for every window that uses it, in one per-user file "FormInfos.xml" (stream format) in
// the local application-data folder + "Carvoth/tolvane/". TFormInfo restores a window's placement
// (Load) and records it (Save); every call reads and writes the whole file.
//
// A file that cannot be read is renamed aside ("FormInfos_Backup_<n>.xml") or deleted, and the
// windows open at their default places. A saved rectangle that no longer fits the primary screen
// is ignored.
//
// Positions are those of the window's frame, title bar included, as the window manager draws it.
// A window that records its position and has no entry yet (a first start) opens in the middle of
// the screen's available area; a stored position whose title bar would be above or left of that
// area is moved back into it.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "settings/serializable.h"

class QWidget;

class TFormInfoData final : public TSerializableObject {
 public:
  TFormInfoData();
  QString ClassName() const override { return QStringLiteral("TFormInfoData"); }

  // True when the window was neither minimised nor maximised when last saved.
  bool WindowsState() const { return FWindowsState; }
  void setWindowsState(bool v) { FWindowsState = v; }
  std::int32_t Height() const { return FHeight; }
  void setHeight(std::int32_t v) { FHeight = v; }
  std::int32_t Width() const { return FWidth; }
  void setWidth(std::int32_t v) { FWidth = v; }
  std::int32_t Top() const { return FTop; }
  void setTop(std::int32_t v) { FTop = v; }
  std::int32_t Left() const { return FLeft; }
  void setLeft(std::int32_t v) { FLeft = v; }

 private:
  static const TPropTable& propertyTable();
  bool FWindowsState = true;
  std::int32_t FHeight = 0;
  std::int32_t FWidth = 0;
  std::int32_t FTop = 0;
  std::int32_t FLeft = 0;
};

// Every window's entry, under its lower-case name.
class TFormInfos final : public TSerializableObject {
 public:
  TFormInfos();
  QString ClassName() const override { return QStringLiteral("TFormInfos"); }
  TStringList* Forms() const { return static_cast<TStringList*>(objectProperty(QStringLiteral("Forms"))); }
  TFormInfoData* find(const QString& name) const;
  TFormInfoData* findOrAdd(const QString& name);
  // Drops the entries with empty names; true when there were any.
  bool removeEmptyNames();

 private:
  static const TPropTable& propertyTable();
};

class TFormInfo final {
 public:
  explicit TFormInfo(QWidget* form) : FForm(form) {}

  bool AutoLoad = true;
  QString Company = QStringLiteral("Carvoth");
  QString AppName;   // empty: the program file's name ("tolvane")
  QString FormName;  // empty: the window's object name
  bool recordSize = true;
  bool recordPosition = true;

  void Load();
  void Save();
  void defaultValues();
  // The placement file's full name.
  QString fileName();

 private:
  // The file's content; a file that cannot be read is put aside and an empty list returned.
  // *read tells whether a file was read.
  std::unique_ptr<TFormInfos> open(bool* read);
  QWidget* FForm;
};
