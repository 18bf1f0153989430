#include "settings/obscure.h"

#include "base/exception.h"

QString defaultObscurePassphrase() { return {}; }
QString obscurePassphrase() { return defaultObscurePassphrase(); }
QString ObscureText(const QString& text) { return ObscureText(text, obscurePassphrase()); }
QString UnobscureText(const QString& text) { return UnobscureText(text, obscurePassphrase()); }
QString ObscureText(const QString&, const QString&) { throw TException(QStringLiteral("not ready")); }
QString UnobscureText(const QString&, const QString&) { throw TException(QStringLiteral("not ready")); }
