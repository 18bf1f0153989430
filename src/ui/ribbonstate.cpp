/*
 * Loads and saves the ribbon's state file with Qt's XML stream reader and writer. load resets the
 * object, reads the file within a 1 MiB bound, parses into a separate TRibbonState and copies that
 * over only after the reader reports no error, so any failure leaves the defaults in place.
 */
#include "ui/ribbonstate.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "base/exception.h"
#include "settings/atomicfile.h"

namespace {
// Reads the children of the current element, keeping the text of each one named item and skipping
// others, until the list's end tag; the reader then stands ready for the list's next sibling.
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
  if (!QFile::exists(fileName)) return true;
  QByteArray bytes;
  try {
    // Read as configuration, without waiting, and bounded: the ribbon's state is small.
    bytes = readWholeFile(fileName, 1 << 20, TReadRule::Configuration);
  } catch (const std::exception& e) {
    *error = exceptionMessage(e);
    return false;
  }
  TRibbonState read;
  QXmlStreamReader xml(bytes);
  // The first start element must be the root "ribbon"; an empty or unparsable document fails here
  // too.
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
      // Skipping an unknown element as a whole keeps the loop at the level of the root's children.
      xml.skipCurrentElement();
    }
  }
  // The loop also stops at a parse error, so malformed XML is reported here instead of being half
  // applied.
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
