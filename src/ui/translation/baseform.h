// The base of the program's translated windows: the main window, the language dialog, and the
// About box, the Need Help panel and the update dialog. (The service options dialog, the tip
// window and the log-level dialog are plain windows and keep their English texts.)
//
// A window derives from its Qt class and from TBaseForm, builds its controls and then calls
// applyLanguage(). The main window manages the language: it resolves its configured language to a
// language file, installs the loader for the whole program and Qt's own translations for its
// standard dialogs, and when the language found is another one it says so three seconds later and
// takes that language. Every window then translates itself (updateFormLanguage) and runs
// AfterLanguageLoaded.
//
// A window's language is its own; when it has none, the managing window's.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ui/translation/translationlanguages.h"

class QComboBox;
class QWidget;

class TBaseForm {
 public:
  explicit TBaseForm(QWidget* form) : FForm(form) {}
  virtual ~TBaseForm() = default;
  TBaseForm(const TBaseForm&) = delete;
  TBaseForm& operator=(const TBaseForm&) = delete;

  virtual QString Language() const;
  virtual void setLanguage(const QString& value);
  // Called once the window is built.
  void applyLanguage();
  // Translates the window with the current loader, then AfterLanguageLoaded.
  virtual void updateFormLanguage();
  virtual void AfterLanguageLoaded() {}
  // Combo boxes whose items this window has translated (key name + ".items").
  virtual QList<QComboBox*> translatedCombos() const { return {}; }

  bool manageLanguage() const { return FManageLanguage; }
  const QStringList& previousNames() const { return FPreviousNames; }

 protected:
  QWidget* FForm;
  QString FLanguage;
  // This window resolves the language and installs the loader (the main window).
  bool FManageLanguage = false;
  // Also translate the items of every combo box.
  bool FLoadCombos = false;
  // "component name=name its texts are stored under" lines.
  QStringList FPreviousNames;
};

// The managing window (the main window), or null.
TBaseForm* languageManagingForm();
// The language of the translation in use (the empty row when none is: the built-in English).
TLanguage currentLanguage();
// A shipped file in the language in use: folder + "TIPS.de-DE.TXT" for "TIPS.TXT" in German
// (Germany), else "TIPS.de.TXT", else the English file itself.
QString localizedFile(const QString& folder, const QString& fileName);
// Tests: no loader and no translation of Qt's own texts.
void resetLanguageForTesting();
