// Feeds arbitrary bytes to the FTP listing parser, as an MLSD or a LIST reply. The first byte
// chooses the style (bit 0: LIST) and the size of the pieces the reply arrives in (the other
// bits), the next four the current time in seconds; the rest is the reply. Every input must
// parse without a crash, give the same entries whole and in pieces, and keep the bounds: no
// entry past the count allowed, no byte past the size allowed.
#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "watch/ftplisting.h"

namespace {
[[noreturn]] void bug(const char* what, const QByteArray& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.toPercentEncoding(" =;:.-/").constData());
  std::abort();
}

bool sameEntries(const QList<TFtpListEntry>& a, const QList<TFtpListEntry>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].kind != b[i].kind || a[i].lastWriteTime != b[i].lastWriteTime)
      return false;
  return true;
}

// The reply fed in pieces of the given size to a parser with these bounds.
QList<TFtpListEntry> inPieces(const QByteArray& reply, bool machine, std::int64_t now, qsizetype piece,
                              qsizetype maxBytes, qsizetype maxEntries, TFtpListingParser::TState* state) {
  QList<TFtpListEntry> entries;
  TFtpListingParser parser(
      machine, now, [&entries](TFtpListEntry& e) { entries.append(e); }, maxBytes, maxEntries);
  bool fed = true;
  for (qsizetype at = 0; at < reply.size() && fed; at += piece)
    fed = parser.feed(reply.constData() + at, std::min(piece, reply.size() - at));
  if (fed) fed = parser.finish();
  *state = parser.state();
  if (fed != (parser.state() == TFtpListingParser::lsReading)) bug("feed and state disagree", reply);
  return entries;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool machine = (data[0] & 1) == 0;
  const qsizetype piece = 1 + (data[0] >> 1);
  std::uint32_t nowBits;
  std::memcpy(&nowBits, data + 1, 4);
  const std::int64_t now = nowBits;
  const QByteArray reply(reinterpret_cast<const char*>(data + 5), qsizetype(size - 5));

  const QList<TFtpListEntry> whole = parseFtpListing(reply, machine, now);
  for (const TFtpListEntry& e : whole) {
    if (e.name.isEmpty()) bug("an entry without a name", reply);
    if (e.name.contains('\n')) bug("a name with a line end", e.name);
    const char* fault = ftpNameFault(e.name);
    const bool plain = !e.name.contains('\0') && !e.name.contains('/') && e.name != "." && e.name != "..";
    if ((fault == nullptr) != plain) bug("a name's fault misjudged", e.name);
  }

  TFtpListingParser::TState state;
  if (!sameEntries(inPieces(reply, machine, now, piece, TFtpListingParser::kMaxBytes,
                            TFtpListingParser::kMaxEntries, &state),
                   whole) ||
      state != TFtpListingParser::lsReading)
    bug("pieces give other entries than the whole", reply);

  // Bounds at the listing's own size and count, or one below: what is handed on stays within
  // them, and a refusal has its reason.
  const qsizetype maxBytes = std::max<qsizetype>(0, reply.size() - (nowBits & 1));
  const qsizetype maxEntries = std::max<qsizetype>(0, whole.size() - ((nowBits >> 1) & 1));
  const QList<TFtpListEntry> bounded = inPieces(reply, machine, now, piece, maxBytes, maxEntries, &state);
  if (bounded.size() > maxEntries) bug("more entries than allowed", reply);
  if (!sameEntries(bounded, whole.mid(0, bounded.size())))
    bug("bounded entries differ from the first ones", reply);
  if (state == TFtpListingParser::lsReading && (reply.size() > maxBytes || whole.size() > maxEntries))
    bug("a listing past its bounds was taken", reply);
  if (state == TFtpListingParser::lsTooLarge && reply.size() <= maxBytes) bug("refused as too large", reply);
  if (state == TFtpListingParser::lsTooManyEntries && whole.size() <= maxEntries)
    bug("refused for too many entries", reply);
  return 0;
}
