// Opens a document or a web address with the desktop's programs, one after the other: xdg-open,
// then the user's web browser started directly (sensible-browser). Each program runs as a process
// of its own, in a session of its own, and is watched: one that cannot be started, that ends with
// a failure status, or that ends saying on standard error that something failed (xdg-open reports
// success once it has started a browser that then refuses to run, as Chromium does for root)
// counts as failed, and the next program is tried. One that is still running after a few seconds
// has put a viewer in front of the user and counts as done. When every program failed, failed()
// is emitted.
//
// Nothing here waits: open() returns at once, and the verdict comes from the event loop. A
// program left running is never killed (it may be the user's browser): it outlives the opener
// and is reaped when it ends while the opener exists.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TTargetOpener final : public QObject {
  Q_OBJECT
 public:
  explicit TTargetOpener(QObject* parent = nullptr);
  ~TTargetOpener() override;

  // The programs tried, in order (found along PATH).
  static QStringList programs();
  // How long a program that has not ended yet is watched before it counts as done.
  static constexpr int kVerdictMs = 10000;

  // Starts opening target (shown in messages); argument is what the programs get.
  void open(const QString& target, const QString& argument);
  // Openings whose verdict is still out.
  int pendingCount() const;

 signals:
  // program: the one that opened it.
  void opened(const QString& target, const QString& program);
  void failed(const QString& target);

 private:
  struct TAttempt;
  void start(const std::shared_ptr<TAttempt>& attempt);
  void ended(const std::shared_ptr<TAttempt>& attempt);
  void decided(const std::shared_ptr<TAttempt>& attempt);
  void next(const std::shared_ptr<TAttempt>& attempt, const QString& why);

  std::vector<std::shared_ptr<TAttempt>> FAttempts;
};

// Whether a program's standard error says that it failed (a line that names an error, a failure
// or something it cannot do).
bool reportsFailure(const QByteArray& errorOutput);
