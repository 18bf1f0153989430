// The string loader on a window of every kind of control: each text found by object name and
// property, radio-group and combo-box items, untranslatable components, pass-through, and the
// failures that leave the built-in texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

#include "testenv.h"
#include "ui/common/dialogstrings.h"
#include "ui/common/filedialog.h"
#include "ui/translation/baseform.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationtexts.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// A dialog with one control of each kind the loader handles, each named as its line in kGerman
// keys it; the last four labels are the cases the loader must leave alone: no object name, marked
// untranslatable, an empty value and a value it refuses.
class TTestForm final : public QDialog, public TBaseForm {
  Q_OBJECT
 public:
  TTestForm() : TBaseForm(this) {
    setObjectName("TestForm");
    setWindowTitle("Test");
    auto* layout = new QVBoxLayout(this);
    // Being generic, the lambda returns the pointer with the type it was given, so each member is
    // assigned straight from add without a cast.
    auto add = [&](auto* w, const char* name) {
      w->setObjectName(name);
      layout->addWidget(w);
      return w;
    };
    lblName = add(new QLabel("&Name:"), "lblName");
    btnGo = add(new QPushButton("Go"), "btnGo");
    btnGo->setToolTip("Go now");
    btnNoHint = add(new QPushButton("Plain"), "btnNoHint");
    chkOnce = add(new QCheckBox("Once"), "chkOnce");
    rgMode = add(new QGroupBox("Mode"), "rgMode");
    auto* radios = new QVBoxLayout(rgMode);
    // The radio buttons get no object names; the group's items line reaches them in their order,
    // as the second test shows.
    for (const char* text : {"Fast", "Slow", "Off"}) radios->addWidget(new QRadioButton(text));
    grpBox = add(new QGroupBox("Options"), "grpBox");
    // chkInner is a child of grpBox and not in the dialog's layout, so its translation shows that
    // controls nested inside a group box are found too.
    chkInner = new QCheckBox("Inner", grpBox);
    chkInner->setObjectName("chkInner");
    cbKind = add(new QComboBox, "cbKind");
    cbKind->addItems({"One", "Two", "Three"});
    // Index 2 is the third item, past the two the German list gives, so the second test can check
    // that the choice survives the translation.
    cbKind->setCurrentIndex(2);
    edtName = add(new QLineEdit, "edtName");
    edtName->setPlaceholderText("Your name");
    tabs = add(new QTabWidget, "tabs");
    auto* page = new QWidget;
    page->setObjectName("tabFirst");
    tabs->addTab(page, "First");
    acnOpen = new QAction("&Open", this);
    acnOpen->setObjectName("acnOpen");
    acnOpen->setToolTip("Open");
    acnOpen->setStatusTip("Open a file");
    mnuFile = new QMenu("&File", this);
    mnuFile->setObjectName("mnuFile");
    mnuFile->addAction(acnOpen);
    OpenDialog = new TDialogStrings("OpenDialog", "Load", "Files (*.tvx)|*.tvx", this);
    unnamed = add(new QLabel("unnamed"), "");
    lblKeep = add(new QLabel("Keep"), "lblKeep");
    // "*" covers every property, so lblKeep's line in kGerman is ignored.
    TStringLoader::MakeUntranslatable(lblKeep, "*");
    lblEmpty = add(new QLabel("Stays"), "lblEmpty");
    lblBad = add(new QLabel("Built-in"), "lblBad");
  }
  // Items are translated and written back only for the combo boxes returned here.
  QList<QComboBox*> translatedCombos() const override { return {cbKind}; }
  // Counts the calls so the first test can check that one updateFormLanguage calls it once.
  void AfterLanguageLoaded() override { ++afterLoaded; }

  QLabel *lblName, *unnamed, *lblKeep, *lblEmpty, *lblBad;
  QPushButton *btnGo, *btnNoHint;
  QCheckBox *chkOnce, *chkInner;
  QGroupBox *rgMode, *grpBox;
  QComboBox* cbKind;
  QLineEdit* edtName;
  QTabWidget* tabs;
  QAction* acnOpen;
  QMenu* mnuFile;
  TDialogStrings* OpenDialog;
  int afterLoaded = 0;
};

