/*
 * Keeps the next-check date as the string property NextCheck in the property table, which the
 * store serializes; the QDate helpers convert it to and from "yyyy-MM-dd".
 */
#include "ui/help/updatecheckdata.h"

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
}

const TPropTable& TUpdateCheckData::propertyTable() {
  using namespace proptable;
  using D = TUpdateCheckData;
  static const TPropTable table{string<D>("NextCheck", &D::NextCheck, &D::setNextCheck)};
  return table;
}

TUpdateCheckData::TUpdateCheckData() : TSerializableObject(&propertyTable()) { AfterConstruction(); }

QDate TUpdateCheckData::nextCheckDate() const { return QDate::fromString(FNextCheck, kDateFormat); }

void TUpdateCheckData::setNextCheckDate(const QDate& date) {
  // An invalid date is stored as an empty string, which means no check is offered.
  FNextCheck = date.isValid() ? date.toString(kDateFormat) : QString();
}

bool TUpdateCheckData::checkDue(const QDate& today, bool startedWithParameters) {
  const QDate next = nextCheckDate();
  if (!next.isValid() || startedWithParameters || today < next) return false;
  // The next offer comes seven days after the day this one is made.
  setNextCheckDate(today.addDays(7));
  return true;
}
