#include "base/runmode.h"

namespace {
// The parameter after its switch character, or an empty view when it has none.
QStringView switchBody(QStringView parameter) {
  if (parameter.size() < 2 || (parameter[0] != QLatin1Char('/') && parameter[0] != QLatin1Char('-')))
    return {};
  return parameter.mid(1);
}
}  // namespace

bool isSwitch(QStringView parameter, QStringView name) {
  const QStringView body = switchBody(parameter);
  return !body.isEmpty() && body.compare(name, Qt::CaseInsensitive) == 0;
}

bool beginsWithSwitch(QStringView parameter, QStringView name) {
  const QStringView body = switchBody(parameter);
  return !body.isEmpty() && body.startsWith(name, Qt::CaseInsensitive);
}

std::optional<QString> switchValue(QStringView parameter, QStringView name) {
  const QStringView body = switchBody(parameter);
  if (body.size() <= name.size() || body[name.size()] != QLatin1Char('=') ||
      !body.startsWith(name, Qt::CaseInsensitive))
    return std::nullopt;
  return body.mid(name.size() + 1).toString();
}

bool IsServiceMode(const QStringList& arguments) {
  for (const QString& a : arguments)
    if (isSwitch(a, u"svc")) return true;
  return false;
}
