/*
 * Loads a six-frame sample into the view, checks the rendered pixels, then plays it once to its
 * end. Input that fails to load must leave the view unloaded, and play() must then not start it.
 */
#include "ui/widgets/vector_animation_view.h"
#include "support/test_paths.h"
#include "support/ui/ui_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::vector_animation_view_test {
namespace {

QString samplePath() {
  return test::testDataDir() + QStringLiteral("/animations/dot.json");
}

TEST(VectorAnimationViewTest, DrawsItsFramesAtItsSizeAndEndsWithoutRepeat) {
  test::UiFixture ui;
  VectorAnimationView view;
  view.resize(50, 50);
  ASSERT_TRUE(view.loadFile(samplePath()));
  EXPECT_EQ(view.frameCount(), 6);
  view.showFrame(0);
  const QImage& frame = view.frameImage();
  ASSERT_EQ(frame.size(), QSize(50, 50));
  // A red disc of 80 % of the width in the middle, nothing in the corners.
  EXPECT_EQ(QColor(frame.pixel(25, 25)).red(), 255);
  // The disc's radius is 20 around (25, 25); this pixel is about 34 away, so it stays transparent.
  EXPECT_EQ(qAlpha(frame.pixel(1, 1)), 0);

  view.setRepeat(false);
  // Connected before play() so the signal can't be missed.
  QSignalSpy finished(&view, &VectorAnimationView::finished);
  view.play();
  ASSERT_TRUE(finished.wait(2000));
  // Frames count from 0, so the last of six is 5.
  EXPECT_EQ(view.currentFrame(), 5);
  EXPECT_FALSE(view.isPlaying());
}

TEST(VectorAnimationViewTest, AFileThatIsNoAnimationDrawsNothing) {
  test::UiFixture ui;
  VectorAnimationView view;
  EXPECT_FALSE(view.load("{\"v\":\"5\"}"));
  EXPECT_FALSE(view.loadFile(QStringLiteral("/nonexistent/file.tgs")));
  EXPECT_FALSE(view.isLoaded());
  view.play();
  EXPECT_FALSE(view.isPlaying());
}

}  // namespace
}  // namespace mervo::vector_animation_view_test