// Keys in [TTestForm] are object name, dot, property; a Hint holds tool tip and status text split
// at "|", an items value separates its entries with an escaped line break, and [global] holds
// numbered texts. The literal is split after each \x escape because the letters that follow are
// hex digits and would otherwise be read into the escape.
const char* const kGerman =
    "[TTestForm]\n"
    "TestForm.Caption=Pr\xC3\xBC"
    "fung\n"
    "lblName.Caption=&Name auf Deutsch:\n"
    "btnGo.Caption=Los\n"
    "btnGo.Hint=Jetzt los|Startet jetzt\n"
    "btnNoHint.Hint=Neu\n"
    "chkOnce.Caption=Einmal\n"
    "rgMode.Caption=Modus\n"
    "rgMode.items=Schnell\\nLangsam\n"
    "grpBox.Caption=Optionen\n"
    "chkInner.Caption=Innen\n"
    "cbKind.items=Eins\\nZwei\n"
    "edtName.Text=Ihr Name\n"
    "tabFirst.Caption=Erste\n"
    "acnOpen.Caption=\\326"
    "ffnen\n"
    "acnOpen.Hint=\xC3\x96"
    "ffnen|\xC3\x96"
    "ffnet eine Datei\n"
    "mnuFile.Caption=&Datei\n"
    "OpenDialog.Title=Laden\n"
    "OpenDialog.Filter=Dateien (*.tvx)|*.tvx\n"
    "lblKeep.Caption=Nicht\n"
    "lblEmpty.Caption=\n"
    "lblBad.Caption=bad\\400\n"
    "[global]\n"
    "2030=Unbenannt\n"
    "2040=\\040(ge\\344ndert)\n"
    "2011=Willkommen bei %s und %s!\n"
    "2020=Falscher Parameter %d\n";

class StringLoader : public testing::Test {
 protected:
  // Resetting the language after each test lets the next one start from the built-in texts,
  // whatever this one installed.
  void TearDown() override { resetLanguageForTesting(); }
  // Each call overwrites Languages/de-DE.ini in the test folder, creating the folder first, and
  // returns its path.
  QString languageFile(const QByteArray& content = kGerman) {
    QDir().mkpath(testenv::testFolder() + "Languages");
    const QString file = testenv::testFolder() + "Languages/de-DE.ini";
    writeFile(file, content);
    return file;
  }
};

TEST_F(StringLoader, TranslatesEachControlByObjectNameAndProperty) {
  TStringLoader::install(std::make_unique<TStringLoader>(languageFile()));
  TTestForm form;
  form.updateFormLanguage();
  const struct {
    const char* What;
    std::function<QString()> Text;
    QString Expected;
  } cases[] = {
      {"window title", [&] { return form.windowTitle(); }, QString::fromUtf8("Prüfung")},
      {"label", [&] { return form.lblName->text(); }, "&Name auf Deutsch:"},
      {"button", [&] { return form.btnGo->text(); }, "Los"},
      {"button tool tip", [&] { return form.btnGo->toolTip(); }, "Jetzt los"},
      {"button status text", [&] { return form.btnGo->statusTip(); }, "Startet jetzt"},
      {"hint of a control without one", [&] { return form.btnNoHint->toolTip(); }, "Neu"},
      {"check box", [&] { return form.chkOnce->text(); }, "Einmal"},
      {"radio group title", [&] { return form.rgMode->title(); }, "Modus"},
      {"group box", [&] { return form.grpBox->title(); }, "Optionen"},
      {"control inside a group box", [&] { return form.chkInner->text(); }, "Innen"},
      {"placeholder", [&] { return form.edtName->placeholderText(); }, "Ihr Name"},
      {"tab", [&] { return form.tabs->tabText(0); }, "Erste"},
      {"action", [&] { return form.acnOpen->text(); }, QString::fromUtf8("Öffnen")},
      {"action status text", [&] { return form.acnOpen->statusTip(); },
       QString::fromUtf8("Öffnet eine Datei")},
      {"menu", [&] { return form.mnuFile->title(); }, "&Datei"},
      {"dialog title", [&] { return form.OpenDialog->Title; }, "Laden"},
      {"dialog filter", [&] { return qtFileFilter(form.OpenDialog->Filter); }, "Dateien (*.tvx)"},
      {"unnamed control", [&] { return form.unnamed->text(); }, "unnamed"},
      {"untranslatable", [&] { return form.lblKeep->text(); }, "Keep"},
      {"empty translation", [&] { return form.lblEmpty->text(); }, "Stays"},
      {"bad escape", [&] { return form.lblBad->text(); }, "Built-in"},
  };
  // The case's What names the control in a failure message, since all cases share one loop.
  for (const auto& c : cases) EXPECT_EQ(c.Text(), c.Expected) << c.What;
  EXPECT_EQ(form.afterLoaded, 1);
  // The section is the form's class name, not its object name "TestForm".
  EXPECT_EQ(TStringLoader::current()->section(), "TTestForm");
}

