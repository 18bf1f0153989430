/*
 * Wires the window's help, tips, About and update actions to their commands and builds the areas
 * around the window's content. The content is rebuilt as a horizontal splitter, holding the pages
 * and a fixed-width help-panel area, above a bottom panel where the tip strip is added on demand.
 * Actions are matched by object name against kActionTags and three special names, and commands run
 * through FWindow.runCommand. Help tags go to THelpSystem, which asks currentHelpContext for the
 * page. The tips switch lives in TDefaultFormData::ShowTips and is mirrored in every tip action's
 * check mark and in tipsShownChanged.
 */
#include "ui/help/helpcommands.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "base/appidentity.h"
#include "logging/logger.h"
#include "settings/fileregistry.h"
#include "ui/frame/defaultformdata.h"
#include "ui/frame/userstate.h"
#include "ui/frame/windowcontext.h"
#include "ui/help/aboutform.h"
#include "ui/help/helpsystem.h"
#include "ui/help/needhelppanel.h"
#include "ui/help/tipstrip.h"
#include "ui/help/updatecheckdata.h"
#include "ui/help/updateform.h"

namespace {
// Width of the help-panel area. buildHelpPanel adds it to the window's minimum width and
// closeHelpPanel subtracts it, so both must keep using this same value.
constexpr int kHelpPanelWidth = 190;

// The help contexts of the window's pages, by the page's name.
struct TPageContext {
  const char* page;
  int context;
};
// Matched exactly against the current page's object name by currentHelpContext; a page not listed
// gives hcNone, which makes the contents command open the manual's start page.
constexpr TPageContext kPageContexts[] = {
    {"sheetReplacements", hcFoldersToWatch},
    {"actionSheet", hcAction},
    {"TabSheet1", hcNotes},
    {"LogSheet", hcLiveLog},
};

// The help commands by action name.
struct TActionTag {
  const char* action;
  int tag;
};
// Several names may share one tag, as acnHelp and acnContents1 both open the contents; the first
// matching entry wins.
constexpr TActionTag kActionTags[] = {
    {"acnHelp", htContents},
    {"acnContents1", htContents},
    {"acnIndex1", htIndex},
    {"acnProductHomePage1", htHomePage},
    {"acnCarvothontheWeb1", htMakerPage},
    {"acnSubscribetoProductupdatelist1", htUpdateList},
    {"acnTechnicalsupport1", htSupportPage},
    {"acnTellAFriend", htTellAFriend},
};
}  // namespace

THelpCommands::THelpCommands(TWindowContext& window, TUserState& state, TMailSender& mail,
                             std::function<QList<TAttachment>()> settingsAttachments,
                             bool startedWithParameters)
    : QObject(window.dialogParent()),
      FWindow(window),
      FState(state),
      FStartedWithParameters(startedWithParameters),
      FHelp(new THelpSystem(&mail, std::move(settingsAttachments), this)) {
  // The context is asked for at each contents command, so it follows whichever page is showing at
  // that moment.
  FHelp->setContextSource([this] { return currentHelpContext(); });
  createLayout();
  // Only the change to the active state counts; applicationActivated then decides whether the
  // update check is due.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) applicationActivated();
  });
}

void THelpCommands::createLayout() {
  // [ the window's pages | splitter | helpPanelLocation ] above the bottom panel with the tips.
  QWidget* pages = FWindow.takeContentArea();
  QWidget* form = FWindow.dialogParent();
  auto* central = new QWidget(form);
  central->setObjectName(QStringLiteral("pnlCentral"));
  FSplitter = new QSplitter(Qt::Horizontal, central);
  FSplitter->setObjectName(QStringLiteral("splHelpPanel"));
  FSplitter->setHandleWidth(2);
  // Neither the pages nor the panel area can be dragged down to zero width.
  FSplitter->setChildrenCollapsible(false);
  FSplitter->addWidget(pages);
  // Created without a parent; adding it to the splitter gives it one.
  FHelpPanelLocation = new QWidget;
  FHelpPanelLocation->setObjectName(QStringLiteral("helpPanelLocation"));
  FHelpPanelLocation->setFixedWidth(kHelpPanelWidth);
  auto* location = new QVBoxLayout(FHelpPanelLocation);
  location->setContentsMargins(0, 0, 0, 0);
  FSplitter->addWidget(FHelpPanelLocation);
  // On a resize, all extra width goes to the pages, and the panel area keeps its fixed width.
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  pnlBottom = new QWidget(central);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  auto* bottom = new QVBoxLayout(pnlBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FSplitter, 1);
  layout->addWidget(pnlBottom);
  FWindow.setContentArea(central);
  // Room for the pages beside the panel.
  form->resize(std::max(form->width(), 1010), form->height());
}

