// "Send to...": a new e-mail in the user's mail program with files attached, composed through
// xdg-email (subject, body, attachments). The mail program reads an attachment after xdg-email
// has returned, so temporary attachments are kept, each in a folder of its own so that no later
// mail overwrites it, until the program ends. When xdg-email cannot attach (it fails), the mail
// is composed again without attachments and with the files' paths in the body, so the user can
// attach them by hand; when that fails too, a message names the paths.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;

struct TAttachment {
  QString FileName;
  bool Temporary = false;  // made for this mail: removed when the program ends
};

class TMailSender final : public QObject {
  Q_OBJECT
 public:
  explicit TMailSender(QObject* parent = nullptr);
  // Removes the temporary attachments.
  ~TMailSender() override;

  // A new folder for one temporary attachment (ends in "/"); removed with the sender.
  QString newAttachmentFolder();
  // Starts composing, to the recipient when one is given; returns at once. finished() tells how
  // it went.
  void send(const QString& subject, const QString& body, const QList<TAttachment>& attachments,
            const QString& recipient = QString());
  bool isBusy() const { return FProcess != nullptr; }

  // The program that composes (tests put a stand-in first on PATH).
  static QString mailProgram() { return QStringLiteral("xdg-email"); }

 signals:
  // attached: the files went in as attachments; else their paths went into the body, or
  // (composed false) no mail could be composed at all.
  void finished(bool composed, bool attached);

 private:
  void run(const QStringList& arguments, bool withAttachments);
  void done(bool ok);
  std::vector<std::unique_ptr<QTemporaryDir>> FFolders;
  QProcess* FProcess = nullptr;
  QString FSubject, FBody, FRecipient;
  QStringList FFiles;
  bool FWithAttachments = false;
};
