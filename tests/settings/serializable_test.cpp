// The serialization engine: property tables, defaults, added properties, the stream format in
// its versions, the file placement and the reader's answers to bad input.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/urlmask.h"
#include "logging/logger.h"
#include "settings/serializable.h"
#include "settings/settings.h"
#include "settings/xmldom.h"
#include "testenv.h"

namespace {
// A record with one property of every kind the engine handles.
class TSampleRecord : public TSerializableObject {
 public:
  TSampleRecord() : TSerializableObject(&table()) {
    SetDefaultPropertyValue("count", 5);
    SetDefaultPropertyValue("Name", QStringLiteral("unnamed"));
    AfterConstruction();
  }
  QString ClassName() const override { return QStringLiteral("TSampleRecord"); }
  int SerializerVersion() const override { return FVersion; }

  QString Name() const { return FName; }
  void setName(const QString& v) { FName = v; }
  int Count() const { return FCount; }
  void setCount(int v) { FCount = v; }
  bool Flag() const { return FFlag; }
  void setFlag(bool v) { FFlag = v; }
  qint64 Big() const { return FBig; }
  void setBig(qint64 v) { FBig = v; }
  double Ratio() const { return FRatio; }
  void setRatio(double v) { FRatio = v; }
  uint Small() const { return FSmall; }
  void setSmall(uint v) { FSmall = v; }
  TStringList* Lines() const { return static_cast<TStringList*>(objectProperty("Lines")); }
  TObjectList* Children() const { return static_cast<TObjectList*>(objectProperty("Children")); }

  int FVersion = 4;

 private:
  static const TPropTable& table() {
    using namespace proptable;
    using S = TSampleRecord;
    static const TPropTable t{
        string<S>("Name", &S::Name, &S::setName),
        integer<S>("Count", &S::Count, &S::setCount),
        boolean<S>("Flag", &S::Flag, &S::setFlag),
        int64<S>("Big", &S::Big, &S::setBig),
        floating<S>("Ratio", &S::Ratio, &S::setRatio),
        word<S>("Small", &S::Small, &S::setSmall),
        object("Lines", TPropKind::StringList, QStringLiteral("TStringList")),
        object("Children", TPropKind::ObjectList, QStringLiteral("TObjectList")),
        object("Child", TPropKind::Object, QStringLiteral("TPair")),
    };
    return t;
  }
  QString FName;
  int FCount = 0;
  bool FFlag = false;
  qint64 FBig = 0;
  double FRatio = 0;
  uint FSmall = 0;
};

// Two simple properties: the smallest object whose stream can be pinned byte for byte.
class TPair final : public TSerializableObject {
 public:
  TPair() : TSerializableObject(&table()) { AfterConstruction(); }
  QString ClassName() const override { return QStringLiteral("TPair"); }
  QString Key() const { return FKey; }
  void setKey(const QString& v) { FKey = v; }
  int Value() const { return FValue; }
  void setValue(int v) { FValue = v; }

