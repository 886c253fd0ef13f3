// The settings pages' rules without a window: bubble widths, swatches, background tiles, the
// notification card's rows, titles and value texts.
#include "ui/settings/settings_rules.h"

#include "model/chat.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/theme/color_math.h"

#include <QColor>

#include <gtest/gtest.h>

namespace mervo::settings_rules_test {
namespace {

using Row = NotificationCardRows::Row;
// The i in the formulas below depends on the direction: 20 for received and 12 for sent, which
// gives 300 + 20 + 62 = 382 and 300 + 12 + 62 = 374.
constexpr auto kReceived = ChatMessageDirection::toMe;
constexpr auto kSent = ChatMessageDirection::fromMe;

TEST(BubbleWidthTest, ShortMiddleAndLongTextsInBothDirections) {
  // Page 1000: L = 300 + i + 62, so 382 received and 374 sent.
  EXPECT_EQ(BubbleWidth::limit(1000, kReceived), 382);
  EXPECT_EQ(BubbleWidth::limit(1000, kSent), 374);
  struct Case {
    ChatMessageDirection direction;
    double textWidth;
    double expected;
  };
  // Worked through for received texts: 10 gives b = 52, raised to 120. 200 gives b = 242 and, with
  // 64 added, 306. 600 gives 642 on one line but 342 on two, so 342 + 64 = 406, which may exceed L
  // because only b is compared with it. 700 still has 392 on two lines and is held at 382.
  const Case cases[] = {
      // b = w + i + 22 small: at least 120.
      {kReceived, 10, 120},
      {kSent, 10, 120},
      // b between 120 and L: b + 2i + 24.
      {kReceived, 200, 200 + 20 + 22 + 40 + 24},
      {kSent, 200, 200 + 12 + 22 + 24 + 24},
      // One line too long for L but split in two: b = w/2 + i + 22 <= L.
      {kReceived, 600, 300 + 20 + 22 + 40 + 24},
      // Two lines still wider than L: exactly L.
      {kReceived, 700, 382},
      // A line just under L: n = 1 and b > L, so exactly L.
      {kReceived, 370, 382},
      {kSent, 360, 374},
  };
  for (const Case& c : cases) {
    // The measure is a stand-alone function that returns the table's width whatever the text, so
    // the arithmetic is tested without any font.
    BubbleWidth width([&c](const QString&) { return c.textWidth; });
    EXPECT_DOUBLE_EQ(width.contentWidth(QStringLiteral("x"), 1000, c.direction), c.expected)
        << c.textWidth << (c.direction == kSent ? " sent" : " received");
  }
  // The measure sees the text.
  QString measured;
  // A width of zero gives b = 34 for a sent text, far below the minimum, so 120 is expected on a
  // page of 500 too.
  BubbleWidth width([&measured](const QString& text) {
    measured = text;
    return 0.0;
  });
  EXPECT_EQ(width.contentWidth(QStringLiteral("Lorem"), 500, kSent), 120);
  EXPECT_EQ(measured, QStringLiteral("Lorem"));
}

// Both palettes are flat lists in which a position has a meaning, so the sizes are asserted before
// anything is indexed.
TEST(SwatchPaletteTest, RowsInOrderAndBothBlueSwatchesMarked) {
  // There are 26 swatches: one leading colour and the 25 of the palette. Without an argument the
  // leading one is a default, and with one it is the given colour.
  const auto bubbles = SwatchPalette::bubbleSwatches(std::nullopt);
  ASSERT_EQ(bubbles.size(), 26);
  EXPECT_EQ(bubbles[0], 0xFF009BAFu);
  EXPECT_EQ(SwatchPalette::bubbleSwatches(0xFF112233u)[0], 0xFF112233u);
  EXPECT_EQ(bubbles[1], 0xFF3478F5u);
  EXPECT_EQ(bubbles[25], 0xFFE3B63Eu);
  // The first and the eighteenth palette colours: swatches 1 and 18.
  EXPECT_EQ(SwatchPalette::selectedIndexes(bubbles, 0xFF3478F5u), (QList<int>{1, 18}));
  // A colour outside the palette marks nothing. The blue above marks two swatches, because every
  // equal entry is returned and not just the first.
  EXPECT_EQ(SwatchPalette::selectedIndexes(bubbles, 0xFF000001u), QList<int>{});

  const auto texts = SwatchPalette::textSwatches();
  // White and black come first, then the 25 palette colours darkened and the same 25 lightened: 2
  // + 25 + 25 = 52.
  ASSERT_EQ(texts.size(), 52);
  EXPECT_EQ(texts[0], 0xFFFFFFFFu);
  EXPECT_EQ(texts[1], 0xFF000000u);
  // The dark block starts at 2 and the light one at 27, so the last pass, i = 24, reads 26 and 51,
  // the end of the list.
  for (int i = 0; i < 25; ++i) {
    const QColor palette = QColor::fromRgba(SwatchPalette::paletteColors()[std::size_t(i)]);
    EXPECT_EQ(texts[2 + i], colorWithLightness(palette, 0.3).rgba()) << i;
    EXPECT_EQ(texts[27 + i], colorWithLightness(palette, 0.8).rgba()) << i;
    // Checks the lightness independently of the helper used for the expected colours. The
    // tolerance is there because 8-bit channels cannot hit 0.3 or 0.8 exactly.
    EXPECT_NEAR(QColor::fromRgba(texts[2 + i]).lightnessF(), 0.3, 0.01) << i;
    EXPECT_NEAR(QColor::fromRgba(texts[27 + i]).lightnessF(), 0.8, 0.01) << i;
    EXPECT_EQ(qAlpha(texts[2 + i]), 255);
  }
  EXPECT_EQ(SwatchPalette::selectedIndexes(texts, texts[2]).size(), 2);  // blue twice at 0.3
}

// Type and image id are stored separately and may disagree, so the frames are checked for
// combinations of both.
TEST(BackgroundTilesTest, FramesByTypeAndImageIdAndWhatTapsStore) {
  using T = BackgroundImageType;
  const std::optional<QString> absent;
  const TileFrame thick{4, false};
  const TileFrame thinMain{0.25, false};
  const TileFrame thinHalf{0.25, true};
  EXPECT_EQ(BackgroundTiles::builtInNames(),
            (QStringList{"001.jpg", "002.jpg", "003.jpg", "004.jpg"}));
  struct Case {
    T type;
    std::optional<QString> imageId;
    TileFrame custom, noImage, tile002, tile003;
  };
  // The custom tile is thick exactly when the type is custom. The tile for no image looks only at
  // the id and is thin in the main colour when that is absent. A built-in tile needs a matching
  // id, and is thick only if the type is system as well.
  const Case cases[] = {
      {T::none, absent, thinHalf, thinMain, thinHalf, thinHalf},
      {T::system, QStringLiteral("002.jpg"), thinHalf, thinHalf, thick, thinHalf},
      {T::custom, QStringLiteral("CUSTOM"), thick, thinHalf, thinHalf, thinHalf},
      {T::system, absent, thinHalf, thinMain, thinHalf, thinHalf},
      // After a cancelled pick: custom type, the built-in id stays, its tile thin in main colour.
      {T::custom, QStringLiteral("002.jpg"), thick, thinHalf, thinMain, thinHalf},
  };
  for (const Case& c : cases) {
    const QString label = enumName(c.type) + QLatin1Char('/') + c.imageId.value_or("absent");
    EXPECT_EQ(BackgroundTiles::customFrame(c.type), c.custom) << label.toStdString();
    EXPECT_EQ(BackgroundTiles::noImageFrame(c.imageId), c.noImage) << label.toStdString();
    EXPECT_EQ(BackgroundTiles::builtInFrame("002.jpg", c.type, c.imageId), c.tile002)
        << label.toStdString();
    EXPECT_EQ(BackgroundTiles::builtInFrame("003.jpg", c.type, c.imageId), c.tile003)
        << label.toStdString();
  }
  // No image also clears the id, while a built-in tile stores its file name along with the system
  // type. Both results are again a consistent pair.
  EXPECT_EQ(BackgroundTiles::noImageTap(), (BackgroundChoice{T::none, std::nullopt}));
  EXPECT_EQ(BackgroundTiles::builtInTap("004.jpg"),
            (BackgroundChoice{T::system, QStringLiteral("004.jpg")}));
}

// The card's content depends on the kind of chat, on whether notifications are on, and on whether
// it belongs to one chat or to the global settings.
TEST(NotificationCardRowsTest, RowsCaptionFooterAndResetByKindChatAndValues) {
  using K = NotificationChatType;
  // Switched off, each kind shrinks to the switch itself, which has to stay so that it can be
  // turned on again.
  const QList<Row> off{Row::enabled};
  EXPECT_EQ(NotificationCardRows::rows(K::private_, true),
            (QList<Row>{Row::enabled, Row::preview, Row::sender, Row::sound}));
  EXPECT_EQ(
      NotificationCardRows::rows(K::group, true),
      (QList<Row>{Row::enabled, Row::onlyWhenMentioned, Row::preview, Row::sender, Row::sound}));
  EXPECT_EQ(NotificationCardRows::rows(K::feed, true),
            (QList<Row>{Row::enabled, Row::preview, Row::sound}));
  // Holds for all three kinds: a single chat's card has the neutral caption, and the reset card
  // depends only on its flag. Private chats and feeds have no footer even with both values on.
  for (K kind : {K::private_, K::group, K::feed}) {
    EXPECT_EQ(NotificationCardRows::rows(kind, false), off);
    EXPECT_EQ(NotificationCardRows::caption(kind, true), "Notifications");
    EXPECT_FALSE(NotificationCardRows::hasResetCard(false));
    EXPECT_TRUE(NotificationCardRows::hasResetCard(true));
    if (kind != K::group) {
      EXPECT_FALSE(NotificationCardRows::footer(kind, true, true));
    }
  }
  EXPECT_EQ(NotificationCardRows::caption(K::private_, false), "Private chats");
  EXPECT_EQ(NotificationCardRows::caption(K::group, false), "Group chats");
  EXPECT_EQ(NotificationCardRows::caption(K::feed, false), "Feeds");
  EXPECT_TRUE(
      NotificationCardRows::footer(K::group, true, true)->startsWith("Show notifications only"));
  // Switched off: no footer although only-when-mentioned stays on.
  EXPECT_FALSE(NotificationCardRows::footer(K::group, false, true));
  // The footer needs all three: a group, notifications on and only-when-mentioned on.
  EXPECT_FALSE(NotificationCardRows::footer(K::group, true, false));
}

// Compares two title rules that differ when a chat has no title: the appearance page keeps its
// prefix and colon, and the messaging page drops both colon and name.
TEST(SettingsTextsTest, TitlesForSystemChatPlainChatPrivateChatAndGroup) {
  using namespace settings_texts;
  // An empty guid marks the system chat, whose title is the tenant's name. The plain chat below
  // differs only in having a guid, and it has no title.
  const Chat system(QString(), true, ChatType::private_);
  const Chat plain(QStringLiteral("0:{22222222-2222-4222-8222-222222222222}"), true,
                   ChatType::private_);
  const PrivateChat privateChat(QStringLiteral("0:{33333333-3333-4333-8333-333333333333}"), true);
  auto group =
      std::make_shared<Group>(QStringLiteral("1:{44444444-4444-4444-8444-444444444444}"),
                              GroupType::regular, QStringLiteral("Team"), QString(), QStringList(),
                              QStringList(), QStringList(), std::nullopt, std::nullopt);
  const QString tenant = QStringLiteral("Mervo");
  EXPECT_EQ(chatAppearanceTitle(system, tenant), "Appearance: Mervo");
  EXPECT_EQ(chatAppearanceTitle(plain, tenant), "Appearance: ");
  EXPECT_EQ(chatAppearanceTitle(privateChat, tenant), "Appearance: " + privateChat.title());
  EXPECT_EQ(chatAppearanceTitle(*group, tenant), "Appearance: " + group->title());
  EXPECT_EQ(messagingTitle(nullptr, tenant), "Messaging");
  EXPECT_EQ(messagingTitle(&system, tenant), "Messaging: Mervo");
  EXPECT_EQ(messagingTitle(&plain, tenant), "Messaging");
  EXPECT_EQ(messagingTitle(group.get(), tenant), "Messaging: " + group->title());
  // The expected text below is valid only for a title with content; with an empty one the rule
  // would give plain "Messaging".
  ASSERT_FALSE(privateChat.title().isEmpty());
  EXPECT_EQ(messagingTitle(&privateChat, tenant), "Messaging: " + privateChat.title());
}

// Fixes the value texts, including what is shown for absent, unknown and out-of-range values.
TEST(SettingsTextsTest, LifetimeRowFontSizesDownloadsAndDurations) {
  using namespace settings_texts;
  // With true, zero gives an empty text, 30 is shown in seconds and 300 as 300 / 60 = 5 minutes.
  // With false the row shows "-" whatever the value, and it cannot be tapped.
  EXPECT_EQ(ttlRowText(true, 0), "");
  EXPECT_EQ(ttlRowText(true, 5), "5 s");
  EXPECT_EQ(ttlRowText(true, 30), "30 s");
  EXPECT_EQ(ttlRowText(true, 300), "5 minutes");
  for (int seconds : {0, 5, 30, 300}) EXPECT_EQ(ttlRowText(false, seconds), "-");
  EXPECT_TRUE(ttlRowTappable(true));
  EXPECT_FALSE(ttlRowTappable(false));
  EXPECT_EQ(selfDestructLifetimes(), (std::array<int, 7>{0, 5, 15, 30, 60, 180, 300}));

  // Shifted by one, so that index -1 can be looked up as sizes[0]. The valid indexes run from 0 to
  // 8; -1 and 9 lie outside and fall back to "M", the same label index 4 has by right.
  const QStringList sizes{"M", "2XS", "XS", "S", "MS", "M", "ML", "L", "XL", "2XL", "M"};
  for (int index = -1; index <= 9; ++index) {
    EXPECT_EQ(labelForFontSize(index), sizes[index + 1]) << index;
  }

  EXPECT_EQ(autoDownloadText(std::optional<QString>("always")), "Always");
  EXPECT_EQ(autoDownloadText(std::optional<QString>("wifiOrWiredNetwork")), "WiFi or better");
  EXPECT_EQ(autoDownloadText(std::optional<QString>("wiredNetwork")), "Wired network");
  EXPECT_EQ(autoDownloadText(std::optional<QString>("never")), "Never");
  // An unknown stored word and an absent one both fall back to "Always", so neither ends up as an
  // empty text.
  EXPECT_EQ(autoDownloadText(std::optional<QString>("sometimes")), "Always");
  EXPECT_EQ(autoDownloadText(std::optional<QString>()), "Always");

  // Zero days stands for no limit and gets a word instead of a number.
  EXPECT_EQ(storageDurationText(0), "Always");
  EXPECT_EQ(storageDurationText(360), "360 Days");
}

}  // namespace
}  // namespace mervo::settings_rules_test
