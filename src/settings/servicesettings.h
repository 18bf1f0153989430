// The service's account and log-channel port, kept beside the service's settings document in
// "Tolvane Service" under the public documents folder, in the stream format with every value
// obscured. The password is held in memory only: no service back end needs it, so the store
// always carries an empty Password.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "settings/serializable.h"

// Relative names under the public documents folder.
extern const QString kServiceStoreName;     // "Tolvane Service/TolvaneSvc.conf"
extern const QString kServiceDocumentName;  // "Tolvane Service/service.tvx"

class TServiceSettings final : public TSerializableObject {
 public:
  TServiceSettings();
  QString ClassName() const override { return QStringLiteral("TServiceSettings"); }

  bool UseAccount() const { return FUseAccount; }
  void setUseAccount(bool v) { FUseAccount = v; }
  const QString& UserName() const { return FUserName; }
  void setUserName(const QString& v) { FUserName = v; }
  const QString& Password() const { return FPassword; }
  void setPassword(const QString& v) { FPassword = v; }
  std::uint16_t Port() const { return FPort; }
  void setPort(std::uint16_t v) { FPort = v; }

  // Loads the store when it exists and is not empty (LoadedFromFileRegistry then true); throws
  // the reader's message + " in file " + name for a damaged store.
  void Reload();
  // Writes the store (obscured, stream version 4), creating its folder when missing.
  void Save();

  QString SaveValueOverride(const TSerializableObjectProperty& p, const QString& text) const override;
  unsigned StoreFileMode() const override { return 0660; }
  unsigned StoreFolderMode() const override { return 02770; }

 private:
  static const TPropTable& propertyTable();
  bool FUseAccount = false;
  QString FUserName;
  QString FPassword;
  std::uint16_t FPort = 0;
};

// Creates the instance when there is none, then loads the store into it.
void ReloadServiceSettings(std::unique_ptr<TServiceSettings>& instance);
// Loads the store into settings; a damaged store is logged as a warning and settings keep what
// they held.
void ReloadServiceSettingsOrWarn(TServiceSettings& settings);
// Full name of the service's settings document.
QString ServiceConfigFile();