// The German lists give two items while the radio group and the combo box hold three each.
TEST_F(StringLoader, ShortItemListsKeepTheBuiltInRestAndAComboCompletesTheFile) {
  const QString file = languageFile();
  TStringLoader::install(std::make_unique<TStringLoader>(file));
  TTestForm form;
  form.updateFormLanguage();
  QStringList radios;
  for (QRadioButton* r : form.rgMode->findChildren<QRadioButton*>()) radios << r->text();
  EXPECT_EQ(radios, QStringList({"Schnell", "Langsam", "Off"})) << "no choice of the group is lost";
  QStringList items;
  for (int i = 0; i < form.cbKind->count(); ++i) items << form.cbKind->itemText(i);
  EXPECT_EQ(items, QStringList({"Eins", "Zwei", "Three"}));
  EXPECT_EQ(form.cbKind->currentIndex(), 2) << "the choice stays";
  // Only the combo box's line is written back, now with all three items, the missing one in
  // English and each break escaped as "\r\n".
  EXPECT_TRUE(readFile(file).contains("cbKind.items=Eins\\r\\nZwei\\r\\nThree\n"))
      << readFile(file).constData();
  EXPECT_TRUE(readFile(file).contains("rgMode.items=Schnell\\nLangsam\n")) << "a radio group writes nothing";
}

TEST_F(StringLoader, UntranslatableComponentsAndProperties) {
  QLabel label("x");
  // Property names match without regard to case, and a second property for the same control
  // replaces the first entry rather than adding to it.
  TStringLoader::MakeUntranslatable(&label, "Hint");
  TStringLoader::MakeUntranslatable(&label, "caption");
  EXPECT_TRUE(TStringLoader::isUntranslatable(&label, "Caption"));
  EXPECT_FALSE(TStringLoader::isUntranslatable(&label, "Hint")) << "another property replaces the entry";
  TStringLoader::MakeUntranslatable(&label, "*");
  EXPECT_TRUE(TStringLoader::isUntranslatable(&label, "Hint"));
  EXPECT_TRUE(TStringLoader::isUntranslatable(&label, "Caption")) << "\"*\" keeps the entries before";
}

TEST_F(StringLoader, PassThroughAndFailuresLeaveTheBuiltInTexts) {
  // No file name: pass-through.
  TStringLoader::install(std::make_unique<TStringLoader>(QString()));
  // myIsLibrary being true marks pass-through: every control keeps its text and numbered texts
  // give their English.
  EXPECT_TRUE(TStringLoader::current()->myIsLibrary);
  TTestForm form;
  form.updateFormLanguage();
  EXPECT_EQ(form.btnGo->text(), "Go");
  EXPECT_EQ(numberedText(txtUntitled), "Untitled");

  // A file that does not exist: an empty translation.
  TStringLoader::install(std::make_unique<TStringLoader>(testenv::testFolder() + "none/xx.ini"));
  // A missing file is not pass-through but a translation with no entries, which likewise leaves
  // every control unchanged.
  EXPECT_FALSE(TStringLoader::current()->myIsLibrary);
  form.updateFormLanguage();
  EXPECT_EQ(form.btnGo->text(), "Go");

  // A file that cannot be read: pass-through.
  QDir().mkpath(testenv::testFolder() + "dir.ini");
  TStringLoader::install(std::make_unique<TStringLoader>(testenv::testFolder() + "dir.ini"));
  EXPECT_TRUE(TStringLoader::current()->myIsLibrary);

  // Writing back where no file can be: logged, then pass-through.
  writeFile(testenv::testFolder() + "plain", "");
  TStringLoader loader(testenv::testFolder() + "plain/xx.ini");
  loader.writeBack = true;
  EXPECT_EQ(loader.loadResourceStr(2030, "Untitled"), "Untitled");
  EXPECT_TRUE(loader.myIsLibrary);
}

