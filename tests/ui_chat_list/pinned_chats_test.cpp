// The pinned tiles: their size from the column width and their wrapping flow.
#include "ui/chat_list/pinned_chat_widget.h"

#include <gtest/gtest.h>

namespace mervo::pinned_chats_test {
namespace {

TEST(PinnedTileSize, FromTheColumnWidthNeverBelow96) {
  EXPECT_DOUBLE_EQ(pinnedTileRequestedSize(300), 92);
  EXPECT_EQ(pinnedTileSide(pinnedTileRequestedSize(300)), 96);
  EXPECT_EQ(pinnedTileSide(pinnedTileRequestedSize(384)), 120);
  EXPECT_EQ(pinnedTileSide(pinnedTileRequestedSize(1000)), 120);
  EXPECT_EQ(pinnedTileSide(pinnedTileRequestedSize(150)), 96);
}

TEST(PinnedTileFlow, LinesSpreadEvenlyBetweenTheInsetsAndWrap) {
  // 384 wide: 376 inside the insets hold three tiles of 120 at least 6 apart.
  const QList<QRect> places = pinnedTileGeometry(384, 120, 4);
  ASSERT_EQ(places.size(), 4);
  EXPECT_EQ(places[0].y(), 0);
  EXPECT_EQ(places[2].y(), 0);
  EXPECT_EQ(places[3].y(), 123) << "the next line 3 px below";
  EXPECT_GE(places[0].x(), 4);
  EXPECT_LE(places[2].right(), 384 - 4);
  const int gapA = places[1].x() - places[0].right();
  const int gapB = places[2].x() - places[1].right();
  EXPECT_GE(gapA, 6);
  EXPECT_LE(std::abs(gapA - gapB), 1) << "evenly spread";
  // A lone tile in a line sits in the middle.
  const int before = places[3].x() - 4;
  const int after = 384 - 4 - (places[3].right() + 1);
  EXPECT_LE(std::abs(before - after), 1);
}

}  // namespace
}  // namespace mervo::pinned_chats_test
