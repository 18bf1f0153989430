// The shipped language files against the windows they translate: each file has an entry for
// every text of the translated windows and for every numbered text, the English file says what
// the program says, and in every language each text fits its control. Then the language a window
// starts with: the configured one, the local one, the fallback with its delayed message.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <functional>
#include <map>
#include <set>

#include "base/appfolders.h"
#include "base/modulefile.h"
#include "base/version.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/delayedmessages.h"
#include "ui/help/aboutform.h"
#include "ui/help/helpcommands.h"
#include "ui/help/tipstrip.h"
#include "ui/help/updateform.h"
#include "ui/pages/actionpage.h"
#include "ui/ribbon/ribbonmarkup.h"
#include "ui/service/serviceactions.h"
#include "ui/service/servicepage.h"
#include "ui/translation/baseform.h"
#include "ui/translation/languageform.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationencoding.h"
#include "ui/translation/translationini.h"
#include "ui/translation/translationtexts.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

QString shippedFolder() { return testenv::stageFolder() + "Languages/"; }
QStringList shippedFiles() { return QDir(shippedFolder()).entryList({"*.ini"}, QDir::Files, QDir::Name); }

// The windows of the program that the language files translate besides the main window, each
// opened from the main window. A new translated window: one line here.
struct TTranslatedWindow {
  const char* Name;
  std::function<std::unique_ptr<QWidget>(TfrmMainForm&)> Make;
};
const std::vector<TTranslatedWindow>& translatedWindows() {
  static const std::vector<TTranslatedWindow> windows = {
      {"TTLangForm",
       [](TfrmMainForm& main) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<TTLangForm>(&main, &main);
         dialog->FormShow();
         return dialog;
       }},
      {"TAboutForm",
       [](TfrmMainForm&) -> std::unique_ptr<QWidget> {
         return std::make_unique<TAboutForm>([](int) {}, [](const QString&) {});
       }},
      {"TUpdateForm",
       [](TfrmMainForm&) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<TUpdateForm>([](const QString&) {});
         dialog->setAttribute(Qt::WA_DeleteOnClose, false);
         return dialog;
       }},
  };
  return windows;
}

// One entry a language file must have.
struct TEntry {
  QString Section;
  QString Key;
  QString Text;  // the built-in English text
};

// The line that gives an entry its text: escapes as the file writes them, and a blank at either
// end written as an octal escape (lines are trimmed when read).
QString iniLine(const QString& key, const QString& text) { return key + "=" + EncodeIniValue(text); }

// The texts a window's translation covers; components with a text but no name are faults.
void collectEntries(QWidget* window, QList<TEntry>& entries, QStringList& faults) {
  auto* form = dynamic_cast<TBaseForm*>(window);
  ASSERT_TRUE(form) << window->metaObject()->className() << " is no TBaseForm";
  for (const TStringLoader::TFormString& s : TStringLoader::formStrings(window, form->previousNames())) {
    if (s.Text.isEmpty()) continue;
    if (s.Key.isEmpty()) {
      faults << QStringLiteral("[%1] a %2 without an object name shows \"%3\" (%4)")
                    .arg(s.Section, s.Component->metaObject()->className(), s.Text, s.Property);
      continue;
    }
    entries.push_back({s.Section, s.Key, s.Text});
  }
  for (QComboBox* box : form->translatedCombos()) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    entries.push_back({TStringLoader::formSection(window), box->objectName() + ".items", items.join('\n')});
  }
}

