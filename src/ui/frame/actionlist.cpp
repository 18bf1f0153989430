/*
 * Builds the window's actions from one fixed table and runs the update handlers that keep them
 * current. The constructor walks the table once. Entries the window has not made get a new action
 * with the table's caption, hint and shortcut. Entries that already exist get only the category
 * and image. Owner-made entries that are not there yet are left to eventFilter, which completes
 * them when they are added to the window. Handlers registered through setUpdateHandler all run
 * together in updateActions, which a 250 ms timer and each triggered registered action call.
 */
#include "ui/frame/actionlist.h"

#include <QAction>
#include <QActionEvent>
#include <QTimer>
#include <QWidget>

#include "ui/common/programicons.h"
#include "ui/common/uihelpers.h"

namespace {
// Watching's F9 belongs to whichever of Start and Stop is enabled: their update handlers set it.
const std::vector<TActionDef> kActions = {
    {"actNewFile", "File", "New file", "New settings file", nullptr, "document-new"},
    {"acnOpen1", "File", "&Open file", "Open a settings file", "Ctrl+O", "document-open"},
    {"acnSave1", "File", "&Save file", "Save a settings file", "Ctrl+S", "document-save"},
    {"acnSaveas1", "File", "Save as...", "Save current settings to a new file", nullptr, "document-save-as"},
    {"acnSendto1", "File", "Send to...", nullptr, nullptr, "mail-send"},
    {"acnExit1", "File", "E&xit", "Close this program", "Alt+F4", "application-exit"},
    {"cmdRecent", "File", "Recent files", nullptr, nullptr, "document-open-recent"},
    {"actOpen", "File", "Open", nullptr, nullptr, "document-open"},
    {"actSave", "File", "Save", nullptr, nullptr, "document-save"},
    {"acnEditCut1", "Edit", "Cu&t", "Cut", "Ctrl+X", "edit-cut"},
    {"acnEditCopy1", "Edit", "&Copy", "Copy", "Ctrl+C", "edit-copy"},
    {"acnEditPaste1", "Edit", "&Paste", "Paste", "Ctrl+V", "edit-paste"},
    {"acnEditSelectAll1", "Edit", "Select &All", nullptr, "Ctrl+A", "edit-select-all"},
    {"acnChangelanguage1", "Options", "&Change language...", nullptr, nullptr, "preferences-language"},
    {"Setapplicaitonloglevel1", "Options", "&Set application loglevel", nullptr, nullptr, "log-level"},
    {"acnHelp", "Help", "Help", nullptr, "F1", "help-contents"},
    {"acnContents1", "Help", "&Contents", nullptr, "F1", "help-contents"},
    {"acnIndex1", "Help", "&Index", nullptr, nullptr, "help-index"},
    {"acnShowTipoftheDay1", "Help", "Show Tip of the Day", nullptr, nullptr, "help-tip"},
    {"acnProductHomePage1", "Help", "Tolvane Home Page", nullptr, nullptr, "go-home"},
    {"acnCarvothontheWeb1", "Help", "Carvoth on the Web", nullptr, nullptr, "web-browser"},
    {"acnSubscribetoProductupdatelist1", "Help", "Subscribe to Tolvane update list", nullptr, nullptr,
     "mail-subscribe"},
    {"acnTechnicalsupport1", "Help", "Technical support", nullptr, nullptr, "help-support"},
    {"acnTellAFriend", "Help", "Tell a friend", nullptr, nullptr, "tell-friend"},
    {"acnCheckwebforupdates1", "Help", "Check web for Tolvane updates", nullptr, nullptr,
     "system-software-update"},
    {"acnAbout1", "Help", "&About...", nullptr, nullptr, "help-about"},
    {"acnWatchStart", "Watching", "Start", nullptr, nullptr, "media-start"},
    {"acnWatchStop", "Watching", "Stop", nullptr, nullptr, "media-stop"},
    {"acnClearLog", "Watching", "Clear log", nullptr, nullptr, "edit-clear-log"},
    {"actSrvInstall", "Service", "Install", "Install|Service install/uninstall", nullptr, "service-install",
     true},
    {"actSrvLoad", "Service", "Open", nullptr, nullptr, "service-open", true},
    {"actSrvSave", "Service", "Save", nullptr, nullptr, "service-save", true},
    {"actSrvStart", "Service", "Start", "Start|Start service", nullptr, "service-start", true},
    {"actSrvStop", "Service", "Stop", "Stop|Stop service", nullptr, "service-stop", true},
    {"actSrvRestart", "Service", "Restart", "Restart|Restart service", nullptr, "service-restart", true},
    {"actSrvUser", "Service", "User", "User|Service user config", nullptr, "service-user", true},
    {"actSrvStatus", "Service", "", "Service status", nullptr, "service-status", true},
    {"actSrvLogConnect", "Service", "", "Connect to service log", nullptr, "log-connect", true},
    {"actSrvLogDisconnect", "Service", "", "Disconnect from service log", nullptr, "log-disconnect", true},
    {"actSrvLogChange", "Service", "", nullptr, nullptr, "log-connect", true},
    {"actSystemLastAccess", "System control", "File last access",
     "The \"file last access\" update for NTFS filesystem. Must be enabled to monitor \"last access change\"",
     nullptr, "file-last-access", true},
};
}  // namespace

