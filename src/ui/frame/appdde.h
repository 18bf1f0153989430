// The document conversation "AppDDE": other programs (a file manager's second start of Tolvane,
// scripts) hand the running window a macro such as [FileOpen("/path/doc.tvx")] through a local
// socket at $XDG_RUNTIME_DIR/tolvane-AppDDE (else in the private temporary folder: RuntimeFolder),
// one macro text per connection, at most 64 KiB. Both folders are the user's own (a runtime
// folder another account can write is not used), so only the user's processes can connect. A
// stale socket of this account left by a program that ended is removed; a socket another running
// instance serves, and anything that is not a socket of this account, is left alone. The socket is
// the program's own (a listener and streams on descriptors, as the service's log channel has), so
// the desktop needs no network library for it; its name goes when the server does.
#pragma once

#include <sys/types.h>
#include <QObject>
#include <QString>

class TSocketListener;

class TAppDDEServer final : public QObject {
  Q_OBJECT
 public:
  explicit TAppDDEServer(QObject* parent = nullptr);
  ~TAppDDEServer() override;

  // Starts serving; false (with the reason in *error) when the socket cannot be had.
  bool listen(QString* error);
  bool isListening() const;

  // The socket's full path.
  static QString socketPath();

 signals:
  // One macro text, complete.
  void macroReceived(const QString& macro);

 private:
  void accept();
  TSocketListener* FListener = nullptr;
  QString FPath;
  // The socket file made by listen(), removed by the destructor only while it is still that file.
  dev_t FDevice = 0;
  ino_t FInode = 0;
};

// Sends one macro to the running window's conversation; false (with the reason) when nobody takes
// it.
bool sendDdeMacro(const QString& macro, QString* error, int timeoutMs = 3000);

// The document a [FileOpen("...")] macro names, or an empty text for any other macro. The name is
// the text after [FileOpen(" up to the closing ")] of the macro (so a name may hold quotes and
// brackets), else up to its first double quote.
QString fileOpenMacroName(const QString& macro);
