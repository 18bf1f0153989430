/*
 * Moves setting values between a page's controls and a TSettings through TPropInfo entries from
 * TSettings::propertyTable. The constructor looks up each row's property name once and uses
 * controlFits to check that the control edits that property's kind. After that, load and save pass
 * QVariants without further checks. writeControl and readControl pick the first branch whose class
 * matches the control.
 */
#include "ui/pages/settingsbinding.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <algorithm>

#include "base/exception.h"
#include "settings/proptable.h"
#include "settings/settings.h"
#include "ui/common/filenameedit.h"

namespace {
void writeControl(QObject* control, const QVariant& value) {
  if (auto* group = qobject_cast<QButtonGroup*>(control)) {
    // button(id) is null for an id no button has, e.g. -1, or 3 in a three-item group.
    if (QAbstractButton* item = group->button(value.toInt())) {
      item->setChecked(true);
    } else {
      // An index outside the group checks no item.
      group->setExclusive(false);
      for (QAbstractButton* b : group->buttons()) b->setChecked(false);
      group->setExclusive(true);
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setChecked(value.toBool());
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    spin->setValue(value.toInt());
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    memo->setPlainText(value.toString());
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // On an editable combo this puts the text in its edit; on a non-editable one it selects an
    // item with that text, if there is one.
    combo->setCurrentText(value.toString());
  } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(value.toString());
  } else if (auto* file = qobject_cast<TFileNameEdit*>(control)) {
    file->setText(value.toString());
  }
}

QVariant readControl(const QObject* control) {
  // -1 when no button in the group is checked.
  if (auto* group = qobject_cast<const QButtonGroup*>(control)) return group->checkedId();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->isChecked();
  if (auto* spin = qobject_cast<const QSpinBox*>(control)) return spin->value();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return memo->toPlainText();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  if (auto* line = qobject_cast<const QLineEdit*>(control)) return line->text();
  if (auto* file = qobject_cast<const TFileNameEdit*>(control)) return file->text();
  // An invalid QVariant; the constructor's controlFits check rejects controls of any other kind,
  // so bound rows do not reach this.
  return {};
}

// The kind of value a control edits.
bool controlFits(const QObject* control, TPropKind kind) {
  // Both hold an int: the group's checked id, or the spin box's value.
  if (qobject_cast<const QButtonGroup*>(control) || qobject_cast<const QSpinBox*>(control))
    return kind == TPropKind::Integer;
  // Only a checkable button holds a Boolean; a plain push button is refused.
  if (auto* button = qobject_cast<const QAbstractButton*>(control))
    return kind == TPropKind::Boolean && button->isCheckable();
  if (qobject_cast<const QPlainTextEdit*>(control) || qobject_cast<const QComboBox*>(control) ||
      qobject_cast<const QLineEdit*>(control) || qobject_cast<const TFileNameEdit*>(control))
    return kind == TPropKind::String;
  return false;
}
}  // namespace

TSettingsBinding::TSettingsBinding(std::initializer_list<TRow> rows) {
  const TPropTable& table = TSettings::propertyTable();
  for (const TRow& row : rows) {
    const QString name = QString::fromLatin1(row.Property);
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const TPropInfo& info) { return info.Name == name; });
    if (found == table.end()) throw TException(QStringLiteral("No setting named %1").arg(name));
    // A null control fails here as well, before any use.
    if (!row.Control || !controlFits(row.Control, found->Kind))
      throw TException(QStringLiteral("The control bound to %1 does not edit its kind of value").arg(name));
    // Rows keep the order in which they were passed in.
    FRows.push_back({&*found, row.Control});
  }
}

void TSettingsBinding::load(const TSettings& settings) const {
  // Get returns the property's value as a QVariant, which writeControl converts to what the
  // control takes.
  for (const TBound& row : FRows) writeControl(row.Control, row.Info->Get(settings));
}

void TSettingsBinding::save(TSettings& settings) const {
  // Set receives whatever readControl produced for the control's kind.
  for (const TBound& row : FRows) row.Info->Set(settings, readControl(row.Control));
}

QStringList TSettingsBinding::properties() const {
  QStringList names;
  // Names come in the order the rows were passed to the constructor.
  for (const TBound& row : FRows) names << row.Info->Name;
  return names;
}
