// The desktop frame's per-user state, one record in the per-user application store: the recent
// files (one full path a line, CR LF, most recent first), the interface language, and the tip of
// the day's switch and position.
#pragma once

#include <QString>
#include <cstdint>

#include "settings/serializable.h"

class TDefaultFormData final : public TSerializableObject {
 public:
  TDefaultFormData();
  QString ClassName() const override { return QStringLiteral("TDefaultFormData"); }
  // Records of the per-user store are written in the store's stream version.
  int SerializerVersion() const override { return 1; }

  const QString& RecentFiles() const { return FRecentFiles; }
  void setRecentFiles(const QString& v) { FRecentFiles = v; }
  const QString& Language() const { return FLanguage; }
  void setLanguage(const QString& v) { FLanguage = v; }
  bool ShowTips() const { return FShowTips; }
  void setShowTips(bool v) { FShowTips = v; }
  std::int32_t CurrentTip() const { return FCurrentTip; }
  void setCurrentTip(std::int32_t v) { FCurrentTip = v; }

 private:
  static const TPropTable& propertyTable();
  QString FRecentFiles;
  QString FLanguage;
  bool FShowTips = true;
  std::int32_t FCurrentTip = 0;
};

// Registers the desktop's persisted classes by name (TDefaultFormData, TFormInfos,
// TFormInfoData, TUpdateCheckData), so the stores can create them when they read them.
void registerDesktopClasses();
