// The ribbon's markup: the command table (name, id, the numbered texts of its label, description
// and tool tip, its image) and the layout the ribbon shows (the application menu, the quick access
// toolbar's default items, the tabs with their groups and buttons, the contextual tab groups).
//
// The markup is compiled into the program and registered under a resource name, as the ribbon
// resource of the window; TRibbon loads it by that name. Commands meet the window's actions by
// name only: the markup knows no action.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// One command of the markup. A text number of -1 means the command has no such text; the English
// text is then empty.
struct TRibbonCommand {
  const char* Name;
  int Id;
  int LabelId;
  const char* Label;
  int DescriptionId;
  const char* Description;
  int TooltipTitleId;
  const char* TooltipTitle;
  int TooltipDescriptionId;
  const char* TooltipDescription;
  // The base name of the command's image in the program's icon folder; null: none.
  const char* Image;
};

enum TRibbonButtonSize { rbsLarge, rbsSmall };

struct TRibbonItemDef {
  const char* Command;
  TRibbonButtonSize Size;
};

struct TRibbonGroupDef {
  const char* Command;
  std::vector<TRibbonItemDef> Items;
};

struct TRibbonTabDef {
  const char* Command;
  std::vector<TRibbonGroupDef> Groups;
};

// A contextual tab group: its tabs are shown only while the window's context is its id.
struct TRibbonContextDef {
  const char* Command;
  std::vector<TRibbonTabDef> Tabs;
};

struct TRibbonMarkup {
  std::vector<TRibbonCommand> Commands;
  // The application menu: its menu groups in order (the first one labelled by FileMenuGroup), and
  // the recent-items list beside them.
  const char* ApplicationMenu;
  const char* FileMenuGroup;
  std::vector<std::vector<const char*>> ApplicationMenuGroups;
  const char* RecentItems;
  const char* QuickAccessToolbar;
  std::vector<const char*> QuickAccessDefaults;
  std::vector<TRibbonTabDef> Tabs;
  std::vector<TRibbonContextDef> Contexts;

  // Names compare ignoring letter case, as the window's actions are found.
  const TRibbonCommand* command(const QString& name) const;
  // The command of that name; raises TException naming it when the markup has none.
  const TRibbonCommand& required(const char* name) const;
};

// The markup registered under a resource name ("Ribbon_TMainForm_RIBBON" for the main window),
// or null.
const TRibbonMarkup* findRibbonMarkup(const QString& resourceName);

// The main window's markup.
const TRibbonMarkup& mainFormRibbonMarkup();

// A numbered text of the ribbon: its translation in the current language, else the English text.
// "xx" in a text stands for the program's name.
QString ribbonText(int id, const char* english);
