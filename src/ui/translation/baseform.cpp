/*
 * Holds the program-wide translation state: the language in use, and the translator for Qt's own
 * texts. applyLanguage on the managing window resolves the configured name to a file and installs
 * the string loader. It then sets gLanguage and installs the Qt translation that matches. Every
 * window afterwards translates itself through updateFormLanguage, which ends in
 * AfterLanguageLoaded. localizedFile and currentLanguage read gLanguage, so they follow the last
 * applyLanguage of the managing window.
 */
#include "ui/translation/baseform.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>
#include <QWidget>
#include <memory>

#include <unistd.h>

#include "logging/logger.h"
#include "ui/common/delayedmessages.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationlanguages.h"
#include "ui/translation/translationresolve.h"

namespace {
// Owned here, so at most one Qt translator is installed from this file at a time.
std::unique_ptr<QTranslator> gQtTranslator;
TLanguage gLanguage;  // of the translation in use

// Qt's own texts (the buttons of message boxes, the file dialogs) in the language of the file in
// use; none for English or when no file is in use.
void installQtTranslation(const TLanguage& row) {
  // The old translator is removed first, so switching to English or to no file leaves none
  // installed.
  if (gQtTranslator) {
    QCoreApplication::removeTranslator(gQtTranslator.get());
    gQtTranslator.reset();
  }
  const QString code = row.LanguageCode().toLower();
  if (row.isEmpty() || code == QLatin1String("en")) return;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  QString name = QStringLiteral("qtbase_") + code;
  // The language alone is tried first, in lower case ("qtbase_pt").
  if (!translator->load(name, folder)) {
    // A language whose file names its country too ("pt-BR": "qtbase_pt_BR").
    name = QStringLiteral("qtbase_") + QString(row.Code).replace(QLatin1Char('-'), QLatin1Char('_'));
    if (!translator->load(name, folder)) {
      logInfo(QStringLiteral("No translation of Qt's own texts for %1 in %2").arg(row.Name, folder));
      return;
    }
  }
  // It is installed before ownership moves into gQtTranslator. On a failed load the early return
  // frees the translator instead.
  QCoreApplication::installTranslator(translator.get());
  gQtTranslator = std::move(translator);
}
}  // namespace

void resetLanguageForTesting() {
  TStringLoader::install(nullptr);
  installQtTranslation(TLanguage());
  gLanguage = TLanguage();
}

TLanguage currentLanguage() { return gLanguage; }

// Splits the name at its last dot. A name with no dot gets the code appended ("README" gives
// "README.de-DE"). The folder is joined as is, so it must end with a separator.
QString localizedFile(const QString& folder, const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? fileName : fileName.left(dot);
  const QString ext = dot < 0 ? QString() : fileName.mid(dot);
  // With no language in use, the English file is returned without checking any other.
  if (!gLanguage.isEmpty())
    for (const QString& code : {gLanguage.Code, gLanguage.LanguageCode()}) {
      const QString candidate = folder + stem + QLatin1Char('.') + code + ext;
      if (QFileInfo(candidate).isFile()) return candidate;
    }
  return folder + fileName;
}

// Returns the first top-level TBaseForm that manages the language.
TBaseForm* languageManagingForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TBaseForm*>(w); form && form->manageLanguage()) return form;
  return nullptr;
}

QString TBaseForm::Language() const {
  if (!FLanguage.isEmpty()) return FLanguage;
  logDebug(QStringLiteral("language not set for %1.%2. Defaulting to mainForm if possible")
               .arg(QString::fromLatin1(FForm->metaObject()->className()), FForm->objectName()));
  TBaseForm* main = languageManagingForm();
  // main != this stops the managing window from asking itself forever when it has no language; it
  // gets an empty string instead.
  return main && main != this ? main->Language() : QString();
}

void TBaseForm::setLanguage(const QString& value) { FLanguage = value; }

void TBaseForm::applyLanguage() {
  // A form built off the GUI thread is only logged; building goes on.
  if (QThread::currentThread() != QCoreApplication::instance()->thread())
    logError(QStringLiteral("ERROR: Thread %1 which is not the GUI thread (%2) is creating form %3")
                 .arg(gettid())
                 .arg(getpid())
                 .arg(QString::fromLatin1(FForm->metaObject()->className())));
  try {
    if (FManageLanguage) {
      // An empty language is first filled with the system's local language name.
      if (Language().isEmpty()) setLanguage(localLanguageName());
      const QString configured = Language();
      QString actual;
      const QString file = LanguageNameToFile(configured, &actual);
      TStringLoader::install(std::make_unique<TStringLoader>(file));
      // When the resolved file does not exist, gLanguage stays empty (the built-in English) and no
      // Qt translation is installed.
      gLanguage = QFileInfo::exists(file) ? languageByName(actual) : TLanguage();
      installQtTranslation(gLanguage);
      // A name that the found language starts with is accepted: configured "X" and actual "X (Y)"
      // raise no message.
      if (actual.compare(configured, Qt::CaseInsensitive) != 0 &&
          !actual.startsWith(configured, Qt::CaseInsensitive)) {
        PushDelayedMessage(QStringLiteral("Configured language name \"%1\" does not have an existing "
                                          "corresponding language file. Using language \"%2\" instead.")
                               .arg(configured, actual),
                           3000);
        // The fallback becomes this window's language, so it is the one kept from now on.
        setLanguage(actual);
      }
    }
  } catch (const std::exception& e) {
    // A failure is only logged, and the window is still translated with whatever loader is
    // current.
    logError(QStringLiteral("Error loading the language: "), &e);
  }
  updateFormLanguage();
}

void TBaseForm::updateFormLanguage() {
  try {
    // With no loader nothing is translated, but AfterLanguageLoaded still runs.
    if (TStringLoader* loader = TStringLoader::current()) {
      loader->LoadForm(FForm, FPreviousNames);
      if (FLoadCombos) loader->loadCombos(FForm);
      for (QComboBox* box : translatedCombos()) loader->LoadCombo(box);
    }
  } catch (const std::exception& e) {
    logError(
        QStringLiteral("Error translating %1: ").arg(QString::fromLatin1(FForm->metaObject()->className())),
        &e);
  }
  AfterLanguageLoaded();
}