 private:
  static const TPropTable& table() {
    using namespace proptable;
    static const TPropTable t{string<TPair>("Key", &TPair::Key, &TPair::setKey),
                              integer<TPair>("Value", &TPair::Value, &TPair::setValue)};
    return t;
  }
  QString FKey;
  int FValue = 0;
};

void registerClasses() {
  registerSettingsClasses();
  TSerializableObject::RegisterClass("TSampleRecord", [] { return std::make_unique<TSampleRecord>(); });
  TSerializableObject::RegisterClass("TPair", [] { return std::make_unique<TPair>(); });
}

using testenv::readFile;

using testenv::writeFile;

std::unique_ptr<TSampleRecord> filledSample() {
  auto r = std::make_unique<TSampleRecord>();
  r->setName("n\u00e4me <&> 'q' \"dq\"\r\nsecond line");
  r->setCount(-42);
  r->setFlag(true);
  r->setBig(9007199254740993LL);
  r->setRatio(0.1);
  r->setSmall(65535);
  auto attached = std::make_unique<TPair>();
  attached->setKey("attached");
  r->Lines()->Add("first");
  r->Lines()->Add("second", std::move(attached));
  auto child = std::make_unique<TSampleRecord>();
  child->setName("child");
  r->Children()->Add(std::move(child));
  r->Children()->Add(std::make_unique<TPair>());
  static_cast<TPair*>(r->objectProperty("Child"))->setValue(7);
  return r;
}

// A flat description of an object, nested objects included, for equality checks.
QString describe(const TObject* o) {
  if (!o) return "nil";
  if (auto* sl = dynamic_cast<const TStringList*>(o)) {
    QString s = "[";
    for (int i = 0; i < sl->Count(); ++i) s += sl->Strings(i) + ":" + describe(sl->Objects(i)) + ",";
    return s + "]";
  }
  if (auto* ol = dynamic_cast<const TObjectList*>(o)) {
    QString s = "(";
    for (int i = 0; i < ol->Count(); ++i) s += describe(ol->Items(i)) + ",";
    return s + ")";
  }
  auto* so = dynamic_cast<const TSerializableObject*>(o);
  QString s = so->ActualClassName() + "{";
  for (int i = 0; i < so->AllPropertyCount(); ++i) {
    const auto* p = so->Property(i);
    s += p->Name + "=";
    s += (p->ValueType >= svtSerializableObject) ? describe(p->ObjectValue.get()) : so->PropertyText(*p);
    s += ";";
  }
  return s + "}";
}

QString streamError(TSerializableObject& o, const QByteArray& bytes) {
  try {
    o.LoadFromStream(bytes);
  } catch (const TException& e) {
    return e.message();
  }
  return {};
}

class Serializable : public testing::Test {
 protected:
  void SetUp() override { registerClasses(); }
};
}  // namespace

TEST_F(Serializable, DefaultsApplyThroughTheSettersAndLookupIgnoresCase) {
  TSampleRecord r;
  EXPECT_EQ(r.Count(), 5);
  EXPECT_EQ(r.Name(), "unnamed");
  EXPECT_NE(r.Lines(), nullptr);
  EXPECT_NE(r.Children(), nullptr);
  EXPECT_EQ(r.FindProp("FLAG"), r.Property(2));
  EXPECT_EQ(r.FindProp(""), nullptr);
  r.AddProperty("Extra", svtString, "x");
  EXPECT_THROW(r.AddProperty("extra", svtInteger), TException);
  try {
    r.SetDefaultPropertyValue("NoSuchProperty", 1);
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().contains("NoSuchProperty"));
  }
  EXPECT_EQ(
      dynamic_cast<TSampleRecord*>(TSerializableObject::CreateNewInstance("TSampleRecord").get())->Count(),
      5);
  EXPECT_NE(dynamic_cast<TStringList*>(TSerializableObject::CreateNewInstance("TStringList").get()), nullptr);
  auto anonymous = TSerializableObject::CreateNewInstance("TSomethingElse");
  EXPECT_EQ(dynamic_cast<TSerializableObject*>(anonymous.get())->ActualClassName(), "TSomethingElse");
}

TEST_F(Serializable, StreamLayoutOfVersionsFourAndOne) {
  TPair p;
  p.setKey("k");
  p.setValue(3);
  const QByteArray v4 = p.SaveToStream();
  EXPECT_EQ(v4,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<!--signature=\"TSerializableObject-signature\" version=\"4\" flags=\"\"-->\r\n"
            "<!--https://www.carvoth.example-->\r\n"
            "<object>\r\n"
            "  <ClassName>TPair</ClassName>\r\n"
            "  <PropCount>2</PropCount>\r\n"
            "  <Properties>\r\n"
            "    <0>\r\n"
            "      <PropName>Key</PropName>\r\n"
            "      <PropIndex>0</PropIndex>\r\n"
            "      <ValueType>1</ValueType>\r\n"
            "      <PropValue>k</PropValue>\r\n"
            "    </0>\r\n"
            "    <1>\r\n"
            "      <PropName>Value</PropName>\r\n"
            "      <PropIndex>1</PropIndex>\r\n"
            "      <ValueType>2</ValueType>\r\n"
            "      <PropValue>3</PropValue>\r\n"
            "    </1>\r\n"
            "  </Properties>\r\n"
            "</object>\r\n");
  const QByteArray v1 = p.SaveToStream(smXML, 0, 1);
  EXPECT_TRUE(v1.contains("<!--signature=TSerializableObject-signature version=1 obscured=False-->\r\n"));
  EXPECT_TRUE(v1.contains("<Key>k</Key>"));
  EXPECT_TRUE(v1.contains("<Value>3</Value>"));
  const QByteArray v2 = p.SaveToStream(smXML, flagBit(sfObscured), 2);
  EXPECT_TRUE(v2.contains("version=\"2\" flags=\"Obscured\""));

  // A string list with attached objects: Count, then the container of the version.
  TSampleRecord r;
  r.Lines()->Add("a", std::make_unique<TPair>());
  r.Lines()->Add("b", std::make_unique<TPair>());
  const QByteArray s4 = r.SaveToStream();
  EXPECT_TRUE(
      s4.contains("<ValueType>8</ValueType>\r\n      <IsNil>False</IsNil>\r\n      <Count>2</Count>\r\n"
                  "      <PropValue>\r\n        <0>\r\n          <Str>a</Str>\r\n          <Obj som=\"2\">"));
  const QByteArray s1 = r.SaveToStream(smXML, 0, 1);
  EXPECT_TRUE(s1.contains("<Count>2</Count>\r\n      <Elements>\r\n        <0>"));
  EXPECT_TRUE(s1.contains("<Obj som=\"2\">\r\n            <ClassName>TPair</ClassName>"));
}

