#include "ui/ribbonstate.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "settings/atomicfile.h"

namespace {
QStringList readList(QXmlStreamReader& xml, QLatin1String item) {
  QStringList list;
  while (xml.readNextStartElement()) {
    if (xml.name() == item)
      list << xml.readElementText();
    else
      xml.skipCurrentElement();
  }
  return list;
}
}  // namespace

bool TRibbonState::load(const QString& fileName, QString* error) {
  *this = TRibbonState();
  QFile file(fileName);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return false;
  }
  TRibbonState read;
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("ribbon")) {
    *error = QStringLiteral("no ribbon state");
    return false;
  }
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("minimized")) {
      read.Minimized = xml.readElementText().trimmed() == QLatin1String("true");
    } else if (xml.name() == QLatin1String("quickAccessToolbar")) {
      read.HasQuickAccess = true;
      read.QuickAccess = readList(xml, QLatin1String("command"));
    } else if (xml.name() == QLatin1String("pinned")) {
      read.Pinned = readList(xml, QLatin1String("file"));
    } else {
      xml.skipCurrentElement();
    }
  }
  if (xml.hasError()) {
    *error = xml.errorString();
    return false;
  }
  *this = read;
  return true;
}

void TRibbonState::save(const QString& fileName) const {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(2);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("ribbon"));
  xml.writeTextElement(QStringLiteral("minimized"),
                       Minimized ? QStringLiteral("true") : QStringLiteral("false"));
  xml.writeStartElement(QStringLiteral("quickAccessToolbar"));
  for (const QString& c : QuickAccess) xml.writeTextElement(QStringLiteral("command"), c);
  xml.writeEndElement();
  xml.writeStartElement(QStringLiteral("pinned"));
  for (const QString& p : Pinned) xml.writeTextElement(QStringLiteral("file"), p);
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  writeFileAtomically(fileName, bytes);
}
