#include "settings/obscure.h"

#include <gtest/gtest.h>

#include "base/exception.h"

namespace {

// Vectors from an independent implementation: CFB with 8-bit feedback built by hand over
// Blowfish-ECB (Python "cryptography"), key SHA-1 of the UTF-16LE passphrase, vector E(0).
struct Vector {
  const char* passphrase;  // nullptr: the built-in default
  const char* text;
  const char* obscured;
};
const Vector kVectors[] = {
    {nullptr, "a", "DQ=="},
    {nullptr, "TServiceSettings", "OAFDT5Oz0+Fk1yCtOedSZg=="},
    {nullptr, "4", "WA=="},
    {nullptr, "True", "OCCCug=="},
    {nullptr, "Grüße, €uro & <tags> \"quoted\"", "K/rj4NmsbeSUojhwBEAYExusEzph30BqCXXZy6qBJjpn"},
    {nullptr, "line1\r\nline2", "AJcq93FkGhBg0+IJ"},
    {nullptr, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     "FKuDC4SQ3J4RVqCHDyXzHeLVFC6hKOhy3lqddE+AbIqnFw6P7hCN2g=="},
    {nullptr, "\xF0\x9F\x98\x80 emoji", "nKxr8YHyLxGUYA=="},
    {"secret", "a", "WA=="},
    {"secret", "TServiceSettings", "bYYZqran6MEVnYkCfd5Y7g=="},
    {"secret", "True", "bad+eA=="},
    {"secret", "Grüße, €uro & <tags> \"quoted\"", "fj3bvAy3mXUphNkg86AalJ7oxBJ8eUM9VNedIDOqwZP8"},
    {"secret", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     "QbI33So2Pnk6ySPd1FdAiOiXNfJl4wdP9aGW3n2NRhPikxbh12F5eg=="},
    {"Schlüssel €", "TServiceSettings", "a6PX9LkK3YEUjYw55KiatQ=="},
    {"Schlüssel €", "line1\r\nline2", "Uyghp3jod1xUQFe1"},
    {"Schlüssel €", "\xF0\x9F\x98\x80 emoji", "zyNxL40YX15rhQ=="},
};

}  // namespace

TEST(Obscure, MatchesTheIndependentVectorsBothWays) {
  EXPECT_EQ(defaultObscurePassphrase().size(), 68);
  for (const auto& v : kVectors) {
    const QString pass = v.passphrase ? QString::fromUtf8(v.passphrase) : defaultObscurePassphrase();
    const QString text = QString::fromUtf8(v.text);
    EXPECT_EQ(ObscureText(text, pass), QLatin1String(v.obscured)) << v.text;
    EXPECT_EQ(UnobscureText(QLatin1String(v.obscured), pass), text) << v.obscured;
  }
  EXPECT_EQ(ObscureText(QString()), QString());
  EXPECT_EQ(UnobscureText(QString()), QString());
}

TEST(Obscure, PassphraseComesFromTheEnvironmentWhenSet) {
  EXPECT_EQ(ObscureText(QStringLiteral("True")), QStringLiteral("OCCCug=="));
  qputenv("TOLVANE_OBSCURE_KEY", "secret");
  EXPECT_EQ(obscurePassphrase(), QStringLiteral("secret"));
  EXPECT_EQ(ObscureText(QStringLiteral("True")), QStringLiteral("bad+eA=="));
  EXPECT_EQ(UnobscureText(QStringLiteral("bad+eA==")), QStringLiteral("True"));
  qputenv("TOLVANE_OBSCURE_KEY", "");
  EXPECT_EQ(obscurePassphrase(), defaultObscurePassphrase());
  qunsetenv("TOLVANE_OBSCURE_KEY");
}

TEST(Obscure, RefusesTextsThatAreNotObscured) {
  for (const char* bad : {"not base64!", "QQ=", "ab\xC3\xA9=="}) {
    try {
      UnobscureText(QString::fromUtf8(bad));
      ADD_FAILURE() << bad;
    } catch (const TException& e) {
      EXPECT_TRUE(e.message().contains(QLatin1String("not a Base64 text"))) << e.message().toStdString();
    }
  }
  // A long text obscured under another passphrase deciphers to bytes that are not UTF-8.
  const QString other = ObscureText(QString(64, QChar(0xE9)), QStringLiteral("another passphrase"));
  try {
    UnobscureText(other);
    ADD_FAILURE() << "accepted a text of another passphrase";
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().contains(QLatin1String("wrong passphrase or damaged text")));
  }
}
