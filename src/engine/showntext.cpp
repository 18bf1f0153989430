/*
 * Builds and flattens texts made of a head and a shared body: after() copies only the old and new
 * heads, and toUtf8() hands back the body itself when there is nothing to join.
 */
#include "engine/showntext.h"

#include <cstring>

#include "base/utf8.h"

TShownText::TShownText(const QString& text) : FBody(toUtf8Exact(text)) {}

TShownText::TShownText(QByteArray head, QByteArray body, qsizetype from)
    : FHead(std::move(head)), FBody(std::move(body)), FFrom(from) {}

TShownText TShownText::after(QByteArrayView head) const {
  QByteArray joined(head.size() + FHead.size(), Qt::Uninitialized);
  if (!head.isEmpty()) std::memcpy(joined.data(), head.data(), size_t(head.size()));
  if (!FHead.isEmpty()) std::memcpy(joined.data() + head.size(), FHead.constData(), size_t(FHead.size()));
  return TShownText(std::move(joined), FBody, FFrom);
}

QByteArray TShownText::toUtf8() const {
  // With no head and no offset, the body is returned as it is and its data stays shared, so a long
  // file list is not copied here.
  if (FHead.isEmpty() && FFrom == 0) return FBody;
  QByteArray bytes(size(), Qt::Uninitialized);
  const QByteArrayView rest = body();
  if (!FHead.isEmpty()) std::memcpy(bytes.data(), FHead.constData(), size_t(FHead.size()));
  if (!rest.isEmpty()) std::memcpy(bytes.data() + FHead.size(), rest.data(), size_t(rest.size()));
  return bytes;
}

QString TShownText::toString() const {
  // Without a head, the body is decoded straight from its view, with no joined copy made first.
  if (FHead.isEmpty()) return QString::fromUtf8(body());
  return QString::fromUtf8(toUtf8());
}
