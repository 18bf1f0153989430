/*
 * Composes a mail by running an external mail program. send records the subject, body, recipient
 * and attachment names, then run starts one process. done handles its end: success emits
 * finished(true, withAttachments). A failure with attachments retries once without them, naming
 * the files in the body instead. Any other failure shows an error message and emits
 * finished(false, false). Temporary attachment folders stay in FFolders for as long as the sender
 * exists.
 */
#include "ui/common/mailsender.h"

#include <QProcess>
#include <QTemporaryDir>

#include "base/appfolders.h"
#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"

TMailSender::TMailSender(QObject* parent) : QObject(parent) {}

TMailSender::~TMailSender() {
  if (FProcess) {
    // Disconnecting first keeps done from running on a sender that is being destroyed.
    FProcess->disconnect(this);
    // The mail program goes on by itself; only the wait for xdg-email ends here.
    FProcess->waitForFinished(2000);
  }
}

QString TMailSender::newAttachmentFolder() {
  // QTemporaryDir replaces XXXXXX to make a unique folder name.
  auto folder = std::make_unique<QTemporaryDir>(TempFolder() + QStringLiteral("tolvane-send-XXXXXX"));
  if (!folder->isValid())
    throw TException(QStringLiteral("Cannot create a folder for the attachment: ") + folder->errorString());
  const QString path = folder->path() + QLatin1Char('/');
  FFolders.push_back(std::move(folder));
  return path;
}

void TMailSender::send(const QString& subject, const QString& body, const QList<TAttachment>& attachments,
                       const QString& recipient) {
  // Only one process runs at a time; done clears FProcess.
  if (FProcess) throw TException(QStringLiteral("A mail is being composed already"));
  FSubject = subject;
  FBody = body;
  FRecipient = recipient;
  FFiles.clear();
  for (const TAttachment& a : attachments) FFiles << a.FileName;
  QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                   body};
  for (const QString& f : FFiles) args << QStringLiteral("--attach") << f;
  if (!recipient.isEmpty()) args << recipient;
  // true marks the first attempt; only that attempt may lead to a retry.
  run(args, true);
}

void TMailSender::run(const QStringList& arguments, bool withAttachments) {
  FWithAttachments = withAttachments;
  FProcess = new QProcess(this);
  FProcess->setProgram(mailProgram());
  FProcess->setArguments(arguments);
  FProcess->setStandardInputFile(QProcess::nullDevice());
  // The program's output goes straight to this process's own stdout and stderr.
  FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
  connect(FProcess, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    done(status == QProcess::NormalExit && code == 0);
  });
  connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    // Only a failed start is handled here; other outcomes arrive through finished.
    if (e == QProcess::FailedToStart) done(false);
  });
  FProcess->start();
}

void TMailSender::done(bool ok) {
  // Both signals lead here, so a second call after the first has been handled returns at once.
  if (!FProcess) return;
  // Read before the process is handed to deleteLater.
  const QString error = FProcess->errorString();
  const int code = FProcess->exitCode();
  FProcess->deleteLater();
  FProcess = nullptr;
  if (ok) {
    emit finished(true, FWithAttachments);
    return;
  }
  logWarning(QStringLiteral("%1 failed (exit code %2): %3").arg(mailProgram()).arg(code).arg(error));
  const QString paths = FFiles.join(QStringLiteral("\r\n"));
  // The retry runs with withAttachments false, so a second failure ends in the error message.
  if (FWithAttachments && !FFiles.isEmpty()) {
    // Without attachments, and with the files named so the user can attach them.
    const QString body = FBody + QStringLiteral("\r\n\r\nAttach the settings file: ") + paths;
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), FSubject,
                     QStringLiteral("--body"), body};
    if (!FRecipient.isEmpty()) args << FRecipient;
    run(args, false);
    return;
  }
  // The attachment paths are added so the user can find the settings file.
  ShowErrorMessage(QStringLiteral("Cannot compose the mail with %1.").arg(mailProgram()) +
                   (FFiles.isEmpty() ? QString() : QStringLiteral("\r\nThe settings file: ") + paths));
  emit finished(false, false);
}
