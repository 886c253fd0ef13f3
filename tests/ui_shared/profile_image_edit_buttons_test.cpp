/*
 * Clicks the picture edit buttons with a fake picker installed behind them, and checks which
 * buttons exist and which callbacks they reach. The picker answers inside the click, so results
 * can be read directly afterwards.
 */
#include "ui/shared/profile_image_edit_buttons.h"
#include "support/ui/ui_fixture.h"
#include "ui/shared/widget_ports.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mervo::profile_image_edit_buttons_test {
namespace {

class FakePicker : public ProfilePicturePicker {
 public:
  void pickPfp(QWidget*, bool flag,
               std::function<void(std::optional<QByteArray>)> result) override {
    flags << flag;
    result(answer);
  }
  // Unset stands for a cancelled choice.
  std::optional<QByteArray> answer;
  QList<bool> flags;
};

TEST(ProfileImageEditButtonsTest, OnlyTheImageButtonAndCancelCallsNothing) {
  test::UiFixture ui;
  FakePicker picker;
  // Installed as a plain pointer to a local, so it is taken out again at the end of the test.
  ProfilePicturePicker::install(&picker);
  int calls = 0;
  QList<QByteArray> picked;
  ProfileImageEditButtonsOptions options;
  options.onDelete = [&] { ++calls; };
  options.onUndo = [&] { ++calls; };
  options.onImagePicked = [&](QByteArray b) { picked << b; };
  options.pickerFlag = true;
  auto* buttons = new ProfileImageEditButtonsWidget(options, &ui.window);
  const auto shown = buttons->findChildren<QToolButton*>();
  // Handlers for delete and undo are set, yet their buttons stay away until showDelete and
  // showUndo ask for them.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0]->objectName(), QStringLiteral("profileImage_image"));
  QTest::mouseClick(shown[0], Qt::LeftButton);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(picked.isEmpty());
  EXPECT_EQ(picker.flags, QList<bool>{true});

  picker.answer = QByteArray("jpeg");
  QTest::mouseClick(shown[0], Qt::LeftButton);
  EXPECT_EQ(picked, QList<QByteArray>{QByteArray("jpeg")});

  // Takes effect in the second widget, which is built from the changed options.
  options.showDelete = options.showUndo = true;
  ProfileImageEditButtonsWidget all(options);
  const auto three = all.findChildren<QToolButton*>();
  ASSERT_EQ(three.size(), 3);
  QTest::mouseClick(three[0], Qt::LeftButton);
  QTest::mouseClick(three[1], Qt::LeftButton);
  // Both handlers raise the same counter, one click each.
  EXPECT_EQ(calls, 2);
  ProfilePicturePicker::install(nullptr);
}

}  // namespace
}  // namespace mervo::profile_image_edit_buttons_test
