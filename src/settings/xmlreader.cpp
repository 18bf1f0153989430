#include "base/exception.h"
#include "settings/xmldom.h"

TXmlDocument parseXml(const QByteArray&) { throw TException(QStringLiteral("XML reader not ready")); }
