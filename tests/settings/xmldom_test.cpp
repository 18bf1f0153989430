/*
 * Tests the XML reader and writer against each other and against fixed texts. Two builders make
 * documents whose exact written form is given as LF text, and crlf turns that text into the CRLF
 * output writeXml produces, so each fixture serves both writing and reading. Beyond the byte-exact
 * round trip, the tests cover how element texts and attributes come back and which XML forms from
 * other writers are accepted. They also cover the positioned message for each kind of bad input,
 * truncated input, the size and nesting limits, and what the writer refuses to emit.
 */
#include "settings/xmldom.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/exception.h"

namespace {

// Replaces every LF with CRLF. This also turns the break inside the Folder text into CRLF, so a
// newline in element text is written as CRLF too.
QByteArray crlf(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

// Message of the TException parseXml throws; fails the test when it does not throw.
QString parseError(const QByteArray& bytes) {
  try {
    parseXml(bytes);
  } catch (const TException& e) {
    return e.message();
  }
  // Only the first 200 bytes go into the failure message, since inputs include the 50 MB document.
  ADD_FAILURE() << "no error for: " << bytes.left(200).constData();
  return {};
}

// Covers a comment sharing its line with the root start tag, an attribute on the root, a
// multi-line text, all five escaped characters, and an empty element written in its short form.
TXmlDocument settingsShapedDocument() {
  TXmlDocument doc;
  doc.addComment(QStringLiteral("Tolvane 4.5 from https://example.org/tolvane"));
  doc.Root.setName(QStringLiteral("settings"));
  doc.Root.setAttribute(QStringLiteral("UseRTTI"), QStringLiteral("True"));
  doc.Root.appendChild(QStringLiteral("Version"), QStringLiteral("0"));
  doc.Root.appendChild(QStringLiteral("Folder"), QStringLiteral("/srv/in\n/srv/other"));
  doc.Root.appendChild(QStringLiteral("CommandLine"), QStringLiteral("a & b <c> 'd' \"e\""));
  doc.Root.appendChild(QStringLiteral("LogFilename"));
  doc.Root.appendChild(QStringLiteral("HowToRun"), QStringLiteral("-1"));
  return doc;
}

const char* const kSettingsShaped =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!--Tolvane 4.5 from https://example.org/tolvane--><settings UseRTTI=\"True\">\n"
    "  <Version>0</Version>\n"
    "  <Folder>/srv/in\n/srv/other</Folder>\n"
    "  <CommandLine>a &amp; b &lt;c&gt; &apos;d&apos; &quot;e&quot;</CommandLine>\n"
    "  <LogFilename/>\n"
    "  <HowToRun>-1</HowToRun>\n"
    "</settings>\n";

// The texts added between prolog comments put each comment on its own line. Element names made
// only of digits, which standard XML names do not allow, are written and read as given.
TXmlDocument streamShapedDocument() {
  TXmlDocument doc;
  doc.addComment(QStringLiteral("signature=\"TSerializableObject-signature\" version=\"4\" flags=\"\""));
  doc.addText(QStringLiteral("\r\n"));
  doc.addComment(QStringLiteral("https://example.org/tolvane"));
  doc.addText(QStringLiteral("\r\n"));
  doc.Root.setName(QStringLiteral("object"));
  doc.Root.appendChild(QStringLiteral("ClassName"), QStringLiteral("TRecord"));
  doc.Root.appendChild(QStringLiteral("PropCount"), QStringLiteral("1"));
  // appendChild returns the new child, so calls chain to build nested elements.
  TXmlElement& record = doc.Root.appendChild(QStringLiteral("Properties")).appendChild(QStringLiteral("0"));
  record.appendChild(QStringLiteral("PropName"), QStringLiteral("Items"));
  TXmlElement& items = record.appendChild(QStringLiteral("PropValue"));
  items.appendChild(QStringLiteral("0"))
      .appendChild(QStringLiteral("Obj"))
      .setAttribute(QStringLiteral("som"), QStringLiteral("0"));
  return doc;
}

const char* const kStreamShaped =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!--signature=\"TSerializableObject-signature\" version=\"4\" flags=\"\"-->\n"
    "<!--https://example.org/tolvane-->\n"
    "<object>\n"
    "  <ClassName>TRecord</ClassName>\n"
    "  <PropCount>1</PropCount>\n"
    "  <Properties>\n"
    "    <0>\n"
    "      <PropName>Items</PropName>\n"
    "      <PropValue>\n"
    "        <0>\n"
    "          <Obj som=\"0\"/>\n"
    "        </0>\n"
    "      </PropValue>\n"
    "    </0>\n"
    "  </Properties>\n"
    "</object>\n";

}  // namespace

TEST(XmlWriter, WritesTheDocumentLayoutByteForByte) {
  EXPECT_EQ(writeXml(settingsShapedDocument()), crlf(kSettingsShaped));
  EXPECT_EQ(writeXml(streamShapedDocument()), crlf(kStreamShaped));
}

TEST(XmlReader, ReadsWrittenDocumentsBackToTheSameBytes) {
  for (const char* text : {kSettingsShaped, kStreamShaped}) {
    const QByteArray bytes = crlf(text);
    // Writing the parsed document must reproduce the input exactly, prolog comments and line
    // layout included.
    const TXmlDocument doc = parseXml(bytes);
    EXPECT_EQ(writeXml(doc), bytes);
  }
  const TXmlDocument doc = parseXml(crlf(kStreamShaped));
  ASSERT_EQ(doc.prologComments().size(), 2);
  EXPECT_EQ(doc.prologComments().at(0),
            QStringLiteral("signature=\"TSerializableObject-signature\" version=\"4\" flags=\"\""));
  EXPECT_EQ(doc.Root.name(), QStringLiteral("object"));
  // The indentation between children is not stored as the root's text.
  EXPECT_TRUE(doc.Root.text().isEmpty());
  // Qt::CaseInsensitive lets the lowercase name match Properties.
  const TXmlElement* obj = doc.Root.firstChild(QStringLiteral("properties"), Qt::CaseInsensitive);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->child(0).name(), QStringLiteral("0"));
  // child(1) is PropValue, which follows PropName; the path ends at Obj inside the inner 0.
  EXPECT_EQ(obj->child(0).child(1).child(0).child(0).attribute(QStringLiteral("som")), QStringLiteral("0"));
  EXPECT_EQ(obj->child(0).line(), 8);
}

