/*
 * Gives TServiceSettings its four-row property table and binds reload and save to one fixed store
 * file under the public documents folder. The free functions create an instance and reload it, or
 * turn a failed reload into a logged warning.
 */
#include "settings/servicesettings.h"

#include "base/exception.h"
#include "logging/logger.h"

const QString kServiceStoreName = QStringLiteral("Tolvane Service/TolvaneSvc.conf");
const QString kServiceDocumentName = QStringLiteral("Tolvane Service/service.tvx");

const TPropTable& TServiceSettings::propertyTable() {
  using namespace proptable;
  using S = TServiceSettings;
  static const TPropTable table{
      boolean<S>("UseAccount", &S::UseAccount, &S::setUseAccount),
      string<S>("UserName", &S::UserName, &S::setUserName),
      string<S>("Password", &S::Password, &S::setPassword),
      word<S>("Port", &S::Port, &S::setPort),
  };
  return table;
}

// No defaults are registered here, so AfterConstruction leaves the fields at their in-class
// initial values.
TServiceSettings::TServiceSettings() : TSerializableObject(&propertyTable()) { AfterConstruction(); }

QString TServiceSettings::SaveValueOverride(const TSerializableObjectProperty& p, const QString& text) const {
  // The stored Password is always empty text, whatever the object holds; every other property
  // passes through unchanged.
  if (p.Name == QLatin1String("Password")) return QString();
  return text;
}

// Reload and Save both use kServiceStoreName; kServiceDocumentName is only resolved by
// ServiceConfigFile.
void TServiceSettings::Reload() { LoadFromFileRegistry(kServiceStoreName, frftPublicDocuments); }

void TServiceSettings::Save() {
  SaveToFileRegistry(kServiceStoreName, frftPublicDocuments, smXML, flagBit(sfObscured));
}

void ReloadServiceSettings(std::unique_ptr<TServiceSettings>& instance) {
  if (!instance) instance = std::make_unique<TServiceSettings>();
  instance->Reload();
}

void ReloadServiceSettingsOrWarn(TServiceSettings& settings) {
  try {
    settings.Reload();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("The service settings store cannot be read: ") + exceptionMessage(e));
  }
}

QString ServiceConfigFile() {
  return TSerializableObject::GetRegistryFileName(kServiceDocumentName, frftPublicDocuments);
}
