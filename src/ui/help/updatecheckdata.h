// The update check's per-user state, one record in the per-user application store: the date on
// which the program next offers to look for an update ("yyyy-mm-dd"; empty: it never offers by
// itself). Only "Don't ask me again until" of the update dialog sets it.
#pragma once

#include <QDate>
#include <QString>

#include "settings/serializable.h"

class TUpdateCheckData final : public TSerializableObject {
 public:
  TUpdateCheckData();
  QString ClassName() const override { return QStringLiteral("TUpdateCheckData"); }
  // Records of the per-user store are written in the store's stream version.
  int SerializerVersion() const override { return 1; }

  const QString& NextCheck() const { return FNextCheck; }
  void setNextCheck(const QString& v) { FNextCheck = v; }

  // The stored date; invalid when none is stored.
  QDate nextCheckDate() const;
  void setNextCheckDate(const QDate& date);

  // Whether the program offers an update check now (each time it becomes active): never when no
  // date is stored or when it was started with parameters; otherwise when today has reached the
  // stored date, which then moves on to seven days after today.
  bool checkDue(const QDate& today, bool startedWithParameters);

 private:
  static const TPropTable& propertyTable();
  QString FNextCheck;
};
