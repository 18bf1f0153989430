// The words of a command's stored parameters and their expansion. The parameters are split into
// words first (blanks separate words, double quotes group and are removed), then each word is
// expanded on its own (%NAME% environment references and the placeholders %FILE%, %FILEPATH%,
// %FILENAME%, %NAME%, %EXT%), so a file name always stays exactly one argument and nothing in it
// is interpreted. Expansion is one pass: a value put in is never scanned again. Pure logic: the
// environment is an input, the program's own is never changed.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// The names of the five file placeholders, which are also the variables of a run's environment.
namespace placeholders {
inline const QByteArray kFile = QByteArrayLiteral("FILE");
inline const QByteArray kFilePath = QByteArrayLiteral("FILEPATH");
inline const QByteArray kFileName = QByteArrayLiteral("FILENAME");
inline const QByteArray kName = QByteArrayLiteral("NAME");
inline const QByteArray kExt = QByteArrayLiteral("EXT");
}  // namespace placeholders

// The five values of one file name (or of the quoted list in run mode 1).
struct TFileValues {
  QByteArray File;      // as given
  QByteArray FilePath;  // folder part with trailing "/"
  QByteArray FileName;  // last component with extension
  QByteArray Name;      // last component without extension
  QByteArray Ext;       // extension with its ".", or empty
  static TFileValues of(const QByteArray& fileName);
};

// One word of the stored parameters. Quoted: some part of it stood in double quotes, so it is an
// argument even when it expands to nothing ("%EXT%" of a name without extension gives none,
// "\"%EXT%\"" one empty argument).
struct TCommandWord {
  QString Text;
  bool Quoted = false;
  bool operator==(const TCommandWord&) const = default;
};

// Splits stored parameters into words: blanks separate, double quotes group and are removed.
QList<TCommandWord> splitCommandWords(const QString& text);

// "NAME=value" in a buffer of exactly its size.
QByteArray environmentEntry(const QByteArray& name, QByteArrayView value);

// Variables of an environment block ("NAME=value" lines).
class TEnvironment {
 public:
  TEnvironment() = default;
  explicit TEnvironment(const QByteArrayList& block) : FBlock(block) {}
  // The program's environment now.
  static TEnvironment current();
  // The value of an exactly named variable; false when it is not defined.
  bool lookup(const QByteArray& name, QByteArray* value) const;
  // A copy with these variables set (replacing earlier definitions).
  TEnvironment with(const QList<QPair<QByteArray, QByteArray>>& vars) const;
  // The same with the variables given as "NAME=value" strings, which the copy shares.
  TEnvironment withEntries(const QByteArrayList& entries) const;
  const QByteArrayList& block() const { return FBlock; }

 private:
  QByteArrayList FBlock;
};

// %NAME% references of env replaced in one pass; names not defined stay as they are.
QByteArray expandEnvironment(const QByteArray& text, const TEnvironment& env);
// One pass over text: the placeholders (any letter case) become the values of file when file is
// given; without a file they take the values env holds under FILE, FILEPATH, ... (the last
// composition), else empty. Other %NAME% references expand from env. extra adds further
// placeholders (name in upper case → value), e.g. FILELIST.
QByteArray expandPlaceholders(const QByteArray& text, const TFileValues* file, const TEnvironment& env,
                              const QList<QPair<QByteArray, QByteArray>>& extra = {});
// Whether text holds one of the five file placeholders.
bool holdsFilePlaceholder(const QByteArray& text);