// Format specifiers of a text ("%s", "%1:d" ...), by type.
QStringList specifiers(const QString& format) {
  static const QRegularExpression re(QStringLiteral("%(?:%|(?:\\d+:)?-?\\d*(?:\\.\\d+)?([sdux]))"),
                                     QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (auto it = re.globalMatch(format); it.hasNext();) {
    const QString type = it.next().captured(1).toLower();
    if (!type.isEmpty()) out << type;
  }
  out.sort();
  return out;
}

// A shipped file as the program reads it (from a copy: detection writes its cache beside it).
TCVMemIniFile readShipped(const QString& file, int* codePage) {
  const QString copy = testenv::testFolder() + "shipped/" + file;
  QDir().mkpath(testenv::testFolder() + "shipped");
  QFile::remove(copy);
  QFile::copy(shippedFolder() + file, copy);
  *codePage = DetectCharacterEncoding(copy);
  return TCVMemIniFile(copy, *codePage);
}

class Translation : public uitest::TFormTest {
 protected:
  // A main window started without any language file: the built-in texts.
  void openUntranslated() {
    const QString install = base + "install/";
    QDir().mkpath(install);
    setModuleFileNameForTesting(install + "tolvane");
    open();
    setModuleFileNameForTesting(testenv::stageFolder() + "tolvane");
  }
  void TearDown() override {
    setModuleFileNameForTesting(testenv::stageFolder() + "tolvane");
    uitest::TFormTest::TearDown();
  }
};

// The numbered texts of the program and of the ribbon's layout (its tabs, groups and commands).
std::vector<std::pair<int, QString>> everyNumberedText() {
  std::vector<std::pair<int, QString>> all;
  for (const TNumberedText& t : numberedTexts()) all.emplace_back(t.Number, QString::fromUtf8(t.English));
  std::set<int> seen;
  for (const auto& [number, text] : all) seen.insert(number);
  auto add = [&](int id, const char* english) {
    if (id >= 0 && english && seen.insert(id).second) all.emplace_back(id, QString::fromUtf8(english));
  };
  for (const TRibbonCommand& c : mainFormRibbonMarkup().Commands) {
    add(c.LabelId, c.Label);
    add(c.DescriptionId, c.Description);
    add(c.TooltipTitleId, c.TooltipTitle);
    add(c.TooltipDescriptionId, c.TooltipDescription);
  }
  return all;
}

TEST_F(Translation, ShippedFilesCoverEveryTextAndTheEnglishFileSaysWhatTheProgramSays) {
  ASSERT_GE(shippedFiles().size(), 3) << "English, German and one more language are shipped";
  ASSERT_TRUE(shippedFiles().contains("en-US.ini"));
  openUntranslated();
  ASSERT_EQ(form->startButton->text(), "Start watching") << "the window must show its built-in texts";
  QList<TEntry> entries;
  QStringList faults;
  collectEntries(form.get(), entries, faults);
  for (const TTranslatedWindow& w : translatedWindows()) {
    std::unique_ptr<QWidget> window = w.Make(*form);
    collectEntries(window.get(), entries, faults);
  }
  // One key, one text: two components of the same name share their translation.
  std::map<QString, QString> byKey;
  for (const TEntry& e : entries) {
    const QString id = e.Section + "." + e.Key;
    if (byKey.count(id) && byKey[id] != e.Text)
      faults << QStringLiteral("[%1] %2 names two texts: \"%3\" and \"%4\"")
                    .arg(e.Section, e.Key, byKey[id], e.Text);
    byKey[id] = e.Text;
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

  for (const QString& file : shippedFiles()) {
    int codePage = -1;
    const TCVMemIniFile ini = readShipped(file, &codePage);
    EXPECT_TRUE(codePage == 0 || codePage == cpUtf8) << file.toStdString() << ": shipped files are UTF-8";
    const bool english = file == "en-US.ini";
    std::map<QString, QStringList> missing;  // section -> lines to add
    QStringList absent;                      // one plain sentence per missing entry
    QStringList wrong;
    for (const TEntry& e : entries) {
      if (!ini.ValueExists(e.Section, e.Key)) {
        if (missing[e.Section].contains(iniLine(e.Key, e.Text))) continue;
        missing[e.Section] << iniLine(e.Key, e.Text);
        const qsizetype dot = e.Key.lastIndexOf('.');
        absent << QStringLiteral(
                      "%1: no entry for object \"%2\", property \"%3\" in section [%4] (English: \"%5\")")
                      .arg(file, e.Key.left(dot), e.Key.mid(dot + 1), e.Section, e.Text);
        continue;
      }
      const QString value = DecodeEscapes(ini.ReadString(e.Section, e.Key));
      if (value.isEmpty()) wrong << QStringLiteral("[%1] %2 is empty").arg(e.Section, e.Key);
      if (english && value != e.Text)
        wrong << QStringLiteral("[%1] %2 differs from the program's text; the program says: %3")
                     .arg(e.Section, e.Key, iniLine(e.Key, e.Text));
    }
    for (const auto& [number, programText] : everyNumberedText()) {
      const QString key = QString::number(number);
      const QString text = programText;
      if (!ini.ValueExists("global", key)) {
        missing["global"] << iniLine(key, text);
        absent << QStringLiteral("%1: no entry for numbered text %2 in section [global] (English: \"%3\")")
                      .arg(file, key, text);
        continue;
      }
      const QString value = DecodeEscapes(ini.ReadString("global", key));
      if (english && value != text)
        wrong << "[global] " + key + " differs; the program says: " + iniLine(key, text);
      if (specifiers(value) != specifiers(text))
        wrong << QStringLiteral("[global] %1 takes other arguments than \"%2\"").arg(key, text);
    }
    // Every value of the file can be read.
    for (const QString& section : ini.sections()) {
      for (const QString& key : ini.keys(section)) {
        try {
          DecodeEscapes(ini.ReadString(section, key));
        } catch (const std::exception& e) {
          wrong << QStringLiteral("[%1] %2: %3").arg(section, key, QString::fromUtf8(e.what()));
        }
      }
    }
    QString lines;
    for (const auto& [section, list] : missing) lines += "[" + section + "]\n" + list.join('\n') + "\n";
    EXPECT_TRUE(missing.empty()) << absent.join('\n').toStdString() << "\nLines to add to "
                                 << TOLVANE_SOURCE_DIR "/data/Languages/" << file.toStdString()
                                 << " (translated):\n"
                                 << lines.toStdString();
    EXPECT_TRUE(wrong.isEmpty()) << file.toStdString() << ":\n" << wrong.join('\n').toStdString();
  }
}

// Texts that do not fit their controls: cut labels and buttons, tabs, tool bar buttons or menus
// pushed out of sight, a page that needs more room than the window's smallest size.
QStringList unfitTexts(QWidget* root) {
  QStringList faults;
  auto name = [](QWidget* w) {
    return QStringLiteral("%1 %2").arg(w->metaObject()->className(), w->objectName());
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root) || w->isWindow()) continue;
    int needed = 0;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (!l->text().isEmpty() && !l->wordWrap()) needed = l->sizeHint().width();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (!b->text().isEmpty()) needed = b->sizeHint().width();
    } else if (qobject_cast<QGroupBox*>(w) || qobject_cast<QTabBar*>(w) || qobject_cast<QToolBar*>(w) ||
               qobject_cast<QMenuBar*>(w)) {
      needed = qobject_cast<QGroupBox*>(w) ? w->minimumSizeHint().width() : w->sizeHint().width();
    }
    if (w->width() < needed)
      faults << QStringLiteral("%1 needs %2 pixels, has %3").arg(name(w)).arg(needed).arg(w->width());
  }
  return faults;
}