TEST_F(StringLoader, WriteBackAddsTheTextsTheFileLacks) {
  const QString file = languageFile("[global]\n2030=Unbenannt\n");
  TStringLoader loader(file);
  // Number 2050 is missing from the file; the loader returns the given text either way and writes
  // only once writeBack is set.
  EXPECT_EQ(loader.loadResourceStr(2050, "Save?\r\nNow"), "Save?\r\nNow");
  EXPECT_EQ(readFile(file), "[global]\n2030=Unbenannt\n") << "off unless asked for";
  loader.writeBack = true;
  // A negative number is answered with the given text and never written.
  EXPECT_EQ(loader.loadResourceStr(-1, "never"), "never");
  EXPECT_EQ(loader.loadResourceStr(2050, "Save?\r\nNow"), "Save?\r\nNow");
  // The line is added to the existing [global] section with its CR LF escaped, so it stays one
  // line.
  EXPECT_EQ(readFile(file), "[global]\n2030=Unbenannt\n2050=Save?\\r\\nNow\n");
  // Lines are trimmed when read: a blank at either end is written so that it comes back.
  EXPECT_EQ(loader.loadResourceStr(2040, " (modified) "), " (modified) ");
  // A fresh loader given another default shows that the text now comes from the file, blanks
  // included.
  EXPECT_EQ(TStringLoader(file).loadResourceStr(2040, "other"), " (modified) ");
}

TEST_F(StringLoader, NumberedTextsAndFormatsFallBackToEnglish) {
  TStringLoader::install(std::make_unique<TStringLoader>(languageFile()));
  EXPECT_EQ(numberedText(txtUntitled), "Unbenannt");
  EXPECT_EQ(numberedText(txtModified), QString::fromUtf8(" (geändert)")) << "escapes decoded";
  EXPECT_EQ(numberedText(txtSaveCurrentSettings), "Save current settings?") << "not in the file";
  EXPECT_EQ(translatedText(-1, "English"), "English");
  // Entry 2011 in kGerman holds two "%s" for the one argument, so the English text is formatted
  // instead.
  EXPECT_EQ(numberedFormat(txtWelcome, {"Tolvane"}), "Welcome to Tolvane!")
      << "the translation lacks an argument";
  // Entry 2020 wants "%d" for a text argument; again the English text is used.
  EXPECT_EQ(numberedFormat(txtInvalidParameter, {"/X"}), "Invalid command line parameter /X")
      << "the translation takes another type";
  // When the English format fails too, the result is "FormatErr(", the number, "):" and the
  // unformatted text.
  EXPECT_EQ(translatedFormat(77, "Value %d", {"abc"}), "FormatErr(77):Value %d");
  resetLanguageForTesting();
  EXPECT_EQ(numberedText(txtUntitled), "Untitled");
  EXPECT_EQ(translatedFormat(78, "%s and %s", {"one"}), "FormatErr(78):%s and %s");
  // A number with no English text throws rather than returning an empty text.
  EXPECT_THROW(englishText(12345), std::exception);
}

// "%1:s" picks an argument by index, a width pads on the left or, with "-", on the right, a
// precision cuts a string and zero-pads a number, and "%x" writes upper-case hex; a missing
// argument, a wrong type, an unknown letter or a lone "%" at the end throw.
TEST(FormatText, SpecifiersAndTheirErrors) {
  const struct {
    const char* Format;
    QVariantList Args;
    const char* Expected;  // null: raises
  } cases[] = {
      {"%s of %s", {"one", "two"}, "one of two"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"[%5s|%-5s]", {"ab", "cd"}, "[   ab|cd   ]"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%d %u %.3d", {-5, 7u, 4}, "-5 7 004"},
      {"%x %.4x", {255, 10}, "FF 000A"},
      {"100%%", {}, "100%"},
      {"%s", {}, nullptr},
      {"%d", {"text"}, nullptr},
      {"%q", {1}, nullptr},
      {"50%", {}, nullptr},
  };
  for (const auto& c : cases) {
    if (c.Expected)
      EXPECT_EQ(formatText(c.Format, c.Args), c.Expected) << c.Format;
    else
      EXPECT_THROW(formatText(c.Format, c.Args), std::exception) << c.Format;
  }
}

}  // namespace

#include "stringloader_test.moc"
