// The document writer: the program's fixed layout (CR LF, two-blank indentation, short empty
// elements, all five markup characters escaped). Names are checked against what the reader
// accepts, so everything written can be read back.
#include "base/exception.h"
#include "settings/xmldom.h"

namespace {

const QLatin1String kCrLf("\r\n");

void appendIndent(QString& out, int depth) {
  for (int i = 0; i < depth; ++i) out += QLatin1String("  ");
}

bool isNameStart(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         (c >= 0x80 && c != 0xFFFE && c != 0xFFFF);
}

bool isNameChar(char16_t c) { return isNameStart(c) || c == '-' || c == '.'; }

void checkName(const QString& name, const char* what) {
  bool ok = !name.isEmpty() && isNameStart(name.at(0).unicode());
  for (QChar c : name) ok = ok && isNameChar(c.unicode());
  if (!ok)
    throw TException(
        QStringLiteral("PROGRAMMING ERROR: cannot write %1 \"%2\"").arg(QLatin1String(what), name));
}

// Appends text with markup characters escaped. In element text a line break (LF, CR LF or CR)
// becomes CR LF; in attribute values line breaks and tabs are written as references so that
// attribute normalisation on reading keeps them.
void appendEscaped(QString& out, const QString& text, bool attribute) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    switch (c) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      case '\'':
        out += QLatin1String("&apos;");
        break;
      case '"':
        out += QLatin1String("&quot;");
        break;
      case '\r':
      case '\n':
        if (attribute) {
          out += c == '\r' ? QLatin1String("&#13;") : QLatin1String("&#10;");
        } else {
          out += kCrLf;
          if (c == '\r' && i + 1 < n && text.at(i + 1) == QChar('\n')) ++i;
        }
        break;
      case '\t':
        if (attribute)
          out += QLatin1String("&#9;");
        else
          out += QChar(c);
        break;
      default:
        if (c < 0x20)
          out += QStringLiteral("&#%1;").arg(int(c));
        else
          out += QChar(c);
    }
  }
}

// Appends text as it is, with every line break written as CR LF.
void appendLines(QString& out, const QString& text) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c == QChar('\r') || c == QChar('\n')) {
      out += kCrLf;
      if (c == QChar('\r') && i + 1 < n && text.at(i + 1) == QChar('\n')) ++i;
    } else {
      out += c;
    }
  }
}

void appendElement(QString& out, const TXmlElement& root) {
  // Iterative walk: (element, next child index, depth).
  struct TFrame {
    const TXmlElement* element;
    int next;
    int depth;
  };
  std::vector<TFrame> stack;
  auto openTag = [&](const TXmlElement& e, int depth) {
    checkName(e.name(), "element name");
    appendIndent(out, depth);
    out += QChar('<');
    out += e.name();
    for (const auto& a : e.attributes()) {
      checkName(a.Name, "attribute name");
      out += QChar(' ');
      out += a.Name;
      out += QLatin1String("=\"");
      appendEscaped(out, a.Value, true);
      out += QChar('"');
    }
    if (e.childCount() > 0) {
      out += QChar('>');
      out += kCrLf;
      stack.push_back({&e, 0, depth});
    } else if (e.text().isEmpty()) {
      out += QLatin1String("/>");
      out += kCrLf;
    } else {
      out += QChar('>');
      appendEscaped(out, e.text(), false);
      out += QLatin1String("</");
      out += e.name();
      out += QChar('>');
      out += kCrLf;
    }
  };
  openTag(root, 0);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.next < top.element->childCount()) {
      const TXmlElement& child = top.element->child(top.next++);
      openTag(child, top.depth + 1);
    } else {
      appendIndent(out, top.depth);
      out += QLatin1String("</");
      out += top.element->name();
      out += QChar('>');
      out += kCrLf;
      stack.pop_back();
    }
  }
}

}  // namespace

QByteArray writeXml(const TXmlDocument& document) {
  QString out;
  out += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  out += kCrLf;
  for (const auto& node : document.Prolog) {
    if (node.kind == TXmlPrologNode::Comment) {
      bool ok = !node.Value.contains(QLatin1String("--")) && !node.Value.endsWith(QChar('-'));
      for (QChar c : node.Value)
        ok = ok && (c.unicode() >= 0x20 || c == QChar('\t') || c == QChar('\r') || c == QChar('\n'));
      if (!ok)
        throw TException(QStringLiteral("PROGRAMMING ERROR: cannot write comment \"%1\"").arg(node.Value));
      out += QLatin1String("<!--");
      appendLines(out, node.Value);
      out += QLatin1String("-->");
    } else {
      for (QChar c : node.Value)
        if (c != QChar(' ') && c != QChar('\t') && c != QChar('\r') && c != QChar('\n'))
          throw TException(QStringLiteral("PROGRAMMING ERROR: text outside the root element"));
      appendLines(out, node.Value);
    }
  }
  appendElement(out, document.Root);
  return out.toUtf8();
}