TEST_F(Serializable, StreamRoundTripsEveryKindInEveryVersion) {
  const auto out = filledSample();
  for (int version : {1, 2, 3, 4}) {
    for (TSerializationFlags flags : {0u, flagBit(sfObscured)}) {
      SCOPED_TRACE(testing::Message() << "version " << version << " flags " << flags);
      const QByteArray bytes = out->SaveToStream(smXML, flags, version);
      TSampleRecord in;
      in.LoadFromStream(bytes);
      QString expected = describe(out.get());
      // XML normalises line ends to LF; obscured texts keep theirs.
      if (!flags) expected.replace("\r\n", "\n");
      EXPECT_EQ(describe(&in).toStdString(), expected.toStdString());
      EXPECT_EQ(in.LoadedVersion(), version);
      EXPECT_EQ(in.LoadedFlags(), flags);
      if (flags) {
        EXPECT_FALSE(bytes.contains("attached"));
        EXPECT_TRUE(bytes.contains("<PropName>"));
      }
    }
  }
  // A clone holds the same values, nested objects included.
  QString expected = describe(out.get());
  expected.replace("\r\n", "\n");
  EXPECT_EQ(describe(out->Clone().get()).toStdString(), expected.toStdString());
  // Obscured output is the same every time.
  EXPECT_EQ(out->SaveToStream(smXML, flagBit(sfObscured)), out->SaveToStream(smXML, flagBit(sfObscured)));
}

TEST_F(Serializable, UnknownRecordsAndClassesComeBackAndAreWrittenAgain) {
  TSampleRecord out;
  out.AddProperty("Retired", svtInteger, 12);
  auto unknown = std::make_unique<TSerializableObject>();
  unknown->setActualClassName("TGone");
  unknown->AddProperty("What", svtString, "kept");
  out.Children()->Add(std::move(unknown));
  const QByteArray bytes = out.SaveToStream();

  TSampleRecord in;
  in.LoadFromStream(bytes);
  ASSERT_NE(in.FindProp("Retired"), nullptr);
  EXPECT_EQ(in.PropertyText(*in.FindProp("Retired")), "12");
  EXPECT_EQ(in.SaveToStream(), bytes);
}