// FIdle is a child of the list, and the list is a child of the window, so the timer lives no
// longer than the window.
TActionList::TActionList(QWidget* window) : QObject(window), FWindow(window), FIdle(new QTimer(this)) {
  setObjectName(QStringLiteral("ActionManager1"));
  for (const TActionDef& def : kActions) {
    // action() searches every QAction below the window by name, ignoring case, so an action the
    // frame or main window already made is reused rather than duplicated.
    QAction* a = action(QString::fromLatin1(def.Name));
    // Service and system-control entries are only completed here if their maker has already added
    // them; otherwise eventFilter completes them later.
    if (def.MadeByOwner) {
      if (a) apply(a, def, false);
      continue;
    }
    // created decides in apply whether the table's caption, hint and shortcut are set; an action
    // made elsewhere keeps the ones its maker gave it.
    const bool created = !a;
    if (created) {
      // The action is parented to the window and added to it, so its shortcut works whenever the
      // window is active.
      a = new QAction(window);
      a->setObjectName(QLatin1String(def.Name));
      window->addAction(a);
    }
    apply(a, def, created);
  }
  // Without this filter, owner-made actions added after construction would never get their
  // category and image.
  window->installEventFilter(this);
  // At 250 ms, every handler runs about four times a second, even when nothing is triggered.
  FIdle->setInterval(250);
  connect(FIdle, &QTimer::timeout, this, &TActionList::updateActions);
  FIdle->start();
}

TActionList::~TActionList() = default;

// The same static vector the constructor walked, so callers see exactly the names and categories
// the list applied.
const std::vector<TActionDef>& TActionList::table() { return kActions; }

void TActionList::apply(QAction* a, const TActionDef& def, bool created) {
  // The category is kept as a dynamic property; category() reads it back by the same key.
  a->setProperty("category", QLatin1String(def.Category));
  // An image name the icon set lacks gives a null icon, and the action keeps whatever icon it
  // already had.
  if (const QIcon icon = programIcon(QLatin1String(def.Image)); !icon.isNull()) a->setIcon(icon);
  if (!created) return;  // the maker's caption, hint and shortcut stand
  a->setText(QString::fromUtf8(def.Caption));
  if (def.Hint) setHint(a, QString::fromUtf8(def.Hint));
  if (def.Shortcut) {
    // PortableText parses the table's fixed strings, such as "Ctrl+O", the same way on every
    // platform.
    a->setShortcut(QKeySequence(QLatin1String(def.Shortcut), QKeySequence::PortableText));
    // Contents shows F1 in the menus, but the key itself belongs to Help (both open the help at its
    // start): two actions with one key in one window would both be ambiguous and neither run.
    if (QLatin1String(def.Name) == QLatin1String("acnContents1")) a->setShortcutContext(Qt::WidgetShortcut);
  }
}

bool TActionList::eventFilter(QObject* watched, QEvent* e) {
  // An action of the Service page is complete once its maker has named it and added it.
  if (watched == FWindow && e->type() == QEvent::ActionAdded) {
    // The cast is sound because only ActionAdded events reach this point, and those are delivered
    // as QActionEvent.
    QAction* a = static_cast<QActionEvent*>(e)->action();
    // Every table entry is checked, so an action whose name matches an owner-made entry is
    // completed even if it was already completed in the constructor.
    for (const TActionDef& def : kActions)
      if (def.MadeByOwner && a->objectName().compare(QLatin1String(def.Name), Qt::CaseInsensitive) == 0)
        apply(a, def, false);
  }
  // The event is never consumed: the window still handles ActionAdded normally.
  return QObject::eventFilter(watched, e);
}

// findChildren searches recursively, so actions owned by child objects count too; when two names
// differ only in case, the first in child order wins.
QAction* TActionList::findAction(const QObject* window, QStringView name) {
  const QList<QAction*> all = window->findChildren<QAction*>();
  for (QAction* a : all)
    if (a->objectName().compare(name, Qt::CaseInsensitive) == 0) return a;
  return nullptr;
}

// The search always covers the window given to the constructor.
QAction* TActionList::action(QStringView name) const { return findAction(FWindow, name); }

// action must not be null, because it is both connected and dereferenced.
void TActionList::setUpdateHandler(QAction* action, TUpdateHandler handler) {
  // QPointer turns null when the action is deleted, so updateActions then skips its handler.
  FHandlers.emplace_back(action, std::move(handler));
  // An action that runs may change what the others show: they are updated at once afterwards.
  connect(action, &QAction::triggered, this,
          [this] { QTimer::singleShot(0, this, &TActionList::updateActions); });
  // The handler runs once now, so the action shows its state before the first timer tick.
  FHandlers.back().second(*action);
}

// Handlers run in registration order; registering one action twice runs it twice.
void TActionList::updateActions() {
  for (auto& [action, handler] : FHandlers)
    if (action) handler(*action);
}

// Returns an empty string for an action never given a category, because the invalid property
// converts to an empty text.
QString TActionList::category(const QAction* action) { return action->property("category").toString(); }
