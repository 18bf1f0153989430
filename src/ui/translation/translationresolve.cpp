/*
 * Maps a configured language name to a file path in the user language folder. resolveLanguageFile
 * first copies the installation's language files into that folder. It then runs a TLanguageSearch
 * twice: strictly, where only listed files count, and then leniently, where a row's code file is
 * accepted even if it is absent. Each search lists the folder once when it is built and writes its
 * result through found alone.
 */
#include "ui/translation/translationresolve.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "base/appfolders.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "ui/frame/installfiles.h"

namespace {
// An empty name never matches, so an empty row from a failed lookup switches on no step of run.
bool equalNames(const QString& a, const QString& b) {
  return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// One pass of the search over the files of the user language folder.
class TLanguageSearch final {
 public:
  // FA is the row the configured name finds, FL the local language; FFiles is read once here,
  // sorted by name and with hidden files included, and every later check works on this listing.
  TLanguageSearch(const QString& folder, const QString& name, const TLanguage& local, bool lenient)
      : FFolder(folder), FName(name), FA(languageByName(name)), FL(local), FLenient(lenient) {
    FFiles = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  // True when a step gave a file (which, in the lenient pass, may not exist).
  bool run(QString* file, QString* actual) {
    FFile = file;
    FActual = actual;
    if (equalNames(FA.Name, FName) && tryCodes(FA)) return true;
    if (equalNames(FL.Name, FName) && tryCodes(FL)) return true;
    if (equalNames(FL.LanguageName(), FName)) {
      if (tryCodes(FL)) return true;
      if (find(FL.LanguageCode() + QLatin1Char('-'), true, FL.Name)) return true;
      if (find(FL.LanguageCode() + QStringLiteral(".ini"), false, FL.Name)) return true;
      if (find(FL.CountryCode() + QStringLiteral(".ini"), false, FL.Name)) return true;
    }
    if (equalNames(FA.LanguageName(), FName)) {
      if (tryCodes(FA)) return true;
      if (find(FA.LanguageCode() + QLatin1Char('-'), true, FA.Name)) return true;
      if (find(FA.LanguageCode() + QStringLiteral(".ini"), false, FA.Name)) return true;
    }
    if ((equalNames(FL.Name, FName) || equalNames(FL.LanguageName(), FName)) &&
        find(FL.LanguageName() + QStringLiteral(".ini"), false, FL.Name))
      return true;
    if (find(FA.LanguageName() + QStringLiteral(".ini"), false, FA.Name)) return true;
    if (find(FName + QStringLiteral(".ini"), false, FName)) return true;
    // In the lenient pass, any tryCodes reached with a non-empty row returns that row's code file
    // whether or not it exists, and this last step can do so for L.
    return tryCodes(FL);
  }

 private:
  bool exists(const QString& fileName) const { return FFiles.contains(fileName); }

  bool tryCodes(const TLanguage& row) {
    if (row.isEmpty()) return false;
    // For en-US the candidates are en-US.ini, en.ini and US.ini, in that order; an empty part is
    // skipped.
    const QString candidates[] = {row.Code, row.LanguageCode(), row.CountryCode()};
    bool first = true;
    for (const QString& c : candidates) {
      if (c.isEmpty()) continue;
      const QString fileName = c + QStringLiteral(".ini");
      logDebug((first ? QStringLiteral("LanguageNameToFile trying : ") : QStringLiteral("    trying : ")) +
               FFolder + fileName);
      first = false;
      if (exists(fileName)) return found(fileName, row.Name);
    }
    // Lenient only: no candidate exists, yet the full code's file name is given.
    if (FLenient) return found(row.Code + QStringLiteral(".ini"), row.Name);
    return false;
  }

  // prefix: with a mask "<prefix>*.ini"; else the whole name.
  bool find(const QString& name, bool prefix, const QString& actual) {
    // A name such as "-" or ".ini", built from an empty code or language name, is refused.
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-'))) return false;
    for (const QString& f : FFiles) {
      const bool match =
          prefix ? f.startsWith(name) && f.endsWith(QLatin1String(".ini")) && f.size() >= name.size() + 4
                 : f == name;
      if (!match) continue;
      logDebug(QStringLiteral("    found partial-name: ") + FFolder + f);
      return found(f, actual);
    }
    return false;
  }

  bool found(const QString& fileName, const QString& actual) {
    *FFile = FFolder + fileName;
    *FActual = actual;
    return true;
  }

  QString FFolder;
  QString FName;
  TLanguage FA;
  TLanguage FL;
  bool FLenient;
  QStringList FFiles;
  QString* FFile = nullptr;
  QString* FActual = nullptr;
};
}  // namespace

void copyInstalledLanguageFiles(const QString& installFolder, const QString& userFolder) {
  if (installFolder.isEmpty()) {
    forceFolder(withTrailingSlash(userFolder));
    return;
  }
  // A new folder takes every file; an existing one the files it lacks or holds older copies of.
  copyInstallStep(installFolder, QStringLiteral("Languages"), QStringLiteral("*.*"), userFolder,
                  cifmUpgradeOverwrite);
}

QString resolveLanguageFile(const QString& name, const QString& userFolder, const QString& installFolder,
                            const TLanguage& local, QString* actual) {
  const QString folder = withTrailingSlash(userFolder);
  logInfo(QStringLiteral("LanguageNameToFile: looking in \"%1\" for language \"%2\". Local language is: %3")
              .arg(folder, name, local.LanguageName()));
  // The copy comes before the search so that shipped files are in the listing each search takes.
  copyInstalledLanguageFiles(installFolder, folder);
  QString file;
  QString found;
  if (TLanguageSearch(folder, name, local, false).run(&file, &found)) {
    *actual = found;
    return file;
  }
  // When the lenient pass also finds nothing, file stays empty and *actual gets found, which no
  // pass has written.
  file.clear();
  TLanguageSearch(folder, name, local, true).run(&file, &found);
  *actual = found;
  return file;
}

QString LanguageNameToFile(const QString& name, QString* actual) {
  return resolveLanguageFile(name, UserLanguageFolder(), InstallFolder(), localLanguage(), actual);
}
