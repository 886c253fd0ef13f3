/*
 * Checks how the screens open links and hand out files, with the launcher and the save dialog
 * replaced by recording fakes. The link tests compare what the launcher was told to open with the
 * target's scheme, the user's setting and the force argument. The file test runs real files in a
 * temporary directory through the dialog's answer and reads the copy back. Settings and
 * application state are shared by the process, so the fixture resets them.
 */
#include "ui/shared/file_screen_functions.h"
#include "functions/file_functions.h"
#include "middleware/settings/settings_manager.h"
#include "state/application_state.h"
#include "support/fake_file_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::file_screen_functions_test {
namespace {

class ScreenFileFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override { SettingsManager::resetForTests(); }
  void TearDown() override {
    SettingsManager::resetForTests();
    // The in-app browser's hold stays with the state it was taken on.
    ApplicationState::resetForTests();
  }
  test::RecordingLauncher launcher;
};

TEST_F(ScreenFileFunctionsTest, OpenUrlOpensOnlyKnownSchemes) {
  // "HTTP" and "Tel" are accepted beside their lower-case forms, so the scheme is compared without
  // regard to case. Text with no scheme is refused like an unknown one.
  const std::vector<std::pair<QString, bool>> cases = {
      {"https://example.org/a?b=c", true}, {"HTTP://example.org", true},
      {"mailto:ann@example.org", true},    {"Tel:+491701234567", true},
      {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
      {"smb://host/share", false},         {"ms-settings:privacy", false},
      {"no scheme at all", false},
  };
  for (const auto& [target, opens] : cases) {
    // The launcher lives as long as the test; without clearing, an earlier link would be counted
    // again in the next case.
    launcher.opened.clear();
    test::LogCapture logs;
    openUrl({}, target, {});
    EXPECT_EQ(launcher.opened.size(), opens ? 1 : 0) << target.toStdString();
    // The refusal names the scheme only, never the whole target.
    for (const QString& line : logs.messages()) EXPECT_FALSE(line.contains("passwd"));
  }
  launcher.opened.clear();
  openUrl({}, std::nullopt, {});
  EXPECT_TRUE(launcher.opened.isEmpty());
}

TEST_F(ScreenFileFunctionsTest, OpenUrlInsideOnlyWithoutForce) {
  SettingsManager::instance().putSetting("kOpenLinks", Json("internalBrowser"));
  openUrl({}, QStringLiteral("https://example.org"), {});
  EXPECT_TRUE(ApplicationState::instance().lockScreenSuppressed());
  // The last argument forces the external browser although the setting still asks for the internal
  // one. The lock screen is no longer suppressed after it.
  openUrl({}, QStringLiteral("https://example.org"), {}, true);
  EXPECT_FALSE(ApplicationState::instance().lockScreenSuppressed());
  EXPECT_EQ(launcher.opened,
            (QStringList{"inApp https://example.org", "external https://example.org"}));
}

TEST_F(ScreenFileFunctionsTest, ShareFileSuggestsAndCopies) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a1b2.pdf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("pdf");
  // QFile buffers its writes, so the file must be closed before shareFile can be sure to find the
  // bytes.
  file.close();
  test::FixedSaveDialog dialog;
  // The dialog has no answer yet, which stands for a cancelled save. The fallback of true makes
  // the check fail if the task gives no result at all; the success check below uses false for the
  // same reason.
  EXPECT_FALSE(test::runTask(shareFile(path, QStringLiteral("report"))).value_or(true));
  dialog.answer = dir.filePath("saved.pdf");
  EXPECT_TRUE(test::runTask(shareFile(path, QStringLiteral("my report.pdf"))).value_or(false));
  // "report" has no extension, so the file's own name is suggested; "my report.pdf" is kept with
  // its space turned into an underscore. The cancelled call is in the list too, as the suggestion
  // is made before the answer.
  EXPECT_EQ(dialog.suggested, (QStringList{"a1b2.pdf", "my_report.pdf"}));
  QFile saved(*dialog.answer);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "pdf");
  EXPECT_FALSE(test::runTask(shareFile(dir.filePath("missing"))).value_or(true));
}

}  // namespace
}  // namespace mervo::file_screen_functions_test
