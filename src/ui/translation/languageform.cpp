/*
 * Lists the language files in the user's language folder and lets the owner window's language be
 * chosen. languageEntries turns each ".ini" file name into the text shown and a language row.
 * preselectedEntry picks the row to select first. FormShow fills the list each time it runs, and
 * applyChoice writes the selected text back to the owner window. The dialog's size is kept through
 * TFormInfo, loaded when the dialog is built and saved on every close.
 */
#include "ui/translation/languageform.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/forminfo.h"
#include "ui/translation/translationresolve.h"
#include "ui/translation/translationtexts.h"

namespace {
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The code a file name without an explicit one stands for, or empty.
QString derivedCode(const QString& base) {
  const QString lower = base.toLower();
  if (lower == QLatin1String("schinese")) return QStringLiteral("zh-CHS");
  if (lower.startsWith(QLatin1String("tchinese"))) return QStringLiteral("zh-CHT");
  const TLanguage byName = languageByName(base);
  if (!byName.isEmpty() && same(byName.LanguageName(), base)) return byName.Code;
  if (!languageByCode(base).isEmpty()) return base;
  for (const QString& code : sortedLanguageCodes())
    if (code.contains(lower + QLatin1Char('-'))) return code;
  for (const QString& code : sortedLanguageCodes())
    if (code.contains(lower)) return code;
  return QString();
}
}  // namespace

QList<TLanguageEntry> languageEntries(const QStringList& fileNames) {
  QList<TLanguageEntry> entries;
  for (const QString& file : fileNames) {
    // The suffix test is case-sensitive, so a name ending in ".INI" is skipped.
    if (!file.endsWith(QLatin1String(".ini"))) continue;
    QString base = file.left(file.size() - 4);
    QString code;
    bool explicitCode = false;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // The part after the last dot is taken as the code: "Deutsch.de-DE.ini" gives base "Deutsch"
    // and code "de-DE". A dot at the very end gives no code and stays in the base.
    if (dot >= 0 && dot + 1 < base.size()) {
      code = base.mid(dot + 1);
      base = base.left(dot);
      explicitCode = true;
    }
    // ".ini" and ".de.ini" both leave an empty base and are skipped.
    if (base.isEmpty()) continue;
    base[0] = base[0].toUpper();
    if (!explicitCode) code = derivedCode(base);
    const TLanguage row = code.isEmpty() ? TLanguage() : languageByCode(code);
    // A single unknown explicit code throws, and no list is returned.
    if (explicitCode && row.isEmpty())
      throw TException(QStringLiteral("Cannot find language by code %1").arg(code));
    // The row's name is shown only for an explicit code, or when the base equals the code or its
    // part before '-'. Base "Fr" with code "fr-FR" shows the row's name; otherwise the file's base
    // is shown.
    const bool showRow = !row.isEmpty() && (explicitCode || same(base, code) ||
                                            same(base, code.section(QLatin1Char('-'), 0, 0)));
    entries.push_back({showRow ? row.Name : base, row, file});
  }
  return entries;
}

// Prefers, in order: the current language's text, the local language exactly, the same language
// part, and "ENGLISH". It returns -1 when none of them match.
int preselectedEntry(const QList<TLanguageEntry>& entries, const QString& current, const TLanguage& local) {
  for (int i = 0; i < entries.size(); ++i)
    if (!current.isEmpty() && same(entries[i].Text, current)) return i;
  for (int i = 0; i < entries.size(); ++i)
    if (!entries[i].Row.isEmpty() && entries[i].Row == local) return i;
  for (int i = 0; i < entries.size(); ++i)
    if (!entries[i].Row.isEmpty() && same(entries[i].Row.LanguageCode(), local.LanguageCode())) return i;
  for (int i = 0; i < entries.size(); ++i)
    if (same(entries[i].Text, QStringLiteral("ENGLISH"))) return i;
  return -1;
}

TTLangForm::TTLangForm(TBaseForm* owner, QWidget* parent)
    : QDialog(parent), TBaseForm(this), FOwner(owner), FFormInfo(std::make_unique<TFormInfo>(this)) {
  setObjectName(QStringLiteral("TLangForm"));
  setWindowTitle(QStringLiteral("Options"));
  auto* label = new QLabel(QStringLiteral("&Language"), this);
  label->setObjectName(QStringLiteral("lblLanguage"));
  languages = new QListWidget(this);
  languages->setObjectName(QStringLiteral("languages"));
  label->setBuddy(languages);
  lnkMoreLanguages = new QPushButton(QStringLiteral("More languages online..."), this);
  lnkMoreLanguages->setObjectName(QStringLiteral("lnkMoreLanguages"));
  lnkMoreLanguages->setFlat(true);
  lnkMoreLanguages->setCursor(Qt::PointingHandCursor);
  // Drawn as an underlined link in the palette's link colour.
  lnkMoreLanguages->setStyleSheet(
      QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; "
                     "border: none; padding: 2px; text-align: left; }"));
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  setHint(btnOK, QStringLiteral("Save changes and close"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  setHint(btnCancel, QStringLiteral("Cancel changes and close"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lnkMoreLanguages);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(languages, 1);
  layout->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(languages, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(lnkMoreLanguages, &QPushButton::clicked, this, &TTLangForm::moreLanguagesRequested);

  resize(420, 340);
  // The size is remembered; the dialog opens centred over its window.
  FFormInfo->FormName = QStringLiteral("langForm");
  // Only the size is remembered; the position is not.
  FFormInfo->recordPosition = false;
  FFormInfo->Load();
  // Runs last, once every named control exists.
  applyLanguage();
}

TTLangForm::~TTLangForm() = default;

void TTLangForm::FormShow() {
  const QString folder = UserLanguageFolder();
  logInfo(QStringLiteral("Loading language list from: ") + folder);
  if (!QDir(folder).exists())
    logInfo(QStringLiteral("user language folder does not exist. Copying from install path."));
  copyInstalledLanguageFiles(InstallFolder(), folder);
  QDir dir(folder);
  // The files are listed by name first, and the stable sort keeps that order among equal texts.
  FEntries = languageEntries(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name));
  std::stable_sort(FEntries.begin(), FEntries.end(), [](const TLanguageEntry& a, const TLanguageEntry& b) {
    return a.Text.localeAwareCompare(b.Text) < 0;
  });
  // The list is emptied first, so showing the dialog again does not add rows twice.
  languages->clear();
  for (const TLanguageEntry& e : FEntries) {
    logDebug(QStringLiteral("  dialog found language: ") + e.FileName + QStringLiteral(" as ") + e.Text);
    languages->addItem(e.Text);
  }
  const int index = preselectedEntry(FEntries, FOwner->Language(), localLanguage());
  // With -1 no row is made current.
  if (index >= 0) languages->setCurrentRow(index);
}

QString TTLangForm::chosenLanguage() const {
  const QListWidgetItem* item = languages->currentItem();
  // A current item that is not selected counts as no choice and gives an empty string.
  return item && item->isSelected() ? item->text() : QString();
}

void TTLangForm::applyChoice() {
  const QString current = FOwner->Language();
  const QString chosen = chosenLanguage();
  // The box shows only when a language was set before and the choice differs from it, ignoring
  // case. The owner takes the choice in any case, even an empty one.
  if (!current.isEmpty() && !same(chosen, current))
    ShowInfoBox(numberedFormat(txtExitBeforeNewLanguage, {programDisplayName()}));
  FOwner->setLanguage(chosen);
}

void TTLangForm::done(int result) {
  // The size is saved on every close, whether by OK or Cancel.
  FFormInfo->Save();
  QDialog::done(result);
}
