// The per-user application store: records by class, one file per user in stream version 1.
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "base/appfolders.h"
#include "base/exception.h"
#include "settings/fileregistry.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
// A record shaped like the window frame's own.
class TFormRecord final : public TSerializableObject {
 public:
  TFormRecord() : TSerializableObject(&table()) {
    SetDefaultPropertyValue("ShowTips", true);
    AfterConstruction();
  }
  QString ClassName() const override { return QStringLiteral("TFormRecord"); }
  int SerializerVersion() const override { return 1; }
  QString RecentFiles() const { return FRecent; }
  void setRecentFiles(const QString& v) { FRecent = v; }
  bool ShowTips() const { return FShowTips; }
  void setShowTips(bool v) { FShowTips = v; }
  int CurrentTip() const { return FTip; }
  void setCurrentTip(int v) { FTip = v; }

 private:
  static const TPropTable& table() {
    using namespace proptable;
    using S = TFormRecord;
    static const TPropTable t{string<S>("RecentFiles", &S::RecentFiles, &S::setRecentFiles),
                              boolean<S>("ShowTips", &S::ShowTips, &S::setShowTips),
                              integer<S>("CurrentTip", &S::CurrentTip, &S::setCurrentTip)};
    return t;
  }
  QString FRecent;
  bool FShowTips = false;
  int FTip = 0;
};

class FileRegistry : public testing::Test {
 protected:
  void SetUp() override {
    registerSettingsClasses();
    TSerializableObject::RegisterClass("TFormRecord", [] { return std::make_unique<TFormRecord>(); });
    freeApplicationStores();
  }
  void TearDown() override { freeApplicationStores(); }
};
}  // namespace

TEST_F(FileRegistry, FirstStartSaveAndNextStart) {
  TFileRegistry* store = ApplicationStore(cvaCurrent, frftUser);
  EXPECT_FALSE(store->LoadedFromFileRegistry());
  TFormRecord* record = store->GetOrCreate<TFormRecord>();
  EXPECT_TRUE(record->ShowTips());
  EXPECT_EQ(store->GetOrCreate<TFormRecord>(), record);
  EXPECT_EQ(store->GetData("tformrecord"), record);
  record->setRecentFiles("/a.tvx\r\n/b \u00e4.tvx");
  record->setCurrentTip(3);
  SaveApplicationStore(cvaCurrent, frftUser);
  EXPECT_TRUE(store->LoadedFromFileRegistry());

  const QString file = AppDataFolder() + "application.info";
  EXPECT_EQ(store->RegistryFileName(), file);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(
      bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                       "<!--signature=TSerializableObject-signature version=1 obscured=False-->\r\n"
                       "<!--https://www.carvoth.example-->\r\n"
                       "<object>\r\n  <ClassName>TFileRegistry</ClassName>\r\n  <PropCount>1</PropCount>\r\n"
                       "  <Properties>\r\n    <0>\r\n      <PropName>Data</PropName>\r\n"
                       "      <PropIndex>0</PropIndex>\r\n      <ValueType>9</ValueType>\r\n"
                       "      <IsNil>False</IsNil>\r\n      <Count>1</Count>\r\n      <Elements>\r\n"
                       "        <0>\r\n          <Obj som=\"2\">\r\n"
                       "            <ClassName>TFormRecord</ClassName>\r\n"));
  EXPECT_TRUE(bytes.contains("<ShowTips>True</ShowTips>"));

  // The next process finds it.
  freeApplicationStores();
  TFileRegistry* again = ApplicationStore(cvaTolvane, frftUser);
  EXPECT_TRUE(again->LoadedFromFileRegistry());
  TFormRecord* back = again->GetData<TFormRecord>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->RecentFiles(), "/a.tvx\n/b \u00e4.tvx");
  EXPECT_EQ(back->CurrentTip(), 3);
  EXPECT_EQ(again->Data()->Count(), 1);
}

TEST_F(FileRegistry, RecordReadBeforeItsClassWasRegisteredIsTakenOver) {
  ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TFormRecord>()->setCurrentTip(9);
  SaveApplicationStore(cvaCurrent, frftUser);
  freeApplicationStores();
  TSerializableObject::RegisterClass("TFormRecord", nullptr);  // as if nobody had registered it
  TFileRegistry* store = ApplicationStore(cvaCurrent, frftUser);
  EXPECT_EQ(store->GetData<TFormRecord>(), nullptr);
  TSerializableObject::RegisterClass("TFormRecord", [] { return std::make_unique<TFormRecord>(); });
  TFormRecord* record = store->GetOrCreate<TFormRecord>();
  EXPECT_EQ(record->CurrentTip(), 9);
  EXPECT_EQ(store->Data()->Count(), 1);
}

TEST_F(FileRegistry, StoresInMemoryDamagedFilesAndConcurrentRecords) {
  EXPECT_TRUE(UsesApplicationStore(cvaTolvane));
  EXPECT_FALSE(UsesApplicationStore(TCarvothApplication(12)));
  TFileRegistry* memory = ApplicationStore(TCarvothApplication(12), frftUser);
  memory->GetOrCreate<TFormRecord>();
  SaveApplicationStore(TCarvothApplication(12), frftUser);
  EXPECT_FALSE(memory->LoadedFromFileRegistry());

  // Records asked for from several threads at once: one record.
  TFileRegistry* store = ApplicationStore(cvaCurrent, frftUser);
  std::vector<std::unique_ptr<QThread>> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(QThread::create([store] { store->GetOrCreate("TFormRecord"); }));
  for (auto& t : threads) t->start();
  for (auto& t : threads) t->wait();
  EXPECT_EQ(store->Data()->Count(), 1);

  // A damaged file: the reader's message and the file's name.
  SaveApplicationStore(cvaCurrent, frftUser);
  freeApplicationStores();
  const QString file = AppDataFolder() + "application.info";
  ASSERT_TRUE(QFileInfo::exists(file));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(
      "<?xml version=\"1.0\"?>\r\n<!--signature=TSerializableObject-signature version=1 obscured=False-->\r\n"
      "<!--https://www.carvoth.example-->\r\n<object><ClassName>TFileRegistry</ClassName>");
  f.close();
  try {
    ApplicationStore(cvaCurrent, frftUser);
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().startsWith("XML error")) << e.message().toStdString();
    EXPECT_TRUE(e.message().endsWith(" in file " + file));
  }
}