// Settings documents hold only simple values, so nothing else walks the element document's
// object paths: nested objects by class name, lists of items, nil objects.
TEST_F(Serializable, ElementDocumentCarriesNestedObjectsAndLists) {
  const auto out = filledSample();
  out->setName("plain");
  out->FindProp("Child")->ObjectValue.reset();
  TXmlDocument doc;
  doc.Root.setName("settings");
  out->SaveToXML(doc.Root);
  const QByteArray bytes = writeXml(doc);
  EXPECT_TRUE(bytes.contains("  <Lines>\r\n    <item>first</item>\r\n    <item>second</item>\r\n  </Lines>"));
  EXPECT_TRUE(bytes.contains("<item classname=\"TSampleRecord\">\r\n      <Name>child</Name>"));
  EXPECT_TRUE(bytes.contains("<item classname=\"TPair\">"));
  EXPECT_TRUE(bytes.contains("  <Child IsNil=\"True\"/>\r\n"));

  // Loading over an object replaces its lists' items.
  TSampleRecord in;
  in.Lines()->Add("stale");
  in.Children()->Add(std::make_unique<TPair>());
  in.LoadFromXML(parseXml(bytes).Root);
  EXPECT_EQ(in.objectProperty("Child"), nullptr);
  EXPECT_EQ(in.Lines()->strings(), QStringList({"first", "second"}));
  ASSERT_EQ(in.Children()->Count(), 2);
  EXPECT_EQ(static_cast<TSampleRecord*>(in.Children()->Items(0))->Name(), "child");
  EXPECT_NE(dynamic_cast<TPair*>(in.Children()->Items(1)), nullptr);
  TXmlDocument again;
  again.Root.setName("settings");
  in.SaveToXML(again.Root);
  EXPECT_EQ(writeXml(again), bytes);
}

TEST_F(Serializable, PersistNamesRenameElementsBothWays) {
  TPair out;
  out.SetPersistName("Key", "OldKey");
  out.setKey("v");
  const QByteArray bytes = out.SaveToStream();
  EXPECT_TRUE(bytes.contains("<PropName>OldKey</PropName>"));
  TPair in;
  in.SetPersistName("Key", "OldKey");
  in.LoadFromStream(bytes);
  EXPECT_EQ(in.Key(), "v");
}

TEST_F(Serializable, SaveRefusesUnsupportedVersionsAndFlags) {
  TSampleRecord r;
  const struct {
    int enforce;
    TSerializationFlags flags;
    QString message;
  } cases[] = {
      {-1, 0, "Not supported: EnforceVersion must be 0 or positive"},
      {5, 0, "Not supported: EnforceVersion 5 must be smaller or equal to current serializer version 4"},
      {0, flagBit(sfCompactValidation),
       "PROGRAMMING ERROR: unsupported serialization flags CompactValidation"},
  };
  for (const auto& c : cases) {
    try {
      r.SaveToStream(smXML, c.flags, c.enforce);
      ADD_FAILURE() << c.message.toStdString();
    } catch (const TException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  r.FVersion = 1;
  r.FindProp("Child")->ObjectValue.reset();
  try {
    r.SaveToStream(smXML, 0, 3);
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), "Not supported: Version 3 must be smaller or equal to supported version 1");
  }
  // A nested object of a newer serializer version cannot be written into an older stream.
  auto nested = std::make_unique<TSampleRecord>();
  r.Children()->Add(std::move(nested));
  try {
    r.SaveToStream();
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().endsWith(" - 4 must be <= 1")) << e.message().toStdString();
  }
}

