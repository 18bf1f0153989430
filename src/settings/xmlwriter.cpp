#include "base/exception.h"
#include "settings/xmldom.h"

QByteArray writeXml(const TXmlDocument&) { throw TException(QStringLiteral("XML writer not ready")); }
