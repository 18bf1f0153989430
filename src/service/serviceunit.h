// The service's registration as a systemd unit text: what both service-manager back ends keep
// (systemd reads it; the built-in back end starts the service from it). Only the keys this
// program writes are read back; values are quoted and escaped as systemd expects, so a program
// path with blanks, quotes, "%" or "$" reaches the service unchanged.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct TServiceUnit {
  QString Description;
  // The image path: the program and its arguments ("/opt/tolvane/tolvane", "/svc").
  QStringList ExecStart;
  // The account the service runs as; empty for root (the original's LocalSystem).
  QString User;
  QStringList SupplementaryGroups;
  QList<QPair<QString, QString>> Environment;

  // The unit of this program: Type=notify, KillMode=process, reloaded by SIGHUP, restarted after
  // a failure (at most five starts in five minutes), the service's environment, enabled for
  // multi-user.target.
  // account may be empty.
  static TServiceUnit standard(const QString& programPath, const QString& account);

  QString toText() const;
  // Reads a text written by toText (or edited by hand within the same keys); throws TException
  // for a text without ExecStart or with a malformed value.
  static TServiceUnit fromText(const QString& text);

  QString environmentValue(const QString& name) const;
};

// One word of a command line as systemd reads it: quoted when it holds blanks or quotes, with
// "\", "\"", "%" and "$" escaped.
QString systemdQuoteWord(const QString& word);
// The words of an ExecStart= or Environment= value, unquoted and unescaped.
QStringList systemdSplitWords(const QString& value, bool expandDollar);
