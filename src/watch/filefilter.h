// The file-type filter: the user's wildcard list ("*.txt;*.xml") compiled once per session into
// one PCRE2 pattern that every monitor shares read-only. Names are tested on their last
// component only. Matching is thread-safe (match data per thread).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class TFileFilter final {
 public:
  ~TFileFilter();
  TFileFilter(const TFileFilter&) = delete;
  TFileFilter& operator=(const TFileFilter&) = delete;

  // Null for exactly "*.*" (every name matches). Logs "setupFilemask for \"%s\"" and throws
  // TException when PCRE2 rejects the pattern.
  static std::unique_ptr<TFileFilter> setupFilemask(const QString& mask);
  // The regular expression a mask turns into ("*.txt;*.xml" gives "^(?:.*\.txt|.*\.xml)$").
  static QString patternFor(const QString& mask);

  // Whether a single name (no folder part) matches.
  bool matches(const QByteArray& name) const;
  const QString& pattern() const { return FPattern; }

 private:
  TFileFilter() = default;
  QString FPattern;
  void* FCode = nullptr;          // pcre2_code_8*
  const void* FTables = nullptr;  // locale character tables the code refers to
};

// True when there is no filter or the last component of the name (after the last "/") matches.
bool nameMatchesFilter(const QByteArray& name, const TFileFilter* filter);
