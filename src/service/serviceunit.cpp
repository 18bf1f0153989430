/*
 * Converts between TServiceUnit and systemd unit text. toText quotes every ExecStart word with
 * systemdQuoteWord and every Environment pair with quotedEnvironment, and fromText undoes both
 * with systemdSplitWords, so a value written here reads back equal. Escaping has two layers: a
 * backslash before "\" and "\"", and doubling of "%" and, in ExecStart only, of "$". Reading looks
 * only at the keys toText writes, in the section it writes them in.
 */
#include "service/serviceunit.h"

#include "base/exception.h"
#include "service/servicepaths.h"

namespace {
// Body of a double-quoted systemd string. "\" and "\"" get a backslash, "%" is doubled, "$" is
// doubled only when dollar is set, and a line break becomes the two characters "\n". Example:
// a"b%c becomes a\"b%%c.
QString escapeInQuotes(const QString& text, bool dollar) {
  QString out;
  out.reserve(text.size() + 2);
  for (const QChar c : text) {
    // Each escape branch except the line break adds only the prefix and falls through to the
    // append below, so the character itself follows the prefix.
    if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
      out += QLatin1Char('\\');
    else if (c == QLatin1Char('%'))
      out += QLatin1Char('%');
    else if (dollar && c == QLatin1Char('$'))
      out += QLatin1Char('$');
    else if (c == QLatin1Char('\n')) {
      out += QStringLiteral("\\n");
      continue;
    }
    out += c;
  }
  return out;
}

// One Environment= word, "NAME=value" escaped and quoted as a whole, with "$" left single;
// fromText reads it back with expandDollar off. Example: HOME and /var/a b give "HOME=/var/a b"
// with the quotes.
QString quotedEnvironment(const QString& name, const QString& value) {
  return QLatin1Char('"') + escapeInQuotes(name + QLatin1Char('=') + value, false) + QLatin1Char('"');
}
}  // namespace

QString systemdQuoteWord(const QString& word) {
  // An empty word is never plain: it is written as "" so that it still counts as a word when read
  // back.
  bool plain = !word.isEmpty();
  for (const QChar c : word)
    if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\') ||
        c == QLatin1Char(';'))
      plain = false;
  // A plain word stays unquoted and only gets its "%" and "$" doubled: 50%$x becomes 50%%$$x.
  if (plain) {
    QString out = word;
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    out.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return out;
  }
  // Example: /opt/my app becomes "/opt/my app", quotes included.
  return QLatin1Char('"') + escapeInQuotes(word, true) + QLatin1Char('"');
}

// Splits at blanks outside quotes, drops the quote signs and undoes the escapes. A backslash takes
// the next character literally, with "n" meaning a line break; "%%" becomes "%", and "$$" becomes
// "$" when expandDollar is set. Example: "a b" c\"d yields the words a b and c"d. Throws
// TException when a quote is left open.
QStringList systemdSplitWords(const QString& value, bool expandDollar) {
  QStringList words;
  QString cur;
  bool inWord = false, quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (!quoted && c.isSpace()) {
      if (inWord) words << cur;
      cur.clear();
      inWord = false;
      continue;
    }
    // Any non-blank, a quote sign included, starts a word, so "" yields one empty word.
    inWord = true;
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      // Either quote sign toggles the same state.
      quoted = !quoted;
      continue;
    }
    // A backslash as the last character has nothing to escape and is kept as it is by the append
    // at the end.
    if (c == QLatin1Char('\\') && i + 1 < value.size()) {
      const QChar n = value[++i];
      cur += n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n;
      continue;
    }
    if (c == QLatin1Char('%') && i + 1 < value.size() && value[i + 1] == QLatin1Char('%')) {
      cur += c;
      ++i;
      continue;
    }
    if (expandDollar && c == QLatin1Char('$') && i + 1 < value.size() && value[i + 1] == QLatin1Char('$')) {
      cur += c;
      ++i;
      continue;
    }
    cur += c;
  }
  if (quoted) throw TException(QStringLiteral("Unbalanced quotes in the unit value: ") + value);
  if (inWord) words << cur;
  return words;
}

// Builds the unit for programPath run with the "/svc" switch as account, in kServiceGroup. HOME
// and LOCALAPPDATA are set to the service's home folder and TEMP to its temp folder.
TServiceUnit TServiceUnit::standard(const QString& programPath, const QString& account) {
  TServiceUnit u;
  u.Description = kServiceDisplayName + QStringLiteral(": ") + kServiceDescription;
  u.ExecStart = QStringList{programPath, QStringLiteral("/svc")};
  u.User = account;
  u.SupplementaryGroups = QStringList{kServiceGroup};
  const QString home = serviceHomeFolder();
  u.Environment = {{QStringLiteral("HOME"), home},
                   {QStringLiteral("LOCALAPPDATA"), home},
                   {QStringLiteral("TEMP"), serviceTempFolder()}};
  // A relocated installation (tests) keeps the folders of the commands that control it.
  for (const char* name : {"TOLVANE_SERVICE_ROOT", "TOLVANE_SERVICE_MANAGER", "PUBLIC", "ALLUSERSPROFILE"}) {
    // Variables that are not set, or are set empty, are left out of the unit.
    const QString v = qEnvironmentVariable(name);
    if (!v.isEmpty()) u.Environment.append({QString::fromLatin1(name), v});
  }
  return u;
}

