// A list of file names kept one after the other in one buffer, with where each ends: what a
// settling tick hands to the composition. A burst hands on tens of thousands of names at once;
// a byte array of its own per name would cost its header and the heap's overhead beside every
// name (about twice the name), while the waiting list still holds them.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

class TNameList final {
 public:
  TNameList() = default;
  // A list of the caller's own (the action test, tests).
  TNameList(const QByteArrayList& names);  // NOLINT(google-explicit-constructor)
  TNameList(std::initializer_list<QByteArrayView> names);

  // Room for count names of bytes bytes in all.
  void reserve(qsizetype count, qsizetype bytes);
  void append(QByteArrayView name);
  // Appends one name made of two parts (a folder and its last component).
  void append(QByteArrayView head, QByteArrayView tail);
  void clear();

  qsizetype size() const { return qsizetype(FEnds.size()); }
  bool isEmpty() const { return FEnds.empty(); }
  QByteArrayView operator[](qsizetype i) const {
    const std::uint32_t begin = i == 0 ? 0 : FEnds[std::size_t(i) - 1];
    return QByteArrayView(FBytes.constData() + begin, qsizetype(FEnds[std::size_t(i)] - begin));
  }
  // The bytes of all names together.
  qsizetype byteSize() const { return FBytes.size(); }
  // Names [first, first + count) as a list of their own.
  TNameList mid(qsizetype first, qsizetype count) const;
  QByteArrayList toList() const;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = QByteArrayView;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = QByteArrayView;
    const_iterator() = default;
    const_iterator(const TNameList* list, qsizetype i) : FList(list), FIndex(i) {}
    QByteArrayView operator*() const { return (*FList)[FIndex]; }
    const_iterator& operator++() {
      ++FIndex;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++FIndex;
      return was;
    }
    const_iterator& operator+=(qsizetype n) {
      FIndex += n;
      return *this;
    }
    const_iterator operator+(qsizetype n) const { return const_iterator(FList, FIndex + n); }
    qsizetype operator-(const const_iterator& other) const { return FIndex - other.FIndex; }
    bool operator==(const const_iterator& other) const { return FIndex == other.FIndex; }
    bool operator!=(const const_iterator& other) const { return FIndex != other.FIndex; }

   private:
    const TNameList* FList = nullptr;
    qsizetype FIndex = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  friend bool operator==(const TNameList& a, const TNameList& b) {
    return a.FEnds == b.FEnds && a.FBytes == b.FBytes;
  }

 private:
  QByteArray FBytes;
  std::vector<std::uint32_t> FEnds;  // where each name ends in FBytes
};
