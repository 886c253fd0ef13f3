// Avatar pictures decoded at their size in workers for the widgets about to paint them, and
// served to their paint from there, each decoded once.
#include "account_fixture.h"

#include "functions/async.h"
#include "model/group.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/group_avatar_widget.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace mervo::avatar_pictures_test {
namespace {

using avatar_painting::pictureAtSize;
using avatar_painting::picturesDecodedUnpreparedForTests;
using avatar_painting::preparePictureAtSize;

// Every worker's decode ended and its result handed to the event loop's thread.
void letWorkersFinish() {
  workerPool().waitForDone();
  QCoreApplication::processEvents();
}

TEST(AvatarPicturesTest, APreparedPictureReachesItsPaintDecodedOnceAtItsSize) {
  test::UiFixture ui(Brightness::light, 200, 200);
  const struct {
    const char* name;
    QColor colour;
    bool workersDone;  // or taken while its worker may still run (or not have started)
  } cases[] = {{"taken later", QColor(200, 30, 40), true},
               {"taken at once", QColor(30, 160, 60), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = test::pngOf(c.colour, QSize(120, 90));  // 4:3
    const int unprepared = picturesDecodedUnpreparedForTests();
    preparePictureAtSize(bytes, QSizeF(48, 48), 2.0);
    preparePictureAtSize(bytes, QSizeF(48, 48), 2.0);  // one decode for both
    if (c.workersDone) letWorkersFinish();
    const QImage image = pictureAtSize(bytes, QSizeF(48, 48), 2.0);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(128, 96));  // covers the square, as drawn before
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.pixelColor(48, 48).rgb(), c.colour.rgb());
    // Kept for the next paint, and never decoded again by the paint itself.
    letWorkersFinish();
    EXPECT_EQ(pictureAtSize(bytes, QSizeF(48, 48), 2.0).cacheKey(), image.cacheKey());
    EXPECT_EQ(picturesDecodedUnpreparedForTests(), unprepared);
  }
  // Unprepared, the paint decodes it, once.
  const QByteArray blue = test::pngOf(Qt::blue);
  const int unprepared = picturesDecodedUnpreparedForTests();
  EXPECT_FALSE(pictureAtSize(blue, QSizeF(40, 40), 1.0).isNull());
  EXPECT_FALSE(pictureAtSize(blue, QSizeF(40, 40), 1.0).isNull());
  EXPECT_EQ(picturesDecodedUnpreparedForTests(), unprepared + 1);
  // Bytes that are no picture give none either way.
  const QByteArray broken("not a picture");
  preparePictureAtSize(broken, QSizeF(40, 40), 1.0);
  EXPECT_TRUE(pictureAtSize(broken, QSizeF(40, 40), 1.0).isNull());
  letWorkersFinish();
  EXPECT_TRUE(pictureAtSize(broken, QSizeF(40, 40), 1.0).isNull());
}

TEST(AvatarPicturesTest, AnAvatarWithAPicturePreparesItWhenBuilt) {
  test::UiFixture ui(Brightness::dark, 200, 200);
  auto group =
      std::make_shared<Group>(QStringLiteral("1:{cccccccc-2222-4333-8444-555555555555}"),
                              GroupType::regular, QStringLiteral("Red"), QString(), QStringList{},
                              QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  group->image = test::pngOf(QColor(210, 20, 20), QSize(64, 64));
  const int unprepared = picturesDecodedUnpreparedForTests();
  auto* avatar = new SimpleGroupAvatarWidget(group, 48, true);
  ui.pages->addWidget(avatar);
  ui.pages->setCurrentWidget(avatar);
  letWorkersFinish();
  const QImage shown = avatar->grab().toImage();
  EXPECT_EQ(picturesDecodedUnpreparedForTests(), unprepared);
  const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_GT(middle.red(), 180);
  EXPECT_LT(middle.green(), 60);
}

}  // namespace
}  // namespace mervo::avatar_pictures_test