QString TServiceUnit::toText() const {
  QStringList exec;
  // Each word is quoted on its own, so blanks inside a path do not split it when systemd reads the
  // line.
  for (const QString& w : ExecStart) exec << systemdQuoteWord(w);
  QString t;
  t += QStringLiteral("[Unit]\n");
  // Description is not quoted; only "%" is doubled, which fromText undoes.
  t += QStringLiteral("Description=") + QString(Description).replace(QLatin1Char('%'), QStringLiteral("%%")) +
       QLatin1Char('\n');
  // A service that keeps failing at once stops being restarted: five starts in five minutes.
  t += QStringLiteral("StartLimitIntervalSec=300\n");
  t += QStringLiteral("StartLimitBurst=5\n");
  // A unit whose program was removed (the package removed, its settings kept) is skipped at boot
  // instead of failing there. A path with a line break cannot be a condition; systemd takes the
  // rest of the line as the path, blanks included.
  const QString program = ExecStart.value(0);
  if (!program.contains(QLatin1Char('\n')))
    t += QStringLiteral("ConditionFileIsExecutable=") +
         QString(program).replace(QLatin1Char('%'), QStringLiteral("%%")) + QLatin1Char('\n');
  t += QStringLiteral("\n[Service]\n");
  t += QStringLiteral("Type=notify\n");
  t += QStringLiteral("NotifyAccess=main\n");
  t += QStringLiteral("ExecStart=") + exec.join(QLatin1Char(' ')) + QLatin1Char('\n');
  // "systemctl reload": the service reads its settings document again (SIGHUP).
  t += QStringLiteral("ExecReload=/bin/kill -HUP $MAINPID\n");
  // Without a User= line the service runs as root.
  if (!User.isEmpty()) t += QStringLiteral("User=") + User + QLatin1Char('\n');
  // Group names are joined with blanks and not quoted; fromText splits them at blanks again.
  if (!SupplementaryGroups.isEmpty())
    t += QStringLiteral("SupplementaryGroups=") + SupplementaryGroups.join(QLatin1Char(' ')) +
         QLatin1Char('\n');
  // One Environment= line per pair, in list order.
  for (const auto& [name, value] : Environment)
    t += QStringLiteral("Environment=") + quotedEnvironment(name, value) + QLatin1Char('\n');
  t += QStringLiteral("KillMode=process\n");
  // A service that ended by an error or a signal is started again (systemd; the built-in manager
  // has no supervisor).
  t += QStringLiteral("Restart=on-failure\n");
  t += QStringLiteral("RestartSec=5\n");
  t += QStringLiteral("\n[Install]\nWantedBy=multi-user.target\n");
  return t;
}

// Reads line by line. Blank lines and lines starting with "#" or ";" are skipped, a "[...]" line
// sets the section, and any other line is split at its first "=". Unknown keys and sections are
// ignored. A repeated ExecStart replaces the earlier one, while Environment lines add to the list.
TServiceUnit TServiceUnit::fromText(const QString& text) {
  TServiceUnit u;
  QString section;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      section = line;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // A line without "=", or with nothing before it, is ignored.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (section == QLatin1String("[Unit]") && key == QLatin1String("Description")) {
      // Undoes the "%" doubling of toText: 100%% becomes 100%.
      u.Description = QString(value).replace(QStringLiteral("%%"), QStringLiteral("%"));
    } else if (section == QLatin1String("[Service]")) {
      if (key == QLatin1String("ExecStart")) {
        u.ExecStart = systemdSplitWords(value, true);
      } else if (key == QLatin1String("User")) {
        u.User = value;
      } else if (key == QLatin1String("SupplementaryGroups")) {
        u.SupplementaryGroups = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      } else if (key == QLatin1String("Environment")) {
        // Each word must hold "=" after at least one character. The name ends at the first "=", so
        // A=b=c gives A and b=c.
        for (const QString& w : systemdSplitWords(value, false)) {
          const qsizetype e = w.indexOf(QLatin1Char('='));
          if (e <= 0) throw TException(QStringLiteral("Malformed Environment= value: ") + value);
          u.Environment.append({w.left(e), w.mid(e + 1)});
        }
      }
    }
  }
  // Checked after the whole text is read, so an ExecStart anywhere in [Service] counts.
  if (u.ExecStart.isEmpty()) throw TException(QStringLiteral("The unit has no ExecStart="));
  return u;
}

// The value of the first pair with that name, or an empty string when there is none, which looks
// the same as an empty value.
QString TServiceUnit::environmentValue(const QString& name) const {
  for (const auto& [n, v] : Environment)
    if (n == name) return v;
  return {};
}
