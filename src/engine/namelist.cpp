/*
 * Builds and slices the packed name list: each name is appended to one byte buffer while FEnds
 * records the offset just after it, so name i spans from the previous end to its own.
 */
#include "engine/namelist.h"

// Sums the bytes first so the buffer and the ends are each reserved once.
TNameList::TNameList(const QByteArrayList& names) {
  qsizetype bytes = 0;
  for (const QByteArray& n : names) bytes += n.size();
  reserve(names.size(), bytes);
  for (const QByteArray& n : names) append(n);
}

TNameList::TNameList(std::initializer_list<QByteArrayView> names) {
  for (const QByteArrayView n : names) append(n);
}

void TNameList::reserve(qsizetype count, qsizetype bytes) {
  FEnds.reserve(std::size_t(count));
  FBytes.reserve(bytes);
}

void TNameList::append(QByteArrayView name) {
  FBytes.append(name);
  // Ends are 32-bit offsets, so the buffer has to stay below 4 GiB.
  FEnds.push_back(std::uint32_t(FBytes.size()));
}

void TNameList::append(QByteArrayView head, QByteArrayView tail) {
  // Head and tail are stored back to back with a single end, so they read back as one name.
  FBytes.append(head);
  FBytes.append(tail);
  FEnds.push_back(std::uint32_t(FBytes.size()));
}

void TNameList::clear() {
  // Assigning fresh objects gives the memory back, which clearing would keep.
  FBytes = QByteArray();
  FEnds = std::vector<std::uint32_t>();
}

TNameList TNameList::mid(qsizetype first, qsizetype count) const {
  TNameList out;
  if (count <= 0) return out;
  // Example: names "ab", "c", "def" have ends 2, 3, 6; mid(1, 2) copies bytes 2 to 6, "cdef", with
  // ends rebased to 1 and 4.
  const std::uint32_t begin = first == 0 ? 0 : FEnds[std::size_t(first) - 1];
  const std::uint32_t end = FEnds[std::size_t(first + count) - 1];
  out.FBytes = QByteArray(FBytes.constData() + begin, qsizetype(end - begin));
  out.FEnds.reserve(std::size_t(count));
  for (qsizetype i = first; i < first + count; ++i) out.FEnds.push_back(FEnds[std::size_t(i)] - begin);
  return out;
}

QByteArrayList TNameList::toList() const {
  QByteArrayList out;
  out.reserve(size());
  for (const QByteArrayView n : *this) out << n.toByteArray();
  return out;
}