// Names compare case-insensitively, so "ACNHELP" also matches. A name with no match returns false
// and leaves the action unconnected, for the caller to handle.
bool THelpCommands::connectAction(QAction* a) {
  const QString name = a->objectName();
  for (const TActionTag& t : kActionTags) {
    if (name.compare(QLatin1String(t.action), Qt::CaseInsensitive) != 0) continue;
    const int tag = t.tag;
    // The tag is captured by value. Usermanual1Click wraps the call in runCommand itself, so it is
    // not wrapped here.
    connect(a, &QAction::triggered, this, [this, a, tag] { Usermanual1Click(tag, a); });
    return true;
  }
  if (name.compare(QLatin1String("acnShowTipoftheDay1"), Qt::CaseInsensitive) == 0) {
    a->setCheckable(true);
    const TDefaultFormData* data = FState.data();
    // Without form data the action starts unchecked.
    a->setChecked(data && data->ShowTips());
    // Held as QPointer so that actions deleted later are skipped in setTipsChecked.
    FTipActions << a;
    // Toggled by the command itself, not by Qt's own check.
    connect(a, &QAction::triggered, this,
            [this] { FWindow.runCommand("ShowTipoftheDay1Click", [this] { ShowTipoftheDay1Click(true); }); });
    return true;
  }
  if (name.compare(QLatin1String("acnCheckwebforupdates1"), Qt::CaseInsensitive) == 0) {
    connect(a, &QAction::triggered, this, [this] {
      FWindow.runCommand("Checkwebforupdates1Click", [this] { Checkwebforupdates1Click(); });
    });
    return true;
  }
  if (name.compare(QLatin1String("acnAbout1"), Qt::CaseInsensitive) == 0) {
    connect(a, &QAction::triggered, this,
            [this] { FWindow.runCommand("About1Click", [this] { About1Click(); }); });
    return true;
  }
  return false;
}

// Unlike action names, page names are matched case-sensitively.
int THelpCommands::currentHelpContext() const {
  const QWidget* page = FWindow.currentPage();
  if (!page) return hcNone;
  for (const TPageContext& p : kPageContexts)
    if (page->objectName() == QLatin1String(p.page)) return p.context;
  return hcNone;
}

void THelpCommands::Usermanual1Click(int tag, const QObject* sender) {
  // A null sender, as from the About box, leaves both name and kind empty in the message for an
  // unknown tag.
  const QString name = sender ? sender->objectName() : QString();
  const QString kind = sender ? QString::fromLatin1(sender->metaObject()->className()) : QString();
  FWindow.runCommand("Usermanual1Click", [&] { FHelp->Usermanual1Click(tag, name, kind); });
}

// ---- "Need Help?" -------------------------------------------------------------------------------

void THelpCommands::buildHelpPanel() {
  // A second call does nothing, so the minimum width is raised only once.
  if (FNeedHelp) return;
  FNeedHelp = new TNeedHelpPanel(FHelpPanelLocation);
  FHelpPanelLocation->layout()->addWidget(FNeedHelp);
  FNeedHelp->show();
  // The window's smallest width keeps the pages and the ribbon whole beside the panel.
  QWidget* form = FWindow.dialogParent();
  // With the handle width of 2 set in createLayout, a minimum width of 800 becomes 800 + 190 + 2 =
  // 992.
  form->setMinimumWidth(form->minimumWidth() + kHelpPanelWidth + FSplitter->handleWidth());
  connect(FNeedHelp, &TNeedHelpPanel::supportMailClicked, this,
          [this] { Usermanual1Click(htSupportMail, FNeedHelp); });
  connect(FNeedHelp, &TNeedHelpPanel::helpFileClicked, this,
          [this] { Usermanual1Click(htContents, FNeedHelp); });
  connect(FNeedHelp, &TNeedHelpPanel::onlineSupportClicked, this,
          [this] { Usermanual1Click(htSupportPage, FNeedHelp); });
  connect(FNeedHelp, &TNeedHelpPanel::closeClicked, this, &THelpCommands::closeHelpPanel);
}