TEST_F(Translation, EveryTextFitsItsControlInEveryShippedLanguage) {
  for (const QString& file : shippedFiles()) {
    const QList<TLanguageEntry> listed = languageEntries({file});
    ASSERT_EQ(listed.size(), 1) << file.toStdString();
    SCOPED_TRACE(listed[0].Text.toStdString());
    uitest::configureLanguage(listed[0].Text);
    open();
    ASSERT_EQ(uitest::configuredLanguage(), listed[0].Text);
    QStringList faults;
    // The window at its smallest and at its first size, every page.
    for (const QSize size : {form->minimumSize(), QSize(900, 720)}) {
      form->resize(size);
      for (int page = 0; page < form->PageControl->count(); ++page) {
        form->PageControl->setCurrentIndex(page);
        // Layouts settle in posted events: a loaded machine may need more than one turn.
        testenv::waitFor([&] { return unfitTexts(form.get()).isEmpty(); }, 1500);
        for (const QString& f : unfitTexts(form.get()))
          faults
              << QStringLiteral("%1x%2, page %3: %4").arg(size.width()).arg(size.height()).arg(page).arg(f);
        const QSize content = form->pnlMainContainer->layout()->minimumSize();
        if (content.width() > form->pnlMainContainer->minimumWidth() ||
            content.height() > form->pnlMainContainer->minimumHeight())
          faults << QStringLiteral("page %1 needs %2x%3 pixels, more than the window's smallest size")
                        .arg(page)
                        .arg(content.width())
                        .arg(content.height());
      }
    }
    for (const TTranslatedWindow& w : translatedWindows()) {
      std::unique_ptr<QWidget> window = w.Make(*form);
      window->show();
      testenv::waitFor([&] { return unfitTexts(window.get()).isEmpty(); }, 1500);
      for (const QString& f : unfitTexts(window.get())) faults << QString::fromLatin1(w.Name) + ": " + f;
    }
    EXPECT_TRUE(faults.isEmpty()) << file.toStdString() << ":\n" << faults.join('\n').toStdString();
    form.reset();
  }
}

