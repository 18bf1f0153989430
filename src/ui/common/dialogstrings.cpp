#include "ui/common/dialogstrings.h"

#include "ui/common/filenameedit.h"

TDialogStrings::TDialogStrings(const QString& name, const QString& title, const QString& filter,
                               QObject* parent)
    : QObject(parent), Title(title), Filter(filter) {
  setObjectName(name);
}

QString TDialogStrings::qtFilter() const { return TFileNameEdit::qtFilter(Filter); }
