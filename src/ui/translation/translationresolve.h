// From a configured language name to a language file. The shipped files of the installation's
// "Languages" folder are first copied into the user language folder (every one when the folder is
// new, later only those the user folder lacks or holds older copies of); then the user folder is
// searched strictly (a file that exists) and, failing that, leniently (a name built from the
// local language's code that may not exist, which gives an empty translation: the built-in
// English texts).
//
// The strict search, with A = the lookup by name of the configured name R and L = the local
// language, stops at the first file found:
//   1. A's name is R: A's codes ("de-DE.ini", "de.ini", "DE.ini");
//   2. R is L's name: L's codes;
//   3. R is L's language name: L's codes, then "de-*.ini", "de.ini", "DE.ini" of L;
//   4. R is A's language name: A's codes, then "de-*.ini", "de.ini" of A;
//   5. "German.ini" of L when R is L's name or language name, then "German.ini" of A, then R.ini;
//   6. L's codes.
// File names match exactly, as Linux names do; where a mask finds several, the first by name.
#pragma once

#include <QString>

#include "ui/translation/translationlanguages.h"

// The language file for a name, in the user language folder; *actual gets the language found.
QString LanguageNameToFile(const QString& name, QString* actual);

// The same with the folders and the local language given (the user language folder is created
// when needed; installFolder may be empty: nothing is copied).
QString resolveLanguageFile(const QString& name, const QString& userFolder, const QString& installFolder,
                            const TLanguage& local, QString* actual);

// Copies the installation's language files into the user language folder by the rule above.
void copyInstalledLanguageFiles(const QString& installFolder, const QString& userFolder);
