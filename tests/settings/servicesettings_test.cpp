// The service's account store beside the service's settings document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/appfolders.h"
#include "base/exception.h"
#include "settings/obscure.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
using testenv::readFile;

class ServiceSettings : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test, so the settings classes are registered before any store is written or
    // read, and the public documents folder exists for the store to go into.
    registerSettingsClasses();
    QDir().mkpath(PublicDocumentsFolder());
  }
  // The account store sits in the same folder as the service's settings document that
  // ServiceConfigFile names.
  QString store() const { return PublicDocumentsFolder() + "Tolvane Service/TolvaneSvc.conf"; }
};
}  // namespace

TEST_F(ServiceSettings, WithoutAStoreTheZeroValuesStay) {
  std::unique_ptr<TServiceSettings> s;
  // ReloadServiceSettings is handed an empty pointer and must fill it even when no store file
  // exists.
  ReloadServiceSettings(s);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->UseAccount());
  EXPECT_TRUE(s->UserName().isEmpty() && s->Password().isEmpty());
  EXPECT_EQ(s->Port(), 0);
  EXPECT_FALSE(s->LoadedFromFileRegistry());
  EXPECT_EQ(ServiceConfigFile(), PublicDocumentsFolder() + "Tolvane Service/service.tvx");
}

TEST_F(ServiceSettings, StoreRoundTripsObscuredWithoutThePassword) {
  TServiceSettings out;
  out.setUseAccount(true);
  // Backslash, a non-ASCII letter and the XML specials all have to survive obscuring and the
  // reload below.
  out.setUserName("host\\w\u00e4tcher <&>");
  out.setPassword("p<&>\u00df");
  out.setPort(15999);
  out.Save();

  const QByteArray bytes = readFile(store());
  EXPECT_TRUE(bytes.startsWith(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!--signature=\"TSerializableObject-signature\" version=\"4\" flags=\"Obscured\"-->\r\n"
      "<!--https://www.carvoth.example-->\r\n<object>\r\n  <ClassName>"));
  // The element names that give the stream its shape stay readable; "<0>" and "<3>" show that the
  // property records are numbered from 0 to at least 3.
  for (const char* name : {"<PropCount>", "<Properties>", "<0>", "<3>", "<PropName>", "<PropIndex>",
                           "<ValueType>", "<PropValue>"})
    EXPECT_TRUE(bytes.contains(name)) << name;
  // No class name, property name or value is written in clear; "tcher" is the ASCII tail of the
  // user name.
  for (const char* clear : {"TServiceSettings", "UseAccount", "15999", "tcher", "True"})
    EXPECT_FALSE(bytes.contains(clear)) << clear;
  // The expected text is rebuilt with ObscureText, so the test holds whatever the obscuring
  // produces.
  EXPECT_TRUE(bytes.contains("<ClassName>" + ObscureText("TServiceSettings").toUtf8() + "</ClassName>"));
  // The password record is there, with an empty value.
  EXPECT_TRUE(bytes.contains("<PropName>" + ObscureText("Password").toUtf8() + "</PropName>"));
  EXPECT_TRUE(bytes.contains("<PropValue/>"));

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(store()).constData(), &st), 0);
  // 0660 gives read and write to owner and group and nothing to other accounts; 02770 adds the
  // setgid bit on the folder.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(::stat(QFile::encodeName(PublicDocumentsFolder() + "Tolvane Service").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);

  std::unique_ptr<TServiceSettings> in;
  ReloadServiceSettings(in);
  EXPECT_TRUE(in->LoadedFromFileRegistry());
  EXPECT_TRUE(in->UseAccount());
  EXPECT_EQ(in->UserName(), out.UserName());
  EXPECT_EQ(in->Port(), 15999);
  // The password is written as an empty value, so it never comes back from the store.
  EXPECT_TRUE(in->Password().isEmpty());

  // Deleting the store leaves the document beside it alone, and a damaged store names the file.
  TSettings doc;
  // loadFromFile creates the missing document, which puts a file beside the store for the checks
  // below.
  doc.loadFromFile(ServiceConfigFile());
  EXPECT_TRUE(QFileInfo::exists(ServiceConfigFile()));
  QByteArray damaged = bytes;
  // Prefixing every value with "@@" makes it undecodable, so Reload must throw.
  damaged.replace("<PropValue>", "<PropValue>@@");
  QFile f(store());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(damaged);
  f.close();
  try {
    in->Reload();
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().endsWith(" in file " + store())) << e.message().toStdString();
  }
  // Removing the store must not take the neighbouring document with it.
  QFile::remove(store());
  EXPECT_TRUE(QFileInfo::exists(ServiceConfigFile()));
}

TEST_F(ServiceSettings, UnreachablePublicFolderFails) {
  // With the folder gone, Reload throws this exact message instead of falling back to zero values.
  QDir(PublicDocumentsFolder()).removeRecursively();
  TServiceSettings s;
  try {
    s.Reload();
    ADD_FAILURE();
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), "Cannot get public documents folder.");
  }
}
