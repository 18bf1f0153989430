// A small XML document model with its own reader and writer, made for the program's two file
// shapes: the settings document (declaration, a comment followed on the same line by the root
// start tag, one element per setting) and the serialization stream (declaration, two comments
// on lines of their own, numbered records whose element names are plain numbers such as <0>).
//
// Reader (parseXml): UTF-8 by default; a document that declares ISO-8859-1/Latin-1,
// Windows-1252 or US-ASCII is decoded from that encoding, a UTF-16 document is recognised by its
// byte order mark; bytes that are not valid in the document's encoding are refused with an error
// naming line and column. Accepts element names that begin with a digit (the stream format needs
// them), character and the five predefined entity references, CDATA sections, comments and
// processing instructions. Refuses a DOCTYPE (no entity expansion is ever done), documents over
// kXmlMaxDocumentSize bytes and nesting deeper than kXmlMaxDepth. Line ends in text and
// attribute values are normalised to LF as XML requires. Every failure is a TException
// "XML error at line L, column C: reason"; the reader never crashes or hangs on any input.
//
// Writer (writeXml): "<?xml version="1.0" encoding="utf-8"?>" and CR LF; the prolog nodes exactly
// as given (no automatic line breaks, so a comment followed directly by the root start tag stays
// on one line); the root and its elements indented by two blanks per level, one per line, every
// line ending in CR LF; a leaf element with text as <Name>text</Name>, without text as <Name/>;
// &, <, >, ' and " written as &amp; &lt; &gt; &apos; &quot;; a line break inside a text
// (LF, CR LF or CR) written as CR LF.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Largest document the reader accepts, in bytes (settings documents and stores are kilobytes).
constexpr qsizetype kXmlMaxDocumentSize = 32 * 1024 * 1024;
// Deepest element nesting the reader accepts (the root counts as 1).
constexpr int kXmlMaxDepth = 256;

struct TXmlAttribute {
  QString Name;
  QString Value;
};

class TXmlElement final {
 public:
  TXmlElement() = default;
  explicit TXmlElement(const QString& name, const QString& text = {}) : FName(name), FText(text) {}
  TXmlElement(const TXmlElement&) = delete;
  TXmlElement& operator=(const TXmlElement&) = delete;
  TXmlElement(TXmlElement&&) noexcept = default;
  TXmlElement& operator=(TXmlElement&&) noexcept = default;
  ~TXmlElement();

  const QString& name() const { return FName; }
  void setName(const QString& name) { FName = name; }

  // Character data directly inside this element (text and CDATA, references resolved, line ends
  // as LF). Indentation between child elements is layout: an element with child elements whose
  // character data is all blank has an empty text. The writer writes the text of leaf elements
  // only.
  const QString& text() const { return FText; }
  void setText(const QString& text) { FText = text; }

  // Attributes in document order; names compare case-sensitively.
  const std::vector<TXmlAttribute>& attributes() const { return FAttributes; }
  bool hasAttribute(const QString& name) const;
  QString attribute(const QString& name, const QString& defaultValue = {}) const;
  // Replaces the value of an existing attribute or appends a new one.
  void setAttribute(const QString& name, const QString& value);

  // Child elements in document order. References to children stay valid while siblings are
  // appended (each child is held by its own pointer).
  const std::vector<std::unique_ptr<TXmlElement>>& children() const { return FChildren; }
  int childCount() const { return int(FChildren.size()); }
  const TXmlElement& child(int index) const { return *FChildren.at(size_t(index)); }
  TXmlElement& child(int index) { return *FChildren.at(size_t(index)); }
  // First child of that name, or nullptr.
  const TXmlElement* firstChild(const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
  TXmlElement* firstChild(const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive);
  TXmlElement& appendChild(const QString& name, const QString& text = {});
  TXmlElement& appendChild(std::unique_ptr<TXmlElement> element);
  void removeChild(int index);
  void clearChildren();

  // Line and column of the start tag in the parsed document (0 for built elements).
  int line() const { return FLine; }
  int column() const { return FColumn; }
  void setPosition(int line, int column) {
    FLine = line;
    FColumn = column;
  }

 private:
  QString FName;
  QString FText;
  std::vector<TXmlAttribute> FAttributes;
  std::vector<std::unique_ptr<TXmlElement>> FChildren;
  int FLine = 0;
  int FColumn = 0;
};

// What stands between the declaration and the root element.
struct TXmlPrologNode {
  enum Kind { Comment, Text };
  Kind kind = Comment;
  // A comment's text without "<!--" and "-->"; for Text the characters written as they are
  // (the writer only allows whitespace here, typically "\r\n").
  QString Value;
};

class TXmlDocument final {
 public:
  TXmlDocument() = default;
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;
  TXmlDocument(TXmlDocument&&) noexcept = default;
  TXmlDocument& operator=(TXmlDocument&&) noexcept = default;

  // Whether the parsed document had an XML declaration; the writer always writes one.
  bool HasDeclaration = true;
  // The declaration's attributes as read ("1.0" and the declared encoding, lower case);
  // the writer always writes version "1.0" and encoding "utf-8".
  QString DeclaredVersion = QStringLiteral("1.0");
  QString DeclaredEncoding = QStringLiteral("utf-8");

  // Comments and whitespace between the declaration and the root, in order. When reading, the
  // whitespace is kept as Text nodes too, so a document round-trips; comments after the root and
  // processing instructions are not kept.
  std::vector<TXmlPrologNode> Prolog;
  // Comments of the prolog in order (the reader's convenience).
  QStringList prologComments() const;
  void addComment(const QString& text) { Prolog.push_back({TXmlPrologNode::Comment, text}); }
  void addText(const QString& text) { Prolog.push_back({TXmlPrologNode::Text, text}); }

  TXmlElement Root;
};

// Parses a whole document. Throws TException("XML error at line L, column C: ...") on malformed
// input, unsupported encodings, size and depth limits.
TXmlDocument parseXml(const QByteArray& bytes);

// Writes the document in the program's layout (see above). Throws TException
// ("PROGRAMMING ERROR: ...") for an element or attribute name that cannot be written, a comment
// containing "--" or ending in "-", or prolog text that is not whitespace.
QByteArray writeXml(const TXmlDocument& document);
