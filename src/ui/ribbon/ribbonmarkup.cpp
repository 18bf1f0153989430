/*
 * Holds the main window's ribbon markup, built on first use as a single static table that every
 * caller shares. Group, button and toolbar widgets look commands up in this table by name, through
 * command() or required(). They keep references into its Commands vector, and those references
 * stay valid because the table is never modified. ribbonText turns a command's numbered text into
 * what is shown: it tries a translation first, then substitutes the program's name.
 */
#include "ui/ribbon/ribbonmarkup.h"

#include <QRegularExpression>

#include "base/appidentity.h"
#include "base/exception.h"
#include "ui/translation/translationtexts.h"

namespace {
// acnOpen1 uses this sentence both as its description and as its tool-tip description, each under
// its own text number, so each translation can differ.
constexpr const char* kOpenSentence = "Open a Tolvane settings file to edit it or to watch its folders.";
constexpr const char* kSaveSentence = "Save the current settings to their settings file.";

// Each command entry lists, in order: name, id, label number and English label, description number
// and text, tool-tip title number and text, tool-tip description number and text, and the image.
// For example, acnExit1 has label 60140 "Exit", description 60141, tool-tip title 60142 "Alt+F4",
// no tool-tip description, and the image "application-exit".
TRibbonMarkup buildMainFormMarkup() {
  TRibbonMarkup m;
  // A command whose text number is -1 but whose English text is set shows that text untranslated,
  // as acnShowclipboardcontents1 does. A null text, as in acnSubscribetoProductupdatelist1,
  // becomes an empty string.
  m.Commands = {
      {"tabHome", 10, 60001, "Home", 60002, "Home", -1, nullptr, -1, nullptr, nullptr},
      {"cmdRecent", 11, 60139, "Recent files", -1, nullptr, -1, nullptr, -1, nullptr, "document-open-recent"},
      {"acnExit1", 12, 60140, "Exit", 60141, "Close the application", 60142, "Alt+F4", -1, nullptr,
       "application-exit"},
      {"menuFile", 13, 60143, "File", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"grpHomeEdit", 14, 60031, "Edit", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnEditCut1", 15, 60032, "Cut", -1, nullptr, 60033, "Cut Ctrl+X", -1, nullptr, "edit-cut"},
      {"acnEditCopy1", 16, 60037, "Copy", -1, nullptr, 60038, "Copy Ctrl+C", -1, nullptr, "edit-copy"},
      {"acnEditPaste1", 17, 60046, "Paste", -1, nullptr, 60047, "Paste Ctrl+V", -1, nullptr, "edit-paste"},
      {"acnEditSelectAll1", 18, 60053, "Select all", -1, nullptr, 60054, "Select all Ctrl+A", -1, nullptr,
       "edit-select-all"},
      {"grpSettings", 19, 60061, "Settings", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnChangelanguage1", 20, 60062, "&Change language...", -1, nullptr, -1, nullptr, -1, nullptr,
       "preferences-language"},
      {"grpHelp", 22, 60072, "Help", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"grpOnTheWeb", 23, 60088, "On the web", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"grpAbout", 25, 60126, "About", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnContents1", 26, 60073, "&Contents", -1, nullptr, 60074, "Help information", -1, nullptr,
       "help-contents"},
      {"acnIndex1", 27, 60079, "&Index", -1, nullptr, 60080, "Help index", -1, nullptr, "help-index"},
      {"acnShowTipoftheDay1", 28, 60083, "Show Tip of the Day", -1, nullptr, -1, nullptr, -1, nullptr,
       "help-tip"},
      {"acnAbout1", 29, 60127, "&About", -1, nullptr, 60128, "About", -1, nullptr, "help-about"},
      {"acnCheckwebforupdates1", 30, 60133, "Check for updates", -1, nullptr, 60134,
       "Check web for xx updates", -1, nullptr, "system-software-update"},
      {"acnSubscribetoProductupdatelist1", 35, -1, nullptr, -1, nullptr, -1, nullptr, -1, nullptr,
       "mail-subscribe"},
      {"acnProductHomePage1", 34, 60098, "xx Home Page", -1, nullptr, -1, nullptr, -1, nullptr, "go-home"},
      {"acnTechnicalsupport1", 36, 60111, "Technical support", -1, nullptr, -1, nullptr, -1, nullptr,
       "help-support"},
      {"acnTellAFriend", 37, 60116, "Tell a Friend", -1, nullptr, -1, nullptr, -1, nullptr, "tell-friend"},
      {"acnShowclipboardcontents1", 38, -1, "Show clipboard contents", -1, nullptr, -1, nullptr, -1, nullptr,
       nullptr},
      {"grpHelpers", 40, -1, "Helpers", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnHelp", 41, 60144, "Help", 60145, "Help", -1, nullptr, -1, nullptr, "help-contents"},
      {"grpWatching", 42, 60148, "Watching", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnWatchStart", 43, 60149, "Start", -1, nullptr, -1, nullptr, -1, nullptr, "media-start"},
      {"acnWatchStop", 44, 60152, "Stop", -1, nullptr, -1, nullptr, -1, nullptr, "media-stop"},
      {"acnClearLog", 45, 60155, "Clear log", -1, nullptr, -1, nullptr, -1, nullptr, "edit-clear-log"},
      {"acnQAT", 46, 60158, "Quick Access Toolbar", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"grpService", 47, 60159, "Service", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnCarvothontheWeb1", 48, 60102, "Carvoth on the Web", -1, nullptr, -1, nullptr, -1, nullptr,
       "web-browser"},
      {"CmdApplicationMenu", 49, -1, nullptr, -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"actSrvStart", 50, 60160, "Start", -1, nullptr, -1, nullptr, -1, nullptr, "service-start"},
      {"actSrvStop", 51, 60163, "Stop", -1, nullptr, -1, nullptr, -1, nullptr, "service-stop"},
      {"actSrvLoad", 52, 60166, "Open", -1, nullptr, -1, nullptr, -1, nullptr, "service-open"},
      {"actSrvSave", 53, 60169, "Save", -1, nullptr, -1, nullptr, -1, nullptr, "service-save"},
      {"tabServiceSettings", 54, 60172, "Service settings", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"tabServiceControl", 55, 60173, "Control", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"tabService", 56, -1, "Service", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"actSrvRestart", 57, 60175, "Restart", -1, nullptr, -1, nullptr, -1, nullptr, "service-restart"},
      {"actSrvInstall", 58, 60178, "Install", -1, nullptr, -1, nullptr, -1, nullptr, "service-install"},
      {"actSrvStartGroup", 60, -1, "Start", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"actOpen", 61, -1, "Open", -1, nullptr, -1, nullptr, -1, nullptr, "document-open"},
      {"actSave", 62, -1, "Save", -1, nullptr, -1, nullptr, -1, nullptr, "document-save"},
      {"tabCtxService", 63, 60190, "Service", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"ctxService", 64, 60191, "Service", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"tabCtxServiceControl", 65, 60192, "Control", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"actSrvLogConnect", 66, -1, "Connect to log", -1, nullptr, -1, nullptr, -1, nullptr, "log-connect"},
      {"actSrvLogDisconnect", 67, -1, "Disconnect from log", -1, nullptr, -1, nullptr, -1, nullptr,
       "log-disconnect"},
      {"tabCtxServiceLog", 68, 60199, "Logging", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"actSrvLogChange", 69, 60200, "Active", -1, nullptr, -1, nullptr, -1, nullptr, "log-connect"},
      {"actSrvUser", 70, 60202, "User", -1, nullptr, -1, nullptr, -1, nullptr, "service-user"},
      {"tabSystemControlSet", 71, 60205, "System control set", -1, nullptr, -1, nullptr, -1, nullptr,
       nullptr},
      {"actSystemLastAccess", 72, 60206, "File last access", -1, nullptr, -1, nullptr, -1, nullptr,
       "file-last-access"},
      {"grpHomeFile", 100, -1, "File", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"tabOptions", 200, -1, "Options", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      // Shown only while its action is visible (the "debug" switch).
      {"Setapplicaitonloglevel1", 201, -1, "Set application loglevel", -1, nullptr, -1, nullptr, -1, nullptr,
       "log-level"},
      {"tabHelp", 300, 60071, "Help", -1, nullptr, -1, nullptr, -1, nullptr, nullptr},
      {"acnOpen1", 1001, 60004, "&Open file", 60005, kOpenSentence, 60006, "Open (Ctrl+O)", 60007,
       kOpenSentence, "document-open"},
      {"acnSave1", 1002, 60010, "&Save file", -1, nullptr, 60011, "Save", 60012, kSaveSentence,
       "document-save"},
      {"acnSaveas1", 1003, 60015, "Save as...", -1, nullptr, -1, nullptr, -1, nullptr, "document-save-as"},
      {"acnSendto1", 1004, 60023, "Send to...", -1, nullptr, -1, nullptr, -1, nullptr, "mail-send"},
  };
  // None of these names is checked here. Each is resolved with required() when the widget that
  // uses it is built, and a misspelt name raises TException at that point.
  m.ApplicationMenu = "CmdApplicationMenu";
  m.FileMenuGroup = "menuFile";
  m.ApplicationMenuGroups = {{"acnOpen1", "acnSave1", "acnSaveas1"}, {"acnSendto1"}, {"acnExit1"}};
  m.RecentItems = "cmdRecent";
  m.QuickAccessToolbar = "acnQAT";
  // The quick access toolbar starts with these four buttons, and its customize menu always offers
  // them first, in this order.
  m.QuickAccessDefaults = {"acnOpen1", "acnSave1", "acnWatchStart", "acnWatchStop"};
  // Tabs, groups and items refer to commands by name only, and the prefix of a name is not
  // checked, so a tab-named command such as tabSystemControlSet can serve as a group. grpHelp
  // appears on two tabs, and each occurrence builds its own buttons.
  m.Tabs = {
      {"tabHome",
       {{"grpHomeEdit",
         {{"acnEditPaste1", rbsLarge},
          {"acnEditCut1", rbsSmall},
          {"acnEditCopy1", rbsSmall},
          {"acnEditSelectAll1", rbsSmall}}},
        {"grpWatching", {{"acnWatchStart", rbsLarge}, {"acnWatchStop", rbsLarge}, {"acnClearLog", rbsLarge}}},
        {"tabSystemControlSet", {{"actSystemLastAccess", rbsLarge}}},
        {"grpSettings", {{"acnChangelanguage1", rbsLarge}, {"Setapplicaitonloglevel1", rbsSmall}}},
        {"grpHelp", {{"acnHelp", rbsLarge}}}}},
      {"grpService",
       {{"tabServiceSettings", {{"actSrvLoad", rbsLarge}, {"actSrvSave", rbsLarge}}},
        {"tabServiceControl",
         {{"actSrvStart", rbsLarge},
          {"actSrvStop", rbsLarge},
          {"actSrvRestart", rbsLarge},
          {"actSrvInstall", rbsLarge},
          {"actSrvUser", rbsLarge}}}}},
      {"tabHelp",
       {{"grpHelp", {{"acnContents1", rbsLarge}, {"acnIndex1", rbsSmall}, {"acnShowTipoftheDay1", rbsSmall}}},
        {"grpOnTheWeb",
         {{"acnCarvothontheWeb1", rbsSmall},
          {"acnProductHomePage1", rbsSmall},
          {"acnTechnicalsupport1", rbsSmall},
          {"acnTellAFriend", rbsSmall}}},
        {"grpAbout", {{"acnAbout1", rbsLarge}, {"acnCheckwebforupdates1", rbsLarge}}}}},
  };
  // Each contextual group holds tabs in the same shape as Tabs. actSrvStart, actSrvStop and
  // actSrvInstall appear both here and on the grpService tab, and each placement gets a separate
  // button.
  m.Contexts = {
      {"ctxService",
       {{"tabCtxService",
         {{"tabCtxServiceControl",
           {{"actSrvStart", rbsLarge}, {"actSrvStop", rbsLarge}, {"actSrvInstall", rbsLarge}}},
          {"tabCtxServiceLog", {{"actSrvLogChange", rbsLarge}}}}}}},
  };
  return m;
}
}  // namespace

// A linear search over the table that returns the first command whose name matches ignoring case.
// It returns null for an unknown name, so callers such as TQuickAccessToolbar::setCommands can
// drop names that no longer exist.
const TRibbonCommand* TRibbonMarkup::command(const QString& name) const {
  for (const TRibbonCommand& c : Commands)
    if (name.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

// This is the lookup for names the markup itself contains. Layout code calls it, so a layout name
// without a matching command fails loudly instead of yielding a null.
const TRibbonCommand& TRibbonMarkup::required(const char* name) const {
  const TRibbonCommand* c = command(QLatin1String(name));
  if (!c)
    throw TException(QStringLiteral("the layout names the unknown command \"%1\"").arg(QLatin1String(name)));
  return *c;
}

const TRibbonMarkup& mainFormRibbonMarkup() {
  // The function-local static is built once, on the first call, with initialization that is
  // thread-safe under the language rules. It lives until the program exits, so the returned
  // reference and the pointers into Commands never dangle.
  static const TRibbonMarkup markup = buildMainFormMarkup();
  return markup;
}

const TRibbonMarkup* findRibbonMarkup(const QString& resourceName) {
  // The comparison is exact and case-sensitive, unlike command names. Any other resource name
  // yields null.
  if (resourceName == QLatin1String("Ribbon_TMainForm_RIBBON")) return &mainFormRibbonMarkup();
  return nullptr;
}

// A null English text starts as an empty string. An id of -1 skips translation and keeps the
// English text.
QString ribbonText(int id, const char* english) {
  QString text = english ? QString::fromUtf8(english) : QString();
  if (id >= 0) text = translatedText(id, text);
  // The pattern is compiled once. The \b anchors make only a standalone xx match, so "xx Home
  // Page" becomes the program's name followed by " Home Page", while a word merely containing xx
  // is left alone.
  static const QRegularExpression productName(QStringLiteral("\\bxx\\b"));
  text.replace(productName, programDisplayName());
  return text;
}
