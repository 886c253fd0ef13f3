// The small round group avatar: the white group icon or the picture, and the trust border by the
// group's type; a screenshot of a row of them in both themes.
#include "account_fixture.h"

#include "model/group.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace mervo::simple_group_avatar_test {
namespace {

constexpr int kSize = 64;

std::shared_ptr<Group> groupOf(GroupType type, std::optional<QString> name,
                               std::optional<QByteArray> image = std::nullopt) {
  auto group = std::make_shared<Group>(QStringLiteral("1:{bbbbbbbb-2222-4333-8444-555555555555}"),
                                       type, std::move(name), QString(), QStringList{},
                                       QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  group->image = std::move(image);
  return group;
}

// How many pixels of the middle quarter are (nearly) white.
int whiteInTheMiddle(const QImage& image) {
  int white = 0;
  const QRect middle(image.width() * 3 / 8, image.height() * 3 / 8, image.width() / 4,
                     image.height() / 4);
  for (int y = middle.top(); y <= middle.bottom(); ++y) {
    for (int x = middle.left(); x <= middle.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
    }
  }
  return white;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
         std::abs(a.blue() - b.blue()) < 24;
}

TEST(SimpleGroupAvatarTest, TheIconOrThePictureInsideTheBorderOfTheTypesTrust) {
  PlatformIcons::initIcons();
  for (const auto brightness : {Brightness::light, Brightness::dark}) {
    const bool dark = brightness == Brightness::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    test::UiFixture ui(brightness, 400, 200);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    auto add = [&](std::shared_ptr<Group> group, bool shadow) {
      auto* avatar = new SimpleGroupAvatarWidget(std::move(group), kSize, shadow);
      layout->addWidget(avatar);
      return avatar;
    };
    auto* plain = add(groupOf(GroupType::regular, QStringLiteral("Team Blue")), true);
    auto* anonymous = add(groupOf(GroupType::regular, std::nullopt), false);
    auto* channel = add(groupOf(GroupType::channel, QStringLiteral("News")), true);
    auto* pictured =
        add(groupOf(GroupType::announcement, QStringLiteral("Red"), test::pngOf(Qt::red)), true);
    layout->addStretch(1);
    ui.pages->addWidget(row);
    ui.pages->setCurrentWidget(row);
    test::UiFixture::processEvents();
    // Groups of their own rather than the realistic account's: the checks below read known
    // colours (a pure red picture, the borders of a regular group and a channel).
    test::writeGrab(row, dark ? "simple_group_avatar_dark" : "simple_group_avatar_light");

    EXPECT_EQ(plain->size(), QSize(kSize, kSize));
    EXPECT_EQ(plain->sizeHint(), QSize(kSize, kSize));
    const PlatformColors& colors = PlatformTheme::instance().themeColorsOf(plain);
    const QImage plainImage = plain->grab().toImage();
    const QImage anonymousImage = anonymous->grab().toImage();
    const QImage channelImage = channel->grab().toImage();
    const QImage picturedImage = pictured->grab().toImage();

    // Without a picture the white icon, never initials; with one the picture and no icon.
    EXPECT_GT(whiteInTheMiddle(plainImage), 20);
    EXPECT_GT(whiteInTheMiddle(anonymousImage), 20);
    EXPECT_EQ(whiteInTheMiddle(picturedImage), 0);
    EXPECT_TRUE(near(picturedImage.pixelColor(kSize / 2, kSize / 2), Qt::red));

    // The border, 2 wide: a regular group without a calculated status reads unspecified, a
    // channel verified; the picture's announcement group its (absent) calculated status.
    const QColor unspecified = colors.trustColorForTrustStatus(TrustStatus::unspecified);
    const QColor verified = colors.trustColorForTrustStatus(TrustStatus::verified);
    EXPECT_TRUE(near(plainImage.pixelColor(kSize / 2, 0), unspecified));
    EXPECT_TRUE(near(channelImage.pixelColor(kSize / 2, 0), verified));
    EXPECT_TRUE(near(picturedImage.pixelColor(kSize / 2, 0), unspecified));
    EXPECT_FALSE(near(channelImage.pixelColor(kSize / 2, 4), verified));
  }
}

// The shadowed avatar is drawn again from what it last painted only while the group looks the
// same: a new name, a picture or another picture paints what a new avatar of it paints.
TEST(SimpleGroupAvatarTest, ARepaintAfterAChangeOfTheGroupShowsTheChange) {
  PlatformIcons::initIcons();
  test::UiFixture ui(Brightness::light, 400, 200);
  auto* rows = new QWidget;
  ui.pages->addWidget(rows);
  ui.pages->setCurrentWidget(rows);
  const auto rowOf = [rows](std::shared_ptr<Group> group, int y) {
    auto* row = new QWidget(rows);
    row->setGeometry(0, y, 2 * kSize, kSize + 16);
    (new SimpleGroupAvatarWidget(std::move(group), kSize, true, row))->move(8, 8);
    row->show();
    return row;
  };
  auto group = groupOf(GroupType::regular, QStringLiteral("Team Blue"));
  QWidget* kept = rowOf(group, 0);
  test::UiFixture::processEvents();
  const QImage first = kept->grab().toImage();
  EXPECT_EQ(kept->grab().toImage(), first) << "a repaint of the same group";

  const std::function<void(Group&)> changes[] = {
      [](Group& g) { g.name = QStringLiteral("Zebra Crew"); },
      [](Group& g) { g.image = test::pngOf(Qt::red); },
      [](Group& g) { g.image = test::pngOf(Qt::blue); },
  };
  QImage before = first;
  for (size_t i = 0; i < std::size(changes); ++i) {
    changes[i](*group);
    kept->findChild<SimpleGroupAvatarWidget*>()->update();
    QWidget* fresh = rowOf(groupOf(group->groupType, group->name, group->image), kSize + 16);
    test::UiFixture::processEvents();
    const QImage after = kept->grab().toImage();
    EXPECT_NE(after, before) << i;
    EXPECT_EQ(after, fresh->grab().toImage()) << i;
    delete fresh;
    before = after;
  }
}

}  // namespace
}  // namespace mervo::simple_group_avatar_test
