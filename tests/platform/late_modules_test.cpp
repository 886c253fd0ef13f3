// The keyring, the position, the phone numbers and the archives are modules beside the library:
// the library's own load needs neither libsecret (with GIO and GObject), Qt Positioning,
// libphonenumber (with abseil) nor libzip; each module needs its libraries and loads once, with
// its table filled.
#include "functions/phone_number_module.h"
#include "functions/zip_module.h"
#include "platform/keyring_module.h"
#include "platform/positioning_module.h"

#include "support/elf_needed.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

namespace mervo::late_modules_test {
namespace {

TEST(LateModulesTest, OnlyEachModuleNeedsItsLibraries) {
  // The address of keyringModule() lies in the library that holds the loader and not in the module
  // it loads, so this finds the library's own file.
  const QString library = test::loadedFileOf(reinterpret_cast<void*>(&keyringModule));
  ASSERT_FALSE(library.isEmpty());
  const QStringList ours = test::neededLibraries(library);
  // An empty list would let the checks on the library pass without having compared anything.
  ASSERT_FALSE(ours.isEmpty()) << library.toStdString();
  struct Case {
    const char* module;
    QStringList libraries;
  };
  // The names are prefixes, so a file name with a version after it still matches.
  const Case cases[] = {
      {"libmervo_keyring.so",
       {QStringLiteral("libsecret"), QStringLiteral("libgio"), QStringLiteral("libgobject")}},
      {"libmervo_positioning.so", {QStringLiteral("libQt6Positioning")}},
      {"libmervo_phone_number.so", {QStringLiteral("libphonenumber"), QStringLiteral("libabsl")}},
      {"libmervo_zip.so", {QStringLiteral("libzip"), QStringLiteral("libbz2")}},
  };
  for (const Case& c : cases) {
    // None of the prefixes of a case may appear here, since a single one would make the library's
    // own load depend on it again.
    for (const QString& name : ours) {
      EXPECT_FALSE(test::startsWithAny(name, c.libraries)) << name.toStdString();
    }
    // The modules are looked up in the folder of the library itself.
    const QStringList its = test::neededLibraries(
        QFileInfo(library).absoluteDir().filePath(QString::fromLatin1(c.module)));
    // Only the first prefix of each case is required of the module, libsecret for the keyring for
    // example; the others are merely kept out of the library.
    EXPECT_TRUE(std::any_of(
        its.begin(), its.end(),
        [&](const QString& name) { return test::startsWithAny(name, c.libraries.mid(0, 1)); }))
        << c.module << ": " << its.join(' ').toStdString();
  }
}

TEST(LateModulesTest, EachLoadsOnceWithItsTable) {
  QString error;
  const KeyringModule* keyring = keyringModule(&error);
  ASSERT_NE(keyring, nullptr) << error.toStdString();
  // The same pointer from a second call shows that the module was not loaded again. The other
  // modules are checked in the same way.
  EXPECT_EQ(keyringModule(), keyring);
  // Each entry of the table is tested for null, because callers reach the module through these
  // entries and an unset one would fail only when it is first used.
  EXPECT_TRUE(keyring->keyring && keyring->resetForTests);
  const PositioningModule* positioning = positioningModule(&error);
  ASSERT_NE(positioning, nullptr) << error.toStdString();
  EXPECT_EQ(positioningModule(), positioning);
  EXPECT_TRUE(positioning->locationService);
  const PhoneNumberModule* phone = phoneNumberModule(&error);
  ASSERT_NE(phone, nullptr) << error.toStdString();
  EXPECT_EQ(phoneNumberModule(), phone);
  EXPECT_TRUE(phone->findNumbers && phone->warmUp && phone->validate && phone->regions);
  const ZipModule* zip = zipModule(&error);
  ASSERT_NE(zip, nullptr) << error.toStdString();
  EXPECT_EQ(zipModule(), zip);
  EXPECT_TRUE(zip->writeArchive && zip->readArchive);
}

}  // namespace
}  // namespace mervo::late_modules_test
