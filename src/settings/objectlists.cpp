/*
 * Collects the list's strings, in order, into a plain QStringList.
 */
#include "settings/objectlists.h"

QStringList TStringList::strings() const {
  QStringList out;
  out.reserve(Count());
  for (const auto& item : FItems) out << item.Str;
  return out;
}
