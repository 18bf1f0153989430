// The help commands of the desktop, chosen by a tag: the manual, "Products.Txt", the product's
// web pages, the support e-mail with the settings attached and "Tell a friend".
//
// The manual is a set of HTML pages in the installation's "help" folder, one page per help
// context (the pages of the window have theirs), every page with the table of contents beside
// it. The contents command opens the page of the help context the window shows (the start page
// when it has none); the index command opens the A-Z index.
//
// Every target goes through one opening rule (TTargetOpener): the desktop's opener (xdg-open: the
// default browser or document viewer); when that fails, the user's web browser started directly
// (sensible-browser, which also shows text files); when that fails too, the target is put on the
// clipboard and an error says so. Each program is watched until it has shown the target or
// failed, so a browser that refuses to run counts as a failure; the verdict comes later from the
// event loop, and the error is shown then.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "ui/common/mailsender.h"
#include "ui/help/targetopener.h"

// The tags of the help commands.
enum THelpTag : int {
  htContents = 0,
  htProducts = 4,
  htHomePage = 6,
  htMakerPage = 7,
  htSupportPage = 8,
  htIndex = 9,
  htUpdateList = 10,
  htSupportMail = 11,
  htMoreLanguages = 13,
  htTellAFriend = 14,
};

// The help contexts that have a page of their own.
enum THelpContext : int {
  hcNone = 0,
  hcFoldersToWatch = 210,
  hcAction = 240,
  hcNotes = 250,
  hcLiveLog = 260,
  hcLanguageFile = 530,
};

// The maker's addresses.
namespace weblinks {
QString productHomePage();
QString makerHomePage();
QString supportPage();
QString updateListPage();
QString moreLanguagesPage();
// The page an update offer opens when the version list names none (or one that may not be opened).
QString defaultUpdatePage();
// The version list of the update check, unless TOLVANE_UPDATE_URL names another.
QString versionListAddress();
QString supportMailAddress();
// "Tell a friend": a new mail to a placeholder recipient that the user replaces.
QString tellAFriendLink();
}  // namespace weblinks

class THelpSystem final : public QObject {
  Q_OBJECT
 public:
  using TOpener = std::function<bool(const QUrl&)>;
  using TAttachmentSource = std::function<QList<TAttachment>()>;

  // mail composes the support e-mail with the files attachments() gives (the window's settings).
  THelpSystem(TMailSender* mail, TAttachmentSource attachments, QObject* parent = nullptr);

  // The help command of a tag. senderName and senderKind name the entry in the error of an
  // unknown tag ("for tag 3 of acnFoo: QAction").
  void Usermanual1Click(int tag, const QString& senderName = QString(),
                        const QString& senderKind = QString());
  // Opens the page of a help context (the start page for hcNone or a context without a page).
  void showHelpContext(int context);

  // The installation's help folder, and the help file: the manual's start page.
  static QString helpFolder();
  static QString helpFile();
  // The page of a help context, relative to the help folder; empty when the context has none.
  static QString helpPage(int context);
  // Every help context that has a page.
  static QList<int> helpContexts();
  static QString indexPage() { return QStringLiteral("help-index.html"); }

  // Opens a document (a local path) or an address by the opening rule and returns at once; a
  // target that is no address raises at once (it is then on the clipboard), every other failure
  // is shown once all the programs have failed.
  void openTarget(const QString& target);

  // Where the contents command learns the window's help context (hcNone without).
  void setContextSource(std::function<int()> source) { FContextSource = std::move(source); }
  // Tests: an opener asked first, in place of the programs (true: it opened the target).
  void setOpener(TOpener opener) { FOpener = std::move(opener); }
  TTargetOpener& programs() { return *FPrograms; }
  // True while a help command runs.
  bool isActive() const { return FUserManualClick; }

 signals:
  // Every program failed: the target is on the clipboard and the error has been raised.
  void openFailed(const QString& target);

 private:
  void sendSupportMail();
  void failed(const QString& target);
  TMailSender* FMail;
  TAttachmentSource FAttachments;
  TOpener FOpener;
  TTargetOpener* FPrograms;
  std::function<int()> FContextSource;
  bool FUserManualClick = false;
};
