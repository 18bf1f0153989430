// From a configured language name to a language file: the strict search over the files that
// exist, the lenient one that names a file of the local language, and the installed files copied
// into the user language folder first.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "testenv.h"
#include "ui/translation/translationresolve.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

TEST(LanguageNameToFile, StrictThenLenientSearch) {
  const struct {
    const char* Files;  // in the user language folder, separated by blanks
    const char* Configured;
    const char* Local;  // the local language's name
    const char* File;   // the result, without the folder
    const char* Actual;
  } cases[] = {
      // 1. the whole name of a row: its codes
      {"de-DE.ini en-US.ini", "German - Germany", "English", "de-DE.ini", "German - Germany"},
      {"de.ini en-US.ini", "german - switzerland", "English", "de.ini", "German - Switzerland"},
      {"CH.ini", "German - Switzerland", "English", "CH.ini", "German - Switzerland"},
      // 2. and 3. the local language by name or language name, then the masks of its codes
      {"en-US.ini", "English", "English", "en-US.ini", "English - Australia"},
      {"en.ini de-DE.ini", "English", "English", "en.ini", "English - Australia"},
      {"de-DE.ini ru-RU.ini", "German", "German", "de-DE.ini", "German - Austria"},
      {"AT.ini", "German", "German", "AT.ini", "German - Austria"},
      // 4. another language by its language name
      {"en-US.ini ru-RU.ini", "Russian", "English", "ru-RU.ini", "Russian - Russia"},
      {"de-CH.ini de-DE.ini", "German", "English", "de-CH.ini", "German - Austria"},
      // 5. files named by a language name or by the configured name
      {"German.ini", "German", "German", "German.ini", "German - Austria"},
      {"Russian.ini", "Russian - Russia", "English", "Russian.ini", "Russian - Russia"},
      {"Deutsch.ini en-US.ini", "Deutsch", "English", "Deutsch.ini", "Deutsch"},
      // 6. the local language's codes
      {"de.ini", "Klingon", "German", "de.ini", "German - Austria"},
      // lenient: a file of a language's first code, which does not exist
      {"en-US.ini", "French - France", "English", "fr-FR.ini", "French - France"},
      {"en-US.ini", "Klingon", "English", "en-AU.ini", "English - Australia"},
      {"", "", "Russian", "ru-RU.ini", "Russian - Russia"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString folder = testenv::testFolder() + QString::number(++n) + "/";
    QDir().mkpath(folder);
    for (const QString& f : QString::fromLatin1(c.Files).split(' ', Qt::SkipEmptyParts))
      writeFile(folder + f, "");
    const TLanguage local = languageByName(c.Local);
    QString actual;
    const QString file = resolveLanguageFile(c.Configured, folder, QString(), local, &actual);
    EXPECT_EQ(file, folder + c.File) << c.Configured << " in " << c.Files;
    EXPECT_EQ(actual, c.Actual) << c.Configured << " in " << c.Files;
  }
}

TEST(LanguageNameToFile, InstalledFilesAreCopiedIntoTheUserFolderWhenMissingOrNewer) {
  const QString install = testenv::testFolder() + "install/";
  const QString user = testenv::testFolder() + "user/Languages/";
  QDir().mkpath(install + "Languages");
  writeFile(install + "Languages/de-DE.ini", "[global]\n2030=Unbenannt\n");
  writeFile(install + "Languages/ru-RU.ini", "[global]\n2030=installed\n");
  QString actual;
  EXPECT_EQ(resolveLanguageFile("German - Germany", user, install, fallbackLanguage(), &actual),
            user + "de-DE.ini");
  EXPECT_EQ(readFile(user + "de-DE.ini"), "[global]\n2030=Unbenannt\n") << "a new folder takes every file";

  // The user's own changes stay until the installation brings a newer file.
  writeFile(user + "ru-RU.ini", "[global]\n2030=mine\n");
  writeFile(user + "xx.ini", "own");
  resolveLanguageFile("Russian", user, install, fallbackLanguage(), &actual);
  EXPECT_EQ(readFile(user + "ru-RU.ini"), "[global]\n2030=mine\n");
  QFile older(user + "ru-RU.ini");
  ASSERT_TRUE(older.open(QIODevice::ReadWrite));
  ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
  older.close();
  QFile::remove(user + "de-DE.ini");
  resolveLanguageFile("Russian", user, install, fallbackLanguage(), &actual);
  EXPECT_EQ(readFile(user + "ru-RU.ini"), "[global]\n2030=installed\n");
  EXPECT_EQ(readFile(user + "de-DE.ini"), "[global]\n2030=Unbenannt\n") << "a missing file comes back";
  EXPECT_EQ(readFile(user + "xx.ini"), "own");
}

}  // namespace
