// The help, tips, About and update commands of the desktop window, and their places in it: the
// "Need Help?" panel in a 190-pixel area at the right edge (a splitter to its left), the tip strip
// at the bottom above the status bar.
//
// The window's actions (the ribbon's and the classic menu's) get their behaviour by name through
// connectAction:
// acnHelp and acnContents1 (the manual at the window's help context), acnIndex1,
// acnProductHomePage1, acnCarvothontheWeb1, acnSubscribetoProductupdatelist1,
// acnTechnicalsupport1, acnTellAFriend, acnShowTipoftheDay1 (checked while the tips show),
// acnCheckwebforupdates1 and acnAbout1.
//
// Each time the program becomes active it also works out whether the update check is due (a
// date the user chose in the update dialog has come) and then opens the update dialog.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/common/mailsender.h"
#include "ui/help/updateform.h"

class QAction;
class QSplitter;
class QWidget;
class TAboutForm;
class THelpSystem;
class TNeedHelpPanel;
class TTipStrip;
class TUserState;
class TWindowContext;

class THelpCommands final : public QObject {
  Q_OBJECT
 public:
  // Builds the areas around the window's content area. state: the tips' switch and position;
  // mail and settingsAttachments: the support mail with the window's settings attached;
  // startedWithParameters: the update check is not offered by itself.
  THelpCommands(TWindowContext& window, TUserState& state, TMailSender& mail,
                std::function<QList<TAttachment>()> settingsAttachments, bool startedWithParameters);

  // The end of the window's start-up: the "Need Help?" panel.
  void buildHelpPanel();
  // The end of the window's start-up, once the command line has been handled: the tips when
  // ShowTips is set.
  void showTipsAtStart();
  // The window has started: from now on the update check may come up when it is due.
  void windowStarted() { FWindowStarted = true; }

  // The help command of a tag, as a command of the window (errors are shown). sender names the
  // entry in the error of an unknown tag.
  void Usermanual1Click(int tag, const QObject* sender = nullptr);
  // fromMenu: toggle ShowTips; else (start-up) set it. Shows or hides the strip accordingly.
  void ShowTipoftheDay1Click(bool fromMenu);
  void About1Click();
  void Checkwebforupdates1Click();
  // Gives an action the behaviour its name stands for; false for a name that is no help command.
  bool connectAction(QAction* action);

  // The help context of the page the window shows (0 without).
  int currentHelpContext() const;

  THelpSystem* helpSystem() const { return FHelp; }
  TTipStrip* tipStrip() const { return FTipStrip; }
  TNeedHelpPanel* needHelpPanel() const { return FNeedHelp; }
  QWidget* helpPanelLocation() const { return FHelpPanelLocation; }
  TUpdateForm* updateForm() const { return FUpdateForm; }

 signals:
  void tipsShownChanged(bool shown);

 private:
  void createLayout();
  void closeHelpPanel();
  void applicationActivated();
  void setTipsChecked(bool shown);

  TWindowContext& FWindow;
  TUserState& FState;
  bool FStartedWithParameters;
  bool FWindowStarted = false;
  THelpSystem* FHelp;
  QSplitter* FSplitter = nullptr;
  QWidget* FHelpPanelLocation = nullptr;
  QWidget* pnlBottom = nullptr;
  TNeedHelpPanel* FNeedHelp = nullptr;
  TTipStrip* FTipStrip = nullptr;
  QPointer<TUpdateForm> FUpdateForm;
  QList<QPointer<QAction>> FTipActions;
};