TEST(XmlReader, ElementTextsRoundTrip) {
  // Line ends come back as LF, whatever form they were given in.
  struct Case {
    QString written;
    QString read;
  } cases[] = {
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("two\nlines"), QStringLiteral("two\nlines")},
      {QStringLiteral("two\r\nlines\rthree"), QStringLiteral("two\nlines\nthree")},
      {QStringLiteral("& < > ' \" ]]> &amp;"), QStringLiteral("& < > ' \" ]]> &amp;")},
      {QStringLiteral("  padded\t"), QStringLiteral("  padded\t")},
      {QStringLiteral("   "), QStringLiteral("   ")},
      {QStringLiteral("Grüße € 日本 \U0001F600"), QStringLiteral("Grüße € 日本 \U0001F600")},
      {QStringLiteral("bell\x07 esc\x1b"), QStringLiteral("bell\x07 esc\x1b")},
      {QStringLiteral("C:\\Tools\\echo.bat %FILE%"), QStringLiteral("C:\\Tools\\echo.bat %FILE%")},
  };
  for (const auto& c : cases) {
    TXmlDocument doc;
    doc.Root.setName(QStringLiteral("r"));
    // The same string goes into an element text and an attribute, so each case checks both
    // escaping paths; for example, "two\r\nlines\rthree" reads back from the element as
    // "two\nlines\nthree".
    doc.Root.appendChild(QStringLiteral("v"), c.written);
    doc.Root.setAttribute(QStringLiteral("a"), c.written);
    const TXmlDocument back = parseXml(writeXml(doc));
    EXPECT_EQ(back.Root.child(0).text(), c.read) << c.written.toStdString();
    // Attribute values keep their exact characters, CR included.
    EXPECT_EQ(back.Root.attribute(QStringLiteral("a")), c.written) << c.written.toStdString();
  }
}

