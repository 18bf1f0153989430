// The language dialog: how files are listed, which entry is preselected, and what OK and Cancel
// do to the window's language.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "testenv.h"
#include "ui/frame/mainform.h"
#include "ui/translation/languageform.h"
#include "uitest.h"

namespace {

// Entries come out in the order of the files given, because each is compared by index. An explicit
// or bare code gives "Language - Country", and any other name is shown capitalised. Code is filled
// in when the language is recognised ("schinese" gives zh-CHS) and left empty otherwise
// ("deutsch").
TEST(LanguageDialog, ListsEachFileByItsLanguageOrItsName) {
  const struct {
    const char* File;
    const char* Text;
    const char* Code;  // of the entry's row; "" for the empty row
  } cases[] = {
      {"German.de-DE.ini", "German - Germany", "de-DE"},
      {"Chinese (Simplified).ini", "Chinese (Simplified)", "zh-CHS"},
      {"zh-CHS.ini", "Chinese (Simplified)", "zh-CHS"},
      {"schinese.ini", "Schinese", "zh-CHS"},
      {"tchinese-hk.ini", "Tchinese-hk", "zh-CHT"},
      {"Klingon.ini", "Klingon", ""},
      {"de-DE.ini", "German - Germany", "de-DE"},
      {"ru.ini", "Russian - Russia", "ru-RU"},
      {"russian.ini", "Russian", "ru-RU"},
      {"deutsch.ini", "Deutsch", ""},
  };
  QStringList files;
  for (const auto& c : cases) files << c.File;
  // These three are dropped: readme.txt and encodings.cfg lack ".ini", and ".ini" has no name.
  files << "readme.txt"
        << ".ini"
        << "encodings.cfg";
  const QList<TLanguageEntry> entries = languageEntries(files);
  ASSERT_EQ(entries.size(), int(std::size(cases))) << "files without \".ini\" or without a name are left out";
  for (int i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Text, cases[i].Text) << cases[i].File;
    EXPECT_EQ(entries[i].Row.Code, cases[i].Code) << cases[i].File;
    EXPECT_EQ(entries[i].FileName, cases[i].File);
  }
  // An explicit code that is not known throws instead of being listed, and the message names the
  // code.
  try {
    languageEntries({"Elvish.xx-YY.ini"});
    ADD_FAILURE() << "an unknown explicit code is listed";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot find language by code xx-YY");
  }
}

TEST(LanguageDialog, PreselectsTheCurrentTheLocalOrTheEnglishEntry) {
  const QList<TLanguageEntry> entries =
      languageEntries({"de-AT.ini", "de-DE.ini", "en-US.ini", "Klingon.ini", "ru-RU.ini", "English.ini"});
  const struct {
    const char* Current;
    const char* Local;
    int Expected;
  } cases[] = {
      {"klingon", "English", 3},              // its text
      {"", "German - Germany", 1},            // the local row
      {"Elvish", "German - Switzerland", 0},  // the first of the local language code
      {"Elvish", "Japanese", 5},              // "English"
  };
  for (const auto& c : cases)
    EXPECT_EQ(preselectedEntry(entries, c.Current, languageByName(c.Local)), c.Expected)
        << c.Current << c.Local;
  EXPECT_EQ(preselectedEntry(languageEntries({"ru-RU.ini"}), "Elvish", languageByName("Japanese")), -1);
}

class LanguageDialogForm : public uitest::TFormTest {};

// The dialog opens on the configured language. Cancel leaves the configuration alone. OK stores
// the choice and shows a message, but the window keeps German until the next start.
TEST_F(LanguageDialogForm, OkTakesTheChoiceForTheNextStartAndCancelChangesNothing) {
  uitest::configureLanguage("German - Germany");
  open();
  auto choose = [](const QString& language, bool ok) {
    return [language, ok](QWidget* w) {
      auto* dialog = qobject_cast<TTLangForm*>(w);
      ASSERT_TRUE(dialog);
      const QList<QListWidgetItem*> items = dialog->languages->findItems(language, Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1) << language.toStdString();
      EXPECT_EQ(dialog->languages->currentItem()->text(), "German - Germany") << "the current one is chosen";
      dialog->languages->setCurrentItem(items[0]);
      (ok ? dialog->btnOK : dialog->btnCancel)->click();
    };
  };
  driver.expect(choose("Russian - Russia", false));
  form->Changelanguage1Click();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(uitest::configuredLanguage(), "German - Germany");
  EXPECT_TRUE(driver.texts.isEmpty());

  driver.expect(choose("Russian - Russia", true));
  driver.press(QMessageBox::Ok);
  form->Changelanguage1Click();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(uitest::configuredLanguage(), "Russian - Russia");
  ASSERT_EQ(driver.texts.size(), 1);
  EXPECT_EQ(driver.texts[0], "Sie m\u00fcssen Tolvane beenden, damit die neue Sprache wirksam wird")
      << "the window still speaks the language it started with";
  EXPECT_EQ(form->startButton->text(), QString::fromUtf8("Überwachung starten"));
}

}  // namespace
