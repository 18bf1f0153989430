/*
 * Reads and writes the per-user record through the application store and copies installed files
 * into the user's folder. load() has to run first: it sets FFirstRun and FData, which save(),
 * language() and setLanguage() depend on. copyInstallFiles() chooses its copy mode from FFirstRun.
 */
#include "ui/frame/userstate.h"

#include "base/appfolders.h"
#include "logging/logger.h"
#include "settings/fileregistry.h"
#include "ui/frame/defaultformdata.h"
#include "ui/frame/installfiles.h"
#include "ui/frame/recentfiles.h"

void TUserState::load() {
  try {
    TFileRegistry* store = ApplicationStore(cvaCurrent, frftUser);
    // Asked before GetOrCreate, which would make the record and hide the first run.
    FFirstRun = store->GetData<TDefaultFormData>() == nullptr;
    FData = store->GetOrCreate<TDefaultFormData>();
    if (FFirstRun)
      FData->setShowTips(true);
    else
      FRecent.setText(FData->RecentFiles());
    // The store is written back at once, so a record just made is kept even if save() never runs.
    SaveApplicationStore(cvaCurrent, frftUser);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Loading the per-user state"), &e);
  }
}

void TUserState::save() {
  // Without a record, because load() has not run or failed, nothing is written.
  if (!FData) return;
  try {
    FData->setRecentFiles(FRecent.text());
    SaveApplicationStore(cvaCurrent, frftUser);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Saving the per-user state"), &e);
  }
}

void TUserState::copyInstallFiles() {
  // After the first run existing user copies are kept; only the language files get the overwrite
  // mode below.
  const TCopyInstallFileMode mode = FFirstRun ? cifmFirstRun : cifmUpgradeKeepExisting;
  try {
    const QString install = InstallFolder();
    const QString user = userFolder();
    copyInstallStep(install, QString(), QStringLiteral("*.tvx"), user, mode);
    copyInstallStep(install, QString(), QStringLiteral("*.sh"), user, mode);
    copyInstallStep(install, QStringLiteral("Languages"), QStringLiteral("*.*"),
                    user + QStringLiteral("Languages"),
                    mode == cifmFirstRun ? cifmFirstRun : cifmUpgradeOverwrite);
    copyInstallStep(install, QString(), QStringLiteral("*.xml"), user, mode);
  } catch (const std::exception& e) {
    logError(QStringLiteral("copyInstallFiles"), &e);
  }
}

QString TUserState::language() const { return FData ? FData->Language() : QString(); }

void TUserState::setLanguage(const QString& value) {
  if (!FData) return;
  FData->setLanguage(value);
  // Saving writes the whole record, the current recent files included.
  save();
}