TEST(XmlReader, AcceptsTheXmlFormsOtherWritersUse) {
  struct Case {
    QByteArray input;
    QString text;  // of the root's first child
  } cases[] = {
      {"\xEF\xBB\xBF<r><v>bom</v></r>", QStringLiteral("bom")},
      {"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r><v>x</v></r>", QStringLiteral("x")},
      {"<r><v><![CDATA[<a> & ]] ]]></v></r>", QStringLiteral("<a> & ]] ")},
      {"<r><v>a<![CDATA[b]]>c&#65;&#x42;&#x1F600;</v></r>", QStringLiteral("abcAB\U0001F600")},
      {"<r><!-- note --><v><!--x-->t<?pi data?>u</v></r>", QStringLiteral("tu")},
      {"<r\n><v\tk = \"1\" >t</v\n></r >", QStringLiteral("t")},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>\xE9t\xE9</v></r>", QStringLiteral("été")},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><v>\x80 \x93q\x94</v></r>",
       QStringLiteral("€ “q”")},
      {QByteArray("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), QString()},
      {"<r><0><1>n</1></0></r>", QString()},
  };
  // A parse failure is reported with its message instead of ending the test. Roots without
  // children skip the comparison; the UTF-16 input is checked after the loop.
  for (const auto& c : cases) {
    try {
      const TXmlDocument doc = parseXml(c.input);
      if (doc.Root.childCount() > 0) {
        EXPECT_EQ(doc.Root.child(0).text(), c.text) << c.input.constData();
      }
    } catch (const TException& e) {
      ADD_FAILURE() << c.input.constData() << ": " << e.message().toStdString();
    }
  }
  EXPECT_EQ(parseXml(QByteArray("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18)).Root.text(), QStringLiteral("é"));
  EXPECT_EQ(parseXml("<r><0><1>n</1></0></r>").Root.child(0).child(0).text(), QStringLiteral("n"));
  // A literal newline and tab in an attribute value become spaces, while the character reference
  // &#10; keeps a newline.
  EXPECT_EQ(parseXml("<r a=\"x\ny\tz\" b='&#10;'/>").Root.attribute(QStringLiteral("a")),
            QStringLiteral("x y z"));
  EXPECT_EQ(parseXml("<r a=\"x\ny\tz\" b='&#10;'/>").Root.attribute(QStringLiteral("b")),
            QStringLiteral("\n"));
}

TEST(XmlReader, RefusesBadInputWithAPositionedMessage) {
  struct Case {
    QByteArray input;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: empty document"},
      {" \r\n ", "no root element"},
      {"<r><v>text</v>", "line 1, column 15: unexpected end of document inside element <r>"},
      {"<r><v>te", "unexpected end of document inside element <v>"},
      {"<r a=\"1", "unexpected end of document inside an attribute value"},
      {"<r><!-- x", "unexpected end of document inside a comment"},
      {"<r><![CDATA[x", "unexpected end of document inside a CDATA section"},
      {"<r>&am", "unexpected end of document inside an entity reference"},
      {"<r><a></b></r>", "line 1, column 9: end tag </b> does not match start tag <a> of line 1"},
      {"<r>\n<a>\n</r>", "line 3, column 3: end tag </r> does not match start tag <a> of line 2"},
      {"<r>&nbsp;</r>", "line 1, column 4: unknown entity \"&nbsp;\""},
      {"<r>a & b</r>", "\"&\" not followed by an entity reference"},
      {"<r>&#0;</r>", "character reference to an invalid character"},
      {"<r>&#xD800;</r>", "character reference to an invalid character"},
      {"<r>&#99999999;</r>", "character reference out of range"},
      {"<r>&#x;</r>", "invalid character reference"},
      {"<r>\n  <v>ok \xC3\x28</v></r>", "line 2, column 9: invalid UTF-8 sequence"},
      {"<r>\xFF</r>", "line 1, column 4: invalid UTF-8 byte 0xFF"},
      {"<r>\xE2\x82</r>", "invalid UTF-8 sequence"},
      {"<r>\xE2\x82", "truncated UTF-8 sequence"},
      {"<r>\xC0\xAF</r>", "invalid UTF-8 sequence"},
      {"<r>\xED\xA0\x80</r>", "invalid UTF-8 sequence"},
      {QByteArray("<r>a\0b</r>", 10), "line 1, column 5: invalid character U+0000"},
      {"<r>\x01</r>", "invalid character U+0001"},
      {"<?xml version=\"1.0\" encoding=\"shift_jis\"?><r/>", "unsupported encoding \"shift_jis\""},
      {"<?xml version=\"1.0\" encoding=\"us-ascii\"?><r>\xE9</r>", "byte 0xE9 is not US-ASCII"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x81</r>",
       "byte 0x81 is not defined in Windows-1252"},
      {"<?xml version=\"2.0\"?><r/>", "unsupported XML version \"2.0\""},
      {"<r/><?xml version=\"1.0\"?>", "XML declaration not at the start"},
      {"<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><r>&b;</r>",
       "DOCTYPE declarations are not supported"},
      {"<r/><r/>", "more than one root element"},
      {"<r/>tail", "text after the root element"},
      {"head<r/>", "text before the root element"},
      {"<r a=\"1\" a=\"2\"/>", "duplicate attribute \"a\""},
      {"<r a=\"<\"/>", "\"<\" in an attribute value"},
      {"<r a=1/>", "quoted attribute value expected"},
      {"<r a=\"1\"b=\"2\"/>", "blank expected between attributes"},
      {"<r><-x/></r>", "invalid character in an element name"},
      {"< r/>", "invalid character in an element name"},
      {"<r></ r>", "invalid character in an end tag"},
      {"<r/ >", "\">\" expected after \"/\""},
      {"<r><!ELEMENT x></r>", "unexpected markup inside an element"},
      {QByteArray("\xFF\xFE<\0r\0>\0\x00\xD8<\0/\0r\0>\0", 18), "invalid UTF-16 surrogate pair"},
  };
  // Each message must start with "XML error" and contain the fragment. Fragments that begin with a
  // position also fix the line and column, both counted from 1; for example, in "<r>&nbsp;</r>"
  // the & is column 4.
  for (const auto& c : cases) {
    const QString message = parseError(c.input);
    EXPECT_TRUE(message.startsWith(QLatin1String("XML error"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)))
        << c.input.constData() << " -> " << message.toStdString();
  }
}

// Every cut below size-2 must throw. The last two bytes are the CRLF after </object>, so the
// longest cut tested lacks the closing > and the shortest is empty.
TEST(XmlReader, EveryTruncationOfADocumentFailsCleanly) {
  const QByteArray full = crlf(kStreamShaped);
  for (qsizetype n = 0; n < full.size() - 2; ++n) {
    const QByteArray cut = full.left(n);
    try {
      parseXml(cut);
      ADD_FAILURE() << "accepted a document cut at " << n;
    } catch (const TException&) {
    }
  }
}

TEST(XmlReader, LimitsSizeAndDepth) {
  // 50 MB: refused by size before any parsing.
  QByteArray huge = "<r>" + QByteArray(50 * 1024 * 1024, 'x') + "</r>";
  EXPECT_TRUE(parseError(huge).startsWith(QLatin1String("XML error: document too large")));
  // Frees the 50 MB buffer before the next part.
  huge.clear();

  // A large document below the limit is read completely.
  QByteArray big = "<r>";
  // 100000 elements of 33 bytes each come to about 3.3 MB, well below the limit.
  for (int i = 0; i < 100000; ++i) big += "<v a=\"1\">some text &amp; more</v>";
  big += "</r>";
  EXPECT_EQ(parseXml(big).Root.childCount(), 100000);

  // Nesting: the deepest accepted level reads and writes back; one more is refused, as is a
  // deliberately deep document that would exhaust a recursive parser's stack.
  const auto nested = [](int depth) {
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
  };
  // The refusal message for kXmlMaxDepth + 1 names 256 levels. At the deepest accepted nesting,
  // the root still has exactly one child after writing and reading back.
  const TXmlDocument deepest = parseXml(nested(kXmlMaxDepth));
  EXPECT_EQ(parseXml(writeXml(deepest)).Root.childCount(), 1);
  EXPECT_TRUE(parseError(nested(kXmlMaxDepth + 1)).contains(QLatin1String("nested deeper than 256 levels")));
  // A million start tags without end tags are refused by the depth check rather than reaching the
  // end-of-document error.
  EXPECT_TRUE(parseError(QByteArray("<a>").repeated(1000000)).contains(QLatin1String("nested deeper")));
}

// Each change produces something whose output could not be parsed back, and writeXml must throw:
// an empty name, a name with a blank, an attribute name with markup characters, a comment holding
// -- or ending in -, and text outside the root. A digit-only name, which the reader accepts, is
// allowed.
TEST(XmlWriter, RefusesWhatCouldNotBeReadBack) {
  const auto writeWith = [](const std::function<void(TXmlDocument&)>& change) {
    TXmlDocument doc;
    doc.Root.setName(QStringLiteral("r"));
    change(doc);
    writeXml(doc);
  };
  EXPECT_THROW(writeWith([](TXmlDocument& d) { d.Root.setName(QString()); }), TException);
  EXPECT_THROW(writeWith([](TXmlDocument& d) { d.Root.appendChild(QStringLiteral("a b")); }), TException);
  EXPECT_THROW(writeWith([](TXmlDocument& d) { d.Root.setAttribute(QStringLiteral("x=\""), {}); }),
               TException);
  EXPECT_THROW(writeWith([](TXmlDocument& d) { d.addComment(QStringLiteral("a--b")); }), TException);
  EXPECT_THROW(writeWith([](TXmlDocument& d) { d.addComment(QStringLiteral("ends-")); }), TException);
  EXPECT_THROW(writeWith([](TXmlDocument& d) { d.addText(QStringLiteral("text")); }), TException);
  EXPECT_NO_THROW(writeWith([](TXmlDocument& d) { d.Root.appendChild(QStringLiteral("0")); }));
}
