// The settings a page edits, bound to their controls by one table: each row names a property of
// the settings' property table and the control that edits it. load() writes every property's
// value into its control, save() every control's value into its property.
//
// A control is a check box (a Boolean), a spin box (an Integer), a line edit, file-name edit,
// plain-text edit or editable combo box (a String), or a button group whose checked button's id is
// the Integer (a value no button has checks none; none checked saves -1).
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

class QObject;
class TSettings;
struct TPropInfo;

class TSettingsBinding {
 public:
  struct TRow {
    const char* Property;
    QObject* Control;
  };

  TSettingsBinding() = default;
  // Raises TException for a property the settings do not have or a control of another kind.
  explicit TSettingsBinding(std::initializer_list<TRow> rows);

  void load(const TSettings& settings) const;
  void save(TSettings& settings) const;
  // The bound properties in the table's order.
  QStringList properties() const;

 private:
  struct TBound {
    const TPropInfo* Info;
    QObject* Control;
  };
  std::vector<TBound> FRows;
};
