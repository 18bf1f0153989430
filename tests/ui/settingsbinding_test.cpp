// The table that binds the pages' controls to the settings: every setting the window edits is
// bound once, and a row that names no setting or a control of another kind is refused.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "base/exception.h"
#include "settings/proptable.h"
#include "settings/settings.h"
#include "ui/pages/actionpage.h"
#include "ui/pages/folderspage.h"
#include "ui/pages/livelogpage.h"
#include "ui/pages/notespage.h"
#include "ui/pages/optionspage.h"
#include "ui/pages/settingsbinding.h"
#include "uitest.h"

namespace {
class SettingsBinding : public uitest::TFormTest {};

TEST_F(SettingsBinding, ThePagesBindEverySettingTheWindowEditsOnce) {
  open();
  QStringList bound;
  for (const TSettingsPage* page : std::initializer_list<const TSettingsPage*>{
           form->foldersPage(), form->actionPage(), form->optionsPage(), form->notesPage(),
           form->liveLogPage()})
    bound += page->binding().properties();
  QStringList unbound;
  for (const TPropInfo& row : TSettings::propertyTable())
    if (!bound.contains(row.Name)) unbound << row.Name;
  // The document's version, the diagnostic log's level and the file type have no control.
  unbound.sort();
  EXPECT_EQ(unbound, (QStringList{"FileType", "LogLevel", "Version"}));
  EXPECT_EQ(bound.size(), 24);
  EXPECT_EQ(bound.removeDuplicates(), 0);
}

TEST(SettingsBindingRows, ARowNamingNoSettingOrAControlOfAnotherKindIsRefused) {
  QCheckBox box;
  QSpinBox spin;
  QPlainTextEdit memo;
  QPushButton push;  // not checkable
  QButtonGroup group;
  struct Case {
    const char* what;
    TSettingsBinding::TRow row;
  };
  for (const Case& c :
       {Case{"no such setting", {"NoSuchSetting", &box}}, Case{"a text into a check box", {"Folder", &box}},
        Case{"a Boolean into a spin box", {"SubFolders", &spin}},
        Case{"a number into a memo", {"PollEverySeconds", &memo}},
        Case{"a Boolean into a push button", {"Polling", &push}}, Case{"no control", {"Notes", nullptr}}})
    EXPECT_THROW(TSettingsBinding({c.row}), TException) << c.what;
  EXPECT_NO_THROW(TSettingsBinding(
      {{"Folder", &memo}, {"SubFolders", &box}, {"PollEverySeconds", &spin}, {"HowToRun", &group}}));
}

TEST(SettingsBindingRows, AButtonGroupChecksTheButtonOfTheValueAndNoneForAnother) {
  QWidget parent;
  QButtonGroup group;
  for (int i = 0; i < 3; ++i) group.addButton(new QCheckBox(&parent), i);
  const TSettingsBinding binding({{"HowToRun", &group}});
  TSettings s;
  s.setHowToRun(2);
  binding.load(s);
  EXPECT_TRUE(group.button(2)->isChecked());
  s.setHowToRun(7);
  binding.load(s);
  EXPECT_EQ(group.checkedId(), -1);
  TSettings saved;
  binding.save(saved);
  EXPECT_EQ(saved.HowToRun(), -1);
}
}  // namespace
