// The language dialog ("Options"): the languages of the files in the user language folder, one
// of them chosen; OK makes it the language of the window that opened the dialog (from the next
// start on), Cancel changes nothing. "More languages online..." asks for the page that offers
// more language files.
//
// Listing: each "*.ini" file gives one entry. A name with an inner extension ("German.de-DE.ini")
// names its code explicitly; otherwise the code comes from the name: "schinese" is zh-CHS, a name
// beginning "tchinese" zh-CHT, a language name of the table ("German") its first row, a code of
// the table ("de-DE") itself, else the first code containing the name and "-", or the name. An
// entry shows the row's name ("German - Germany") when the code was explicit or the file is named
// by the code or its language part, else the file's name with its first letter in upper case.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "ui/translation/baseform.h"
#include "ui/translation/translationlanguages.h"

class QListWidget;
class QPushButton;
class TFormInfo;

struct TLanguageEntry {
  QString Text;
  TLanguage Row;
  QString FileName;
};

// The entries of these file names (without folder), unsorted; files that are no "*.ini" or whose
// name has no base are left out. An explicit code the table lacks raises "Cannot find language by
// code %s".
QList<TLanguageEntry> languageEntries(const QStringList& fileNames);
// The entry to preselect for the current language: the one showing it (ignoring case), else the
// one of the local language's row, else the first of the local language's language code, else
// "English"; -1 for none.
int preselectedEntry(const QList<TLanguageEntry>& entries, const QString& current, const TLanguage& local);

class TTLangForm final : public QDialog, public TBaseForm {
  Q_OBJECT
 public:
  // owner: the window whose language the dialog shows and changes.
  explicit TTLangForm(TBaseForm* owner, QWidget* parent = nullptr);
  ~TTLangForm() override;

  // Fills the list from the user language folder (copying the installed files into it first) and
  // preselects the owner's language.
  void FormShow();
  // After OK: the owner takes the chosen entry's text (empty when none is chosen); when it had a
  // language and the choice is another one, a message says the program must be restarted.
  void applyChoice();
  QString chosenLanguage() const;
  const QList<TLanguageEntry>& entries() const { return FEntries; }

  QListWidget* languages = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* lnkMoreLanguages = nullptr;

 signals:
  void moreLanguagesRequested();

 protected:
  void done(int result) override;

 private:
  TBaseForm* FOwner;
  QList<TLanguageEntry> FEntries;
  std::unique_ptr<TFormInfo> FFormInfo;
};
