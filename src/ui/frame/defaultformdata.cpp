/*
 * Describes the per-user state record to the serializer: a table binds each persisted property
 * name to its getter and setter. The constructor hands that table to the base, marks true as
 * ShowTips' default and finishes construction. registerDesktopClasses maps class names to their
 * factories.
 */
#include "ui/frame/defaultformdata.h"

#include "ui/frame/forminfo.h"
#include "ui/help/updatecheckdata.h"

const TPropTable& TDefaultFormData::propertyTable() {
  using namespace proptable;
  using D = TDefaultFormData;
  // Built on the first call and then shared by every instance, so each record carries a pointer to
  // the same table.
  static const TPropTable table{
      string<D>("RecentFiles", &D::RecentFiles, &D::setRecentFiles),
      string<D>("Language", &D::Language, &D::setLanguage),
      boolean<D>("ShowTips", &D::ShowTips, &D::setShowTips),
      integer<D>("CurrentTip", &D::CurrentTip, &D::setCurrentTip),
  };
  return table;
}

TDefaultFormData::TDefaultFormData() : TSerializableObject(&propertyTable()) {
  SetDefaultPropertyValue(QStringLiteral("ShowTips"), true);
  AfterConstruction();
}

void registerDesktopClasses() {
  TSerializableObject::RegisterClass(QStringLiteral("TDefaultFormData"), makeSerializable<TDefaultFormData>);
  TSerializableObject::RegisterClass(QStringLiteral("TFormInfos"), makeSerializable<TFormInfos>);
  TSerializableObject::RegisterClass(QStringLiteral("TFormInfoData"), makeSerializable<TFormInfoData>);
  TSerializableObject::RegisterClass(QStringLiteral("TUpdateCheckData"), makeSerializable<TUpdateCheckData>);
}
