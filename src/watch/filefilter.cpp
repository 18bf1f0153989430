#include "watch/filefilter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/exception.h"
#include "logging/logger.h"

namespace {

// Match data belongs to one thread: the compiled pattern is shared by the monitor workers and
// the main thread, but a match writes into its match data. Sixteen pairs are plenty; a pattern
// with more groups still reports its match (result 0 means "matched, vector too small").
class TThreadMatchData final {
 public:
  TThreadMatchData() : FData(pcre2_match_data_create(16, nullptr)) {}
  ~TThreadMatchData() { pcre2_match_data_free(FData); }
  TThreadMatchData(const TThreadMatchData&) = delete;
  TThreadMatchData& operator=(const TThreadMatchData&) = delete;
  pcre2_match_data* get() const { return FData; }

 private:
  pcre2_match_data* FData;
};

pcre2_match_data* threadMatchData() {
  thread_local TThreadMatchData data;
  return data.get();
}

// Blanks and control characters, as the user may have typed them around a piece.
QString trimmedPiece(const QString& piece) {
  qsizetype begin = 0;
  qsizetype end = piece.size();
  while (begin < end && piece.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && piece.at(end - 1).unicode() <= 0x20) --end;
  return piece.mid(begin, end - begin);
}

QString pcre2ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return QStringLiteral("PCRE2 error %1").arg(code);
  return QString::fromUtf8(reinterpret_cast<const char*>(buffer), n);
}

}  // namespace

TFileFilter::~TFileFilter() {
  pcre2_code_free(static_cast<pcre2_code*>(FCode));
  pcre2_maketables_free(nullptr, static_cast<const uint8_t*>(FTables));
}

QString TFileFilter::patternFor(const QString& mask) {
  QString alternatives;
  bool any = false;
  for (const QString& rawPiece : mask.split(QLatin1Char(';'))) {
    QString piece = trimmedPiece(rawPiece);
    piece.replace(QLatin1String("."), QLatin1String("\\."));
    piece.replace(QLatin1String("*"), QLatin1String(".*"));
    piece.replace(QLatin1String("?"), QLatin1String("."));
    if (piece.isEmpty() && !any) continue;
    if (any) alternatives += QLatin1Char('|');
    alternatives += piece;
    any = true;
  }
  return QStringLiteral("^(?:") + alternatives + QStringLiteral(")$");
}

std::unique_ptr<TFileFilter> TFileFilter::setupFilemask(const QString& mask) {
  if (mask == QLatin1String("*.*")) return nullptr;
  std::unique_ptr<TFileFilter> filter(new TFileFilter);
  filter->FPattern = patternFor(mask);
  try {
    // Tables for the user's locale, as the character classes of the pattern expect.
    filter->FTables = pcre2_maketables(nullptr);
    if (!filter->FTables) throw TException(QStringLiteral("PCRE2 could not build its character tables"));
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context) throw TException(QStringLiteral("PCRE2 could not create a compile context"));
    pcre2_set_character_tables(context, static_cast<const uint8_t*>(filter->FTables));
    const QByteArray pattern = filter->FPattern.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // UTF mode so that file types outside ASCII match their names; an invalid name (bytes that
    // are not UTF-8) simply does not match instead of failing the match.
    filter->FCode =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), pattern.size(),
                      PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                      &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (!filter->FCode)
      throw TException(QStringLiteral("%1 at offset %2 of \"%3\"")
                           .arg(pcre2ErrorText(errorCode))
                           .arg(qulonglong(errorOffset))
                           .arg(filter->FPattern));
  } catch (const std::exception& e) {
    filter.reset();
    logError(QStringLiteral("setupFilemask for \"%1\"").arg(mask), &e);
    throw;
  }
  return filter;
}

bool TFileFilter::matches(const QByteArray& name) const {
  const int rc =
      pcre2_match(static_cast<const pcre2_code*>(FCode), reinterpret_cast<PCRE2_SPTR>(name.constData()),
                  name.size(), 0, PCRE2_NOTEMPTY, threadMatchData(), nullptr);
  return rc != PCRE2_ERROR_NOMATCH;
}

bool nameMatchesFilter(const QByteArray& name, const TFileFilter* filter) {
  if (!filter) return true;
  const qsizetype slash = name.lastIndexOf('/');
  if (slash < 0) return filter->matches(name);
  return filter->matches(QByteArray::fromRawData(name.constData() + slash + 1, name.size() - slash - 1));
}