TEST_F(Serializable, StreamReaderRefusesBadInput) {
  TPair good;
  good.setKey("before");
  const QByteArray doc = good.SaveToStream();
  auto edit = [&](const char* from, const QByteArray& to) {
    QByteArray b = doc;
    b.replace(from, to);
    return b;
  };
  QByteArray deep = doc.left(doc.indexOf("<object>"));
  deep += "<object><ClassName>TPair</ClassName><PropCount>1</PropCount><Properties><0>";
  for (int i = 0; i < 1000; ++i) deep += "<a>";
  const struct {
    const char* what;
    QByteArray bytes;
    QString startsWith;
  } cases[] = {
      {"truncated", doc.left(doc.size() - 20), "XML error at line "},
      {"word in a number", edit("<PropValue>0</PropValue>", "<PropValue>zero</PropValue>"),
       "'zero' is not a valid integer value"},
      {"unknown value type", edit("<ValueType>2</ValueType>", "<ValueType>42</ValueType>"),
       "Invalid value type"},
      {"object value for a simple property", edit("<ValueType>2</ValueType>", "<ValueType>7</ValueType>"),
       "Property Value cannot take"},
      {"other class", edit("<ClassName>TPair</ClassName>", "<ClassName>TOther</ClassName>"),
       "Found class \"TOther\" instead of TPair"},
      {"comments missing",
       edit("<!--https://www.carvoth.example-->", "")
           .replace("<!--signature=\"TSerializableObject-signature\" version=\"4\" flags=\"\"-->", ""),
       "no comment found. bad xml?"},
      {"second comment missing", edit("<!--https://www.carvoth.example-->", ""), "bad comment value found: "},
      {"second comment without the address", edit("https://www.carvoth.example", "http://elsewhere"),
       "bad comment value found: http://elsewhere"},
      {"wrong signature", edit("TSerializableObject-signature", "TSerializableObject-signaturX"),
       "bad signature found: "},
      {"version too new", edit("version=\"4\"", "version=\"5\""), "Not supported: stream version \"5\""},
      {"unknown flag", edit("flags=\"\"", "flags=\"Loud\""), "bad flags found: Loud"},
      {"obscured flag on plain texts", edit("flags=\"\"", "flags=\"Obscured\""), ""},
      {"other root", edit("object>", "thing>"), "Node name \"thing\" is not registered."},
      {"old settings document", edit("<object>", "<object UseRTTI=\"True\">"),
       "PROGRAMMING ERROR: Previous version XML found. This is not supported here."},
      {"non-UTF-8", edit("<PropValue>before</PropValue>", "<PropValue>\xc3\x28</PropValue>"), "XML error"},
      {"deep nesting", deep, "XML error"},
      {"record without its value", edit("<PropValue>0</PropValue>", ""),
       "Element \"PropValue\" missing in \"1\""},
      {"not XML",
       "\x7f"
       "ELF",
       "Not implemented: "},
      {"unknown record with a name no element can have",
       edit("<PropName>Key</PropName>", "<PropName>a b</PropName>"), "Invalid property name \"a b\""},
  };
  for (const auto& c : cases) {
    TPair p;
    p.setValue(99);
    const QString error = streamError(p, c.bytes);
    EXPECT_FALSE(error.isEmpty()) << c.what;
    EXPECT_TRUE(error.startsWith(c.startsWith)) << c.what << ": " << error.toStdString();
  }
  // Unknown elements inside a record are ignored.
  TPair p;
  p.LoadFromStream(edit("<PropIndex>0</PropIndex>", "<PropIndex>0</PropIndex><Extra>x</Extra>"));
  EXPECT_EQ(p.Key(), "before");
}

TEST_F(Serializable, NestedObjectsHaveADepthLimit) {
  auto chain = [](int levels) {
    QByteArray body =
        "<?xml version=\"1.0\"?>\r\n<!--signature=\"TSerializableObject-signature\" version=\"4\" "
        "flags=\"\"-->\r\n"
        "<!--https://www.carvoth.example-->\r\n<object>";
    for (int i = 0; i < levels; ++i)
      body +=
          "<ClassName>TGone</ClassName><PropCount>1</PropCount><Properties><0><PropName>Next</PropName>"
          "<PropIndex>0</PropIndex><ValueType>7</ValueType><IsNil>False</IsNil><PropValue som=\"2\">";
    body += "<ClassName>TGone</ClassName><PropCount>0</PropCount>";
    for (int i = 0; i < levels; ++i) body += "</PropValue></0></Properties>";
    return body + "</object>";
  };
  TSerializableObject shallow;
  shallow.setActualClassName("TGone");
  shallow.LoadFromStream(chain(50));
  EXPECT_NE(shallow.objectProperty("Next"), nullptr);
  TSerializableObject deep;
  deep.setActualClassName("TGone");
  EXPECT_EQ(streamError(deep, chain(80)), "Objects nested too deeply");
}