TEST_F(Translation, AGermanWindowSpeaksGermanAndQtsOwnTextsToo) {
  uitest::configureLanguage("German - Germany");
  open();
  EXPECT_EQ(form->windowTitle(), "Unbenannt - Tolvane");
  EXPECT_EQ(form->startButton->text(), QString::fromUtf8("Überwachung starten"));
  EXPECT_EQ(form->PageControl->tabText(TfrmMainForm::pgFolders), QString::fromUtf8("Überwachte Ordner"));
  EXPECT_EQ(form->statusBar()->currentMessage(), "Willkommen bei Tolvane!");
  EXPECT_EQ(form->actionPage()->commandLine->itemText(0).left(6), "--bei ")
      << "the suggestions are translated";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja") << "message boxes answer in German";
  // The states the service layer reports in English are shown in German.
  TServicePage& service = form->serviceActions()->page();
  service.showStatus(0);
  EXPECT_EQ(service.lSrvStatus->text(), "Nicht installiert");
  service.showStatus(4);
  EXPECT_EQ(service.lSrvStatus->text(), QString::fromUtf8("Installiert, läuft"));
  EXPECT_EQ(translatedStateText("Some other text"), "Some other text");
  // The About box and the update dialog too; the lines that name the version keep it.
  TAboutForm about([](int) {}, [](const QString&) {});
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Über Tolvane"));
  EXPECT_EQ(about.lblVersion->text(), "Version " + programVersionText() + " " + platformName());
  EXPECT_EQ(about.lblProductName->text(), "Tolvane");
  TUpdateForm update([](const QString&) {});
  update.setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(update.grpOutOfDate->title(),
            QString::fromUtf8(" Diese Kopie von Tolvane v%1 ist möglicherweise veraltet ")
                .arg(programVersionText()));
  EXPECT_EQ(update.btnCancel->text(), "Abbrechen");
  edit();
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Unbenannt (geändert) - Tolvane"));
  // The file was read once: its code page is remembered beside it.
  EXPECT_TRUE(readFile(UserLanguageFolder() + "encodings.cfg").contains("de-DE.ini=65001"));
  EXPECT_EQ(env.delayed().count(), 0);
}