void THelpCommands::closeHelpPanel() {
  // The area goes with the panel: the pages take its width.
  if (FHelpPanelLocation->isHidden()) return;
  // The hidden check above keeps a repeated close from lowering the minimum width twice.
  FNeedHelp->hide();
  FHelpPanelLocation->hide();
  QWidget* form = FWindow.dialogParent();
  // Takes back exactly what buildHelpPanel added, for example 992 back to 800.
  form->setMinimumWidth(form->minimumWidth() - kHelpPanelWidth - FSplitter->handleWidth());
}

// ---- tips ---------------------------------------------------------------------------------------

void THelpCommands::showTipsAtStart() {
  const TDefaultFormData* data = FState.data();
  // Passing false sets ShowTips instead of toggling it, and it is already set here.
  if (data && data->ShowTips()) ShowTipoftheDay1Click(false);
}

// From the menu ShowTips is flipped; at start-up it is set to true. Without form data, show stays
// true, so the strip appears on every call and never toggles off. The strip is created once, in
// the bottom panel, and then reused.
void THelpCommands::ShowTipoftheDay1Click(bool fromMenu) {
  TDefaultFormData* data = FState.data();
  bool show = true;
  if (data) {
    data->setShowTips(fromMenu ? !data->ShowTips() : true);
    show = data->ShowTips();
  }
  setTipsChecked(show);
  if (!show) {
    if (FTipStrip) FTipStrip->closeTips();
    return;
  }
  if (!FTipStrip) {
    FTipStrip = new TTipStrip(data, TTipStrip::defaultTipsFile(), pnlBottom);
    pnlBottom->layout()->addWidget(FTipStrip);
    // When the strip closes itself, the tip actions are unchecked to match.
    connect(FTipStrip, &TTipStrip::closed, this, [this] { setTipsChecked(false); });
  }
  // A strip that is already visible is not turned on again.
  if (FTipStrip->isVisible()) return;
  FTipStrip->turnOn();
}

void THelpCommands::setTipsChecked(bool shown) {
  // Actions whose QPointer has gone null are skipped.
  for (const QPointer<QAction>& a : FTipActions)
    if (a) a->setChecked(shown);
  emit tipsShownChanged(shown);
}

// ---- About, update check ------------------------------------------------------------------------

void THelpCommands::About1Click() {
  // Runs modally. Help tags from the box pass no sender, and licence links open through the same
  // opening rule as every other target.
  TAboutForm about([this](int tag) { Usermanual1Click(tag, nullptr); },
                   [this](const QString& address) { FHelp->openTarget(address); }, FWindow.dialogParent());
  about.exec();
}

void THelpCommands::Checkwebforupdates1Click() {
  // Only one update form exists at a time. The QPointer goes null once the form is destroyed, and
  // the next click then makes a new one.
  if (FUpdateForm) {
    FUpdateForm->raise();
    FUpdateForm->activateWindow();
    return;
  }
  FUpdateForm =
      new TUpdateForm([this](const QString& address) { FHelp->openTarget(address); }, FWindow.dialogParent());
  FUpdateForm->show();
}

void THelpCommands::applicationActivated() {
  // Nothing happens during start-up (before windowStarted) or while an update form exists.
  if (FUpdateForm || !FWindowStarted) return;
  try {
    // checkDue is judged against today's date and the started-with-parameters flag. The store is
    // saved only when the check is due, before the dialog opens.
    auto* data = ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TUpdateCheckData>();
    if (!data->checkDue(QDate::currentDate(), FStartedWithParameters)) return;
    SaveApplicationStore(cvaCurrent, frftUser);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Working out whether the update check is due"), &e);
    return;
  }
  FWindow.runCommand("Checkwebforupdates1Click", [this] { Checkwebforupdates1Click(); });
}