TEST_F(Serializable, FilesKeepWhatWasReadAndNameTheFileInErrors) {
  const QString path = testenv::testFolder() + "sub/dir/pair.dat";
  TPair out;
  out.setKey("saved");
  out.setValue(4);
  out.SaveToFile(path);
  EXPECT_TRUE(QFile::exists(path));

  TPair in;
  in.LoadFromFile(path);
  EXPECT_EQ(in.Key(), "saved");
  EXPECT_TRUE(in.LoadedFromFileRegistry());

  // A missing or empty file leaves the object as it is.
  TPair untouched;
  untouched.setKey("mine");
  untouched.LoadFromFile(path + ".missing");
  writeFile(path + ".empty", "");
  untouched.LoadFromFile(path + ".empty");
  EXPECT_EQ(untouched.Key(), "mine");
  EXPECT_FALSE(untouched.LoadedFromFileRegistry());

  // A failure after the first record: the message names the file, the first record stays read.
  QByteArray bytes = readFile(path);
  bytes.replace("<PropValue>4</PropValue>", "<PropValue>four</PropValue>");
  writeFile(path, bytes);
  TPair partial;
  try {
    partial.LoadFromFile(path);
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), "'four' is not a valid integer value in file " + path);
  }
  EXPECT_EQ(partial.Key(), "saved");
  EXPECT_FALSE(partial.LoadedFromFileRegistry());

  // 50 MB: refused before parsing.
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<?xml version=\"1.0\"?><!--signature=\"TSerializableObject-signature\"-->");
    const QByteArray chunk(1 << 20, ' ');
    for (int i = 0; i < 50; ++i) f.write(chunk);
  }
  try {
    partial.LoadFromFile(path);
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().startsWith("File too large: ")) << e.message().toStdString();
    EXPECT_TRUE(e.message().endsWith(" in file " + path));
  }
}

TEST_F(Serializable, RegistryFilesArePlacedByFolderType) {
  // The test environment sets neither LOCALAPPDATA nor APPDATA.
  ASSERT_TRUE(qEnvironmentVariableIsEmpty("LOCALAPPDATA") && qEnvironmentVariableIsEmpty("APPDATA"));
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  EXPECT_EQ(TSerializableObject::GetRegistryFileName("a/b.info", frftUser), data + "/a/b.info");
  EXPECT_EQ(TSerializableObject::GetRegistryFileName("b.info", frftUserData),
            data + "/Carvoth/Tolvane/b.info");
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TSerializableObject::GetRegistryFileName("b.info", frftUser),
            qEnvironmentVariable("HOME") + "/.local/share/b.info");
  qputenv("LOCALAPPDATA", "/local/");
  EXPECT_EQ(TSerializableObject::GetRegistryFileName("b.info", frftUser), "/local/b.info");
  qunsetenv("LOCALAPPDATA");

  const QStringList expectedErrors{"ALLUSERSPROFILE environment variable not set.",
                                   "Cannot get public documents folder."};
  QStringList errors;
  for (auto type : {frftAdmin, frftPublicDocuments}) {
    try {
      TSerializableObject::GetRegistryFileName("x", type);
    } catch (const TException& e) {
      errors << e.message();
    }
  }
  EXPECT_EQ(errors, expectedErrors);
  QDir().mkpath(PublicDocumentsFolder());
  EXPECT_EQ(TSerializableObject::GetRegistryFileName("x", frftHidden), PublicDocumentsFolder() + "x");
  qputenv("ALLUSERSPROFILE", testenv::testFolder().toUtf8());
  EXPECT_EQ(TSerializableObject::GetRegistryFileName("x", frftAdmin), testenv::testFolder() + "x");
}

TEST_F(Serializable, UrlPasswordsAreMaskedInLogLines) {
  const struct {
    QString in, out;
  } cases[] = {
      {"ftp://user:secret@host/dir", "ftp://user:***@host/dir"},
      {"/a\r\nftps://u:p@ss@h:21/x\r\nftp://anon@h/", "/a\r\nftps://u:***@h:21/x\r\nftp://anon@h/"},
      {"ftp://host:21/path@x", "ftp://host:21/path@x"},
      {"no url at all", "no url at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskUrlPasswords(c.in), c.out);

  TSettings s;
  s.setFolder("ftp://watcher:hunter2@example.invalid/in");
  s.setLogLevel(llDebug);
  const QString path = testenv::testFolder() + "ftp.tvx";
  s.saveToFile(path);
  TSettings in;
  in.loadFromFile(path);
  EXPECT_EQ(in.Folder(), s.Folder());
  SetGlobalLogLevel(llNone);
  const QByteArray log = readFile(TLogger::GetLogger()->LogFileName());
  EXPECT_TRUE(log.contains(
      "Saving property Folder (persisted as Folder) to xml as: ftp://watcher:***@example.invalid/in"));
  EXPECT_TRUE(log.contains("  Folder = ftp://watcher:***@example.invalid/in"));
  EXPECT_FALSE(log.contains("hunter2"));
}