// What the window shows besides its controls: the tips, the release notes and the messages the
// engine raises are in the window's language; the live log keeps the engine's English lines.
TEST_F(Translation, TipsReleaseNotesAndTheEnginesMessagesSpeakTheWindowsLanguage) {
  const struct {
    const char* language;
    const char* suffix;  // of the shipped tips and release notes
    QString firstTip, notesTitle, missingFolder;
  } cases[] = {
      {"English - United States", "", "\tPress F9 to start watching, and F9 again to stop.",
       "Tolvane - What's New", "Folder %1 does not exist"},
      {"German - Germany", ".de-DE",
       QString::fromUtf8("\tDrücken Sie F9, um die Überwachung zu starten, und noch "
                         "einmal F9, um sie zu beenden."),
       "Tolvane - Neuigkeiten", "Der Ordner %1 existiert nicht"},
      {"Russian - Russia", ".ru-RU",
       QString::fromUtf8("\tНажмите F9, чтобы начать наблюдение, и ещё раз F9, чтобы его остановить."),
       QString::fromUtf8("Tolvane — что нового"), QString::fromUtf8("Папка %1 не существует")},
  };
  for (const auto& c : cases) {
    uitest::configureLanguage(c.language);
    open();
    EXPECT_EQ(TTipStrip::defaultTipsFile(), testenv::stageFolder() + "TIPS" + c.suffix + ".TXT")
        << c.language;
    ASSERT_NE(form->helpCommands()->tipStrip(), nullptr);
    EXPECT_EQ(form->helpCommands()->tipStrip()->tips().value(0), c.firstTip) << c.language;
    TAboutForm about([](int) {}, [](const QString&) {});
    EXPECT_EQ(TAboutForm::releaseNotesFile(), testenv::stageFolder() + "whatsnew" + c.suffix + ".txt");
    EXPECT_EQ(about.memReleaseNotes->toPlainText().section('\n', 0, 0), c.notesTitle) << c.language;
    // A start that fails: the box in the window's language, the live log in English.
    const QString missing = base + "missing";
    form->openFile(document("missing.tvx", [&](TSettings& s) { s.setFolder(missing); }));
    driver.press(QMessageBox::Ok);
    form->startButton->click();
    ASSERT_TRUE(driver.waitDone()) << c.language;
    EXPECT_EQ(driver.texts, QStringList{c.missingFolder.arg(missing)}) << c.language;
    EXPECT_TRUE(uitest::liveLogMessages(*form).contains("Folder " + missing + " does not exist"))
        << c.language;
    driver.texts.clear();
    form.reset();
  }
  // A line no message text makes stays as it is; each line of a longer message is looked at.
  EXPECT_EQ(translatedMessageText("Some other text\nFolder /x does not exist"),
            QString::fromUtf8("Some other text\nПапка /x не существует"));
}

TEST_F(Translation, AFreshStartTakesTheLocalLanguage) {
  setLocalLanguageNameForTesting("Russian");
  open();
  EXPECT_EQ(uitest::configuredLanguage(), "Russian") << "the local language becomes the configured one";
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Без имени - Tolvane"));
  EXPECT_EQ(env.delayed().count(), 0) << "a file of that language exists: no message";
}

// A private installation folder holding only these language files.
class Fallback : public Translation {
 protected:
  void install(const std::map<QString, QByteArray>& files) {
    const QString folder = base + "install/";
    QDir().mkpath(folder + "Languages");
    for (const auto& [name, content] : files) writeFile(folder + "Languages/" + name, content);
    setModuleFileNameForTesting(folder + "tolvane");
  }
};

TEST_F(Fallback, AnEnglishUserWithOnlyTheEnglishFileGetsItWithoutAMessage) {
  install({{"en-US.ini", "[global]\n2030=Untitled from the file\n"}});
  open();
  EXPECT_EQ(uitest::configuredLanguage(), "English");
  EXPECT_EQ(form->windowTitle(), "Untitled from the file - Tolvane");
  EXPECT_EQ(env.delayed().count(), 0);
}

TEST_F(Fallback, ALanguageWithoutAFileGivesTheLocalLanguagesFileAndSaysSoThreeSecondsLater) {
  install({{"en.ini", "[global]\n2030=Local untitled\n"}, {"de-DE.ini", "[global]\n2030=Unbenannt\n"}});
  uitest::configureLanguage("Klingon");
  QDateTime now = QDateTime::currentDateTime();
  env.delayed().setClockForTesting([&] { return now; });
  open();
  EXPECT_EQ(form->windowTitle(), "Local untitled - Tolvane") << "en.ini is a file of the local row (en-AU)";
  EXPECT_EQ(uitest::configuredLanguage(), "English - Australia") << "the language found is kept";
  ASSERT_EQ(env.delayed().count(), 1);
  env.delayed().tick();
  EXPECT_EQ(driver.texts.size(), 0) << "not before three seconds";
  now = now.addMSecs(3001);
  driver.press(QMessageBox::Ok);
  env.delayed().tick();
  ASSERT_TRUE(driver.waitDone());
  ASSERT_EQ(driver.texts.size(), 1);
  EXPECT_EQ(driver.texts[0],
            "Showing delayed message 1 of 1:\nConfigured language name \"Klingon\" does not have an existing "
            "corresponding language file. Using language \"English - Australia\" instead.");
}

}  // namespace
