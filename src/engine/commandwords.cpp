/*
 * Splits stored parameters into words and expands each word in one left-to-right pass over pairs
 * of "%". TEnvironment holds "NAME=value" byte strings: current() copies the process environment,
 * with() and withEntries() build new blocks in which the given entries replace same-named ones,
 * and lookup() finds the first exact match. expand() is the single pass behind expandEnvironment,
 * expandPlaceholders and holdsFilePlaceholder. TFileValues::of splits a name at its last "/" and
 * last ".".
 */
#include "engine/commandwords.h"

#include <cstring>

extern char** environ;

namespace {
using namespace placeholders;

using TVars = QList<QPair<QByteArray, QByteArray>>;

// The byte after the name must be "=", so looking up "FILE" never matches a "FILEPATH=..." entry;
// the comparison is case-sensitive.
bool entryNamed(const QByteArray& e, QByteArrayView name) {
  return e.size() > name.size() && e.at(name.size()) == '=' && e.startsWith(name);
}

bool placeholderValue(const QByteArray& upper, const TFileValues& v, QByteArray* value) {
  if (upper == kFile)
    *value = v.File;
  else if (upper == kFilePath)
    *value = v.FilePath;
  else if (upper == kFileName)
    *value = v.FileName;
  else if (upper == kName)
    *value = v.Name;
  else if (upper == kExt)
    *value = v.Ext;
  else
    return false;
  return true;
}

bool isPlaceholder(const QByteArray& upper) {
  return upper == kFile || upper == kFilePath || upper == kFileName || upper == kName || upper == kExt;
}

// The one expansion pass behind expandEnvironment and expandPlaceholders. Text put in is never
// scanned again, so a file name holding "%EXT%" or "%PATH%" stays as it is.
QByteArray expand(const QByteArray& text, const TFileValues* file, const TEnvironment& env,
                  const TVars& extra, bool placeholders, bool* usedPlaceholder = nullptr) {
  QByteArray out;
  out.reserve(text.size());
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const char c = text.at(i);
    if (c != '%') {
      out.append(c);
      ++i;
      continue;
    }
    // A "%" with no later "%" is copied with the rest of the text unchanged.
    const qsizetype j = text.indexOf('%', i + 1);
    if (j < 0) {
      out.append(text.mid(i));
      break;
    }
    const QByteArray name = text.mid(i + 1, j - i - 1);
    QByteArray value;
    bool found = false;
    if (!name.isEmpty()) {
      const QByteArray upper = name.toUpper();
      if (placeholders && isPlaceholder(upper)) {
        if (usedPlaceholder) *usedPlaceholder = true;
        // Without a file the values of the last composition stand (they are in env); a
        // placeholder that has none is removed.
        found = file ? placeholderValue(upper, *file, &value) : (env.lookup(upper, &value), true);
      } else if (placeholders) {
        for (const auto& [k, v] : extra)
          if (k == upper) {
            value = v;
            found = true;
            break;
          }
      }
      // The name is looked up as written, case-sensitively. When placeholders is false, "%FILE%"
      // also ends up here, as an ordinary variable.
      if (!found) found = env.lookup(name, &value);
    }
    if (found) {
      out.append(value);
      i = j + 1;
    } else {
      // Not a reference: keep "%name" and let the closing "%" start the next one.
      out.append('%');
      out.append(name);
      i = j;
    }
  }
  return out;
}

}  // namespace

QByteArray environmentEntry(const QByteArray& name, QByteArrayView value) {
  // Every byte of the uninitialised buffer is written below; the copy is skipped for an empty
  // value, whose data pointer may be null.
  QByteArray e(name.size() + 1 + value.size(), Qt::Uninitialized);
  std::memcpy(e.data(), name.constData(), size_t(name.size()));
  e[name.size()] = '=';
  if (!value.isEmpty()) std::memcpy(e.data() + name.size() + 1, value.data(), size_t(value.size()));
  return e;
}

// Example "/a/b.txt": FilePath "/a/", FileName "b.txt", Name "b", Ext ".txt". With no "/", slash
// is -1, so FileName is the whole name and FilePath is empty; ".bashrc" gives an empty Name.
TFileValues TFileValues::of(const QByteArray& fileName) {
  TFileValues v;
  v.File = fileName;
  const qsizetype slash = fileName.lastIndexOf('/');
  v.FilePath = slash >= 0 ? fileName.left(slash + 1) : QByteArray();
  v.FileName = fileName.mid(slash + 1);
  const qsizetype dot = v.FileName.lastIndexOf('.');
  v.Ext = dot >= 0 ? v.FileName.mid(dot) : QByteArray();
  v.Name = dot >= 0 ? v.FileName.left(dot) : v.FileName;
  return v;
}

QList<TCommandWord> splitCommandWords(const QString& text) {
  QList<TCommandWord> words;
  TCommandWord word;
  bool inWord = false;
  bool quoted = false;
  for (const QChar c : text) {
    // A quote always marks the word as Quoted and in progress, so "\"\"" yields one empty word and
    // a"b c"d yields the single word "ab cd"; an unclosed quote runs to the end.
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      inWord = true;  // "" is an empty word of its own
      word.Quoted = true;
    } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inWord) words << word;
      word = TCommandWord();
      inWord = false;
    } else {
      word.Text += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return words;
}

TEnvironment TEnvironment::current() {
  QByteArrayList block;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) block << QByteArray(*e);
  return TEnvironment(block);
}

bool TEnvironment::lookup(const QByteArray& name, QByteArray* value) const {
  for (const QByteArray& entry : FBlock) {
    if (entryNamed(entry, name)) {
      if (value) *value = entry.mid(name.size() + 1);
      return true;
    }
  }
  return false;
}

TEnvironment TEnvironment::with(const QList<QPair<QByteArray, QByteArray>>& vars) const {
  QByteArrayList entries;
  entries.reserve(vars.size());
  for (const auto& [name, value] : vars) entries << environmentEntry(name, value);
  return withEntries(entries);
}

TEnvironment TEnvironment::withEntries(const QByteArrayList& entries) const {
  QByteArrayList block;
  block.reserve(FBlock.size() + entries.size());
  for (const QByteArray& e : FBlock) {
    bool replaced = false;
    for (const QByteArray& var : entries) {
      const qsizetype eq = var.indexOf('=');
      // An entry without "=" counts as a name in full; every old entry named by any given entry is
      // dropped, and the given entries are appended after the rest.
      if (entryNamed(e, QByteArrayView(var).first(eq < 0 ? var.size() : eq))) replaced = true;
    }
    if (!replaced) block << e;
  }
  block << entries;
  return TEnvironment(block);
}

QByteArray expandEnvironment(const QByteArray& text, const TEnvironment& env) {
  // Blank or whitespace-only text is returned untouched, untrimmed.
  if (text.trimmed().isEmpty()) return text;
  return expand(text, nullptr, env, {}, false);
}

QByteArray expandPlaceholders(const QByteArray& text, const TFileValues* file, const TEnvironment& env,
                              const QList<QPair<QByteArray, QByteArray>>& extra) {
  return expand(text, file, env, extra, true);
}

bool holdsFilePlaceholder(const QByteArray& text) {
  bool used = false;
  // The pass runs with no file and an empty environment only to set used; its output is discarded.
  expand(text, nullptr, TEnvironment(), {}, true, &used);
  return used;
}
