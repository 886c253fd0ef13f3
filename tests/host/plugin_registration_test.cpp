// The registration table and the own plug-in, loaded as the library it is.
#include "platform/method_channel.h"
#include "plugin_registry.h"
#include "support/test_paths.h"

#include <QLibrary>
#include <QProcess>

#include <gtest/gtest.h>

namespace mervo::plugin_registration_test {
namespace {

// The order is checked at four rows, the first two, one in the middle and the last. A row added,
// removed or moved across these places needs new numbers here.
TEST(PluginRegistrationTest, TwentySevenRowsInTheirOrder) {
  MethodChannelRegistry channels;
  PluginRegistry registry(channels);
  registerAllPlugins(registry);
  const QStringList names = registry.registrarNames();
  // Has to stop the test on a wrong size, since at() below must not be called with an index past
  // the end.
  ASSERT_EQ(names.size(), 27);
  EXPECT_EQ(names.at(0), QStringLiteral("AppLinksPlugin"));
  EXPECT_EQ(names.at(1), QStringLiteral("OrvanoPluginCApi"));
  EXPECT_EQ(names.at(15), QStringLiteral("LocationPlugin"));
  EXPECT_EQ(names.at(26), QStringLiteral("NotificationsPlugin"));
  // A set drops duplicates, so 27 entries mean that no name is registered twice.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 27);
  // Only the own plug-in opens a channel; the platform layers pick their own implementation.
  EXPECT_EQ(channels.channels(), QStringList{QStringLiteral("orvano")});
}

TEST(PluginRegistrationTest, TheOwnPluginsOnlyExportRegistersTheOrvanoChannel) {
  QLibrary library(test::orvanoPluginPath());
  ASSERT_TRUE(library.load()) << library.errorString().toStdString();
  using Register = void (*)(MethodChannelRegistry*);
  // The compiler can't check this cast: the signature must be kept equal to the one in the plug-in
  // by hand, or the call below is undefined.
  const auto registerPlugin =
      reinterpret_cast<Register>(library.resolve("OrvanoPluginCApiRegisterWithRegistrar"));
  ASSERT_NE(registerPlugin, nullptr);
  // The name without CApi must not be found, so hosts have the one entry point above.
  EXPECT_EQ(library.resolve("OrvanoPluginRegisterWithRegistrar"), nullptr);

  MethodChannelRegistry channels;
  registerPlugin(&channels);
  ASSERT_TRUE(channels.hasChannel(QStringLiteral("orvano")));
  const auto version =
      channels.invoke(QStringLiteral("orvano"), QStringLiteral("getPlatformVersion"));
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->toString(), QStringLiteral("Windows "));  // no Windows version here
  // Arguments make no difference; any other name is not implemented.
  EXPECT_EQ(channels.invoke(QStringLiteral("orvano"), QStringLiteral("getPlatformVersion"),
                            QVariantMap{{QStringLiteral("x"), 1}}),
            version);
  // A different case, a trailing space and a null name: the method name has to match exactly.
  for (const QString& other :
       {QStringLiteral("getplatformversion"), QStringLiteral("getPlatformVersion "), QString()}) {
    EXPECT_EQ(channels.invoke(QStringLiteral("orvano"), other), std::nullopt)
        << other.toStdString();
  }
}

TEST(PluginRegistrationTest, TheOwnPluginExportsNoOtherFunction) {
  QProcess nm;
  nm.start(QStringLiteral("nm"),
           {QStringLiteral("-D"), QStringLiteral("--defined-only"), test::orvanoPluginPath()});
  // waitForFinished is also false when nm could not be started, so a machine without it skips the
  // test and does not fail it.
  if (!nm.waitForFinished(10000) || nm.exitCode() != 0) GTEST_SKIP() << "nm is not available";
  QStringList functions;
  for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    // A line of nm reads address, type, name, as in "0000000000001139 T name". T marks a global
    // function; data and weak symbols have other letters and are not counted.
    if (fields.size() == 3 && fields[1] == "T") functions << QString::fromLatin1(fields[2]);
  }
  EXPECT_EQ(functions, QStringList{QStringLiteral("OrvanoPluginCApiRegisterWithRegistrar")});
}

}  // namespace
}  // namespace mervo::plugin_registration_test
