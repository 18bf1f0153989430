/*
 * Loads and saves the ribbon's state file with the program's XML DOM reader and Qt's stream
 * writer. load resets the object first, fills a separate TRibbonState and copies it over only when
 * the whole file was accepted, so any failure leaves the defaults. save always writes all three
 * elements, an empty toolbar list included, and hands the bytes to writeFileAtomically.
 */
#include "ui/ribbon/ribbonstate.h"

#include <QFile>
#include <QXmlStreamWriter>

#include "base/exception.h"
#include "settings/atomicfile.h"
#include "settings/xmldom.h"

namespace {
// Collects the text of the direct children named item, in document order; children with other
// names are passed over.
QStringList readList(const TXmlElement& list, const QString& item) {
  QStringList out;
  for (const auto& child : list.children())
    if (child->name() == item) out << child->text();
  return out;
}
}  // namespace

bool TRibbonState::load(const QString& fileName, QString* error) {
  *this = TRibbonState();
  if (!QFile::exists(fileName)) return true;
  TXmlDocument xml;
  try {
    // Read as configuration, without waiting, and bounded: the ribbon's state is small.
    xml = parseXml(readWholeFile(fileName, 1 << 20, TReadRule::Configuration));
  } catch (const std::exception& e) {
    *error = exceptionMessage(e);
    return false;
  }
  if (xml.Root.name() != QLatin1String("ribbon")) {
    *error = QStringLiteral("no ribbon state");
    return false;
  }
  TRibbonState read;
  // Unknown elements are ignored, and a repeated element overwrites what an earlier one of the
  // same name read.
  for (const auto& element : xml.Root.children()) {
    if (element->name() == QLatin1String("minimized")) {
      read.Minimized = element->text().trimmed() == QLatin1String("true");
    } else if (element->name() == QLatin1String("quickAccessToolbar")) {
      // Set even when the list is empty, so a toolbar the user emptied stays empty instead of
      // falling back to the markup's defaults.
      read.HasQuickAccess = true;
      read.QuickAccess = readList(*element, QStringLiteral("command"));
    } else if (element->name() == QLatin1String("pinned")) {
      read.Pinned = readList(*element, QStringLiteral("file"));
    }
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
