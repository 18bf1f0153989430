// A text the logs show of a run (its parameters, its command line, its entry in the list of
// running actions), kept as UTF-8: a head followed by a body that may be shared. A run of a large
// batch shows its whole file list, up to 128 kB; as UTF-8 and shared, that list is kept once (in
// run mode 1 usually as the value of the child's FILE variable) instead of as several texts of
// two bytes a character. Made from a QString where a caller has one; made into one only when a
// line is written.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>

class TShownText final {
 public:
  TShownText() = default;
  // Implicit: a text given as a QString is kept as its UTF-8.
  TShownText(const QString& text);  // NOLINT(google-explicit-constructor)
  // head followed by body from byte `from` on; body is shared, not copied.
  TShownText(QByteArray head, QByteArray body, qsizetype from = 0);
  TShownText(const TShownText&) = default;
  TShownText& operator=(const TShownText&) = default;
  // A text moved from is empty.
  TShownText(TShownText&& other) noexcept
      : FHead(std::move(other.FHead)), FBody(std::move(other.FBody)), FFrom(std::exchange(other.FFrom, 0)) {}
  TShownText& operator=(TShownText&& other) noexcept {
    FHead = std::move(other.FHead);
    FBody = std::move(other.FBody);
    FFrom = std::exchange(other.FFrom, 0);
    return *this;
  }

  // The same text after this head (copied; the body stays shared).
  TShownText after(QByteArrayView head) const;

  QByteArrayView head() const { return FHead; }
  QByteArrayView body() const { return QByteArrayView(FBody).sliced(FFrom); }
  qsizetype size() const { return FHead.size() + FBody.size() - FFrom; }
  bool isEmpty() const { return size() == 0; }
  QByteArray toUtf8() const;
  QString toString() const;

  friend bool operator==(const TShownText& a, const TShownText& b) {
    return a.size() == b.size() && a.toUtf8() == b.toUtf8();
  }
  friend bool operator==(const TShownText& a, const QString& b) { return a.toString() == b; }

 private:
  QByteArray FHead;
  QByteArray FBody;
  qsizetype FFrom = 0;
};
