/*
 * Keeps the title and filter as properties under the given object name.
 */
#include "ui/common/dialogstrings.h"

TDialogStrings::TDialogStrings(const QString& name, const QString& title, const QString& filter,
                               QObject* parent)
    : QObject(parent), Title(title), Filter(filter) {
  setObjectName(name);
}
