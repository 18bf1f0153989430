/*
 * Implements the help commands. The weblinks functions build the maker's addresses from
 * kMakerWebAddress, and Usermanual1Click sends a tag to the manual, a file, a web page or the
 * support mail. Every target passes through openTarget, which turns it into a URL, lets an
 * injected opener take it first and otherwise hands it to TTargetOpener. That opener's failed
 * signal arrives in failed, which shows the error and re-emits it as openFailed.
 */
#include "ui/help/helpsystem.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/version.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "settings/serialtypes.h"

namespace weblinks {
QString productHomePage() { return kMakerWebAddress + QStringLiteral("/tolvane/"); }
QString makerHomePage() { return kMakerWebAddress + QStringLiteral("/"); }
QString supportPage() { return kMakerWebAddress + QStringLiteral("/support/tolvane/"); }
QString updateListPage() { return kMakerWebAddress + QStringLiteral("/tolvane/updates/"); }
QString moreLanguagesPage() { return kMakerWebAddress + QStringLiteral("/tolvane/languages/"); }
QString defaultUpdatePage() { return kMakerWebAddress + QStringLiteral("/tolvane/download/"); }
QString versionListAddress() {
  // Trimmed first, so a value of only spaces counts as unset and the default list is used.
  const QString configured = qEnvironmentVariable("TOLVANE_UPDATE_URL").trimmed();
  return configured.isEmpty() ? kMakerWebAddress + QStringLiteral("/tolvane/versions.txt") : configured;
}
QString supportMailAddress() { return QStringLiteral("support@carvoth.example"); }
QString tellAFriendLink() {
  // The display name is appended as it is, without URL encoding.
  return QStringLiteral("mailto:your.friend@example.com?Subject=") + programDisplayName();
}
}  // namespace weblinks

namespace {
struct TContextPage {
  int context;
  const char* page;
};
constexpr TContextPage kContextPages[] = {
    {hcFoldersToWatch, "folders-to-watch.html"},
    {hcAction, "action.html"},
    {hcNotes, "notes.html"},
    {hcLiveLog, "live-log.html"},
    {hcLanguageFile, "languages.html"},
};

// A local path becomes a file URL; anything with a scheme stays an address.
QUrl targetUrl(const QString& target) {
  // Only paths starting with '/' count as local files. Anything else is parsed in strict mode,
  // where malformed text gives an invalid URL that openTarget rejects.
  if (target.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(target);
  return QUrl(target, QUrl::StrictMode);
}
}  // namespace

THelpSystem::THelpSystem(TMailSender* mail, TAttachmentSource attachments, QObject* parent)
    : QObject(parent), FMail(mail), FAttachments(std::move(attachments)), FPrograms(new TTargetOpener(this)) {
  connect(FPrograms, &TTargetOpener::failed, this, &THelpSystem::failed);
}

QString THelpSystem::helpFolder() { return InstallFolder() + QStringLiteral("help/"); }

QString THelpSystem::helpFile() { return helpFolder() + QStringLiteral("index.html"); }

QString THelpSystem::helpPage(int context) {
  for (const TContextPage& p : kContextPages)
    if (p.context == context) return QString::fromLatin1(p.page);
  return QString();
}

QList<int> THelpSystem::helpContexts() {
  QList<int> out;
  for (const TContextPage& p : kContextPages) out << p.context;
  return out;
}

void THelpSystem::Usermanual1Click(int tag, const QString& senderName, const QString& senderKind) {
  FUserManualClick = true;
  // The destructor clears the flag however the switch ends, including when the default case
  // throws, so isActive is true only while a command runs.
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{FUserManualClick};
  switch (tag) {
    case htContents:
      // Without a context source this is hcNone, which opens the start page.
      showHelpContext(FContextSource ? FContextSource() : hcNone);
      break;
    case htIndex:
      openTarget(helpFolder() + indexPage());
      break;
    case htProducts:
      openTarget(InstallFolder() + QStringLiteral("Products.Txt"));
      break;
    case htHomePage:
      openTarget(weblinks::productHomePage());
      break;
    case htMakerPage:
      openTarget(weblinks::makerHomePage());
      break;
    case htSupportPage:
      openTarget(weblinks::supportPage());
      break;
    case htUpdateList:
      openTarget(weblinks::updateListPage());
      break;
    case htSupportMail:
      sendSupportMail();
      break;
    case htMoreLanguages:
      openTarget(weblinks::moreLanguagesPage());
      break;
    case htTellAFriend:
      openTarget(weblinks::tellAFriendLink());
      break;
    default:
      // The unused numbers, 1 to 3, 5 and 12, and any number above 14 end here.
      throw TException(formatMessage(QStringLiteral("for tag %d of %s: %s"), {tag, senderName, senderKind}));
  }
}

void THelpSystem::showHelpContext(int context) {
  const QString page = helpPage(context);
  // For example, hcNotes opens helpFolder() + "notes.html", and hcNone opens index.html.
  openTarget(page.isEmpty() ? helpFile() : helpFolder() + page);
}

namespace {
QString shellFailure(const QString& target) {
  // Copying the target to the clipboard is a side effect of building the message, so both the
  // immediate raise and the later failure leave it there.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(target);
  return formatMessage(QStringLiteral("Shell command failed. It has been copied to the clipboard.\r\n%s"),
                       {target});
}
}  // namespace

void THelpSystem::openTarget(const QString& target) {
  const QUrl url = targetUrl(target);
  if (!url.isValid()) throw TException(shellFailure(target));
  // An opener that returns false lets the target go on to the programs.
  if (FOpener && FOpener(url)) return;
  // The programs get a local path as a file URL.
  FPrograms->open(target, url.toString(QUrl::FullyEncoded));
}

// Reached later from the event loop, once TTargetOpener reports that every program failed.
void THelpSystem::failed(const QString& target) {
  ShowErrorMessage(shellFailure(target));
  emit openFailed(target);
}

void THelpSystem::sendSupportMail() {
  const QString name = programDisplayName();
  const QString format =
      QStringLiteral(
          "Please take a moment to describe what you're trying to do with %s.\r\nWe'll get back to you "
          "promptly:\r\n\r\n\r\n--\r\n%s version %s\r\n") +
      QStringLiteral("%s%s") +
      QStringLiteral("Note: Your %s settings have been attached, but may not be visible");
  // Six arguments fill the six %s; the two empty strings fill the "%s%s" slot.
  const QString body = formatMessage(format, {name, name, programVersionText(), QString(), QString(), name});
  FMail->send(name + QStringLiteral(" application support request"), body, FAttachments(),
              weblinks::supportMailAddress());
}
