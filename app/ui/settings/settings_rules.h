// The rules of the settings pages that can be decided without drawing: the sample bubbles'
// width, the colour swatches, the background tiles' frames and taps, the rows of the
// notification card, the page titles and the value texts.
#pragma once

#include "middleware/settings/settings_types.h"
#include "model/group_settings.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace mervo {

class Chat;
enum class ChatMessageDirection;

// The content width of a sample bubble from the width of its text on one line.
class BubbleWidth {
 public:
  using Measure = std::function<double(const QString& text)>;
  explicit BubbleWidth(Measure measure) : _measure(std::move(measure)) {}

  static constexpr double kTopInset = 8;
  static constexpr double kRightInset = 12;
  static constexpr double kBottomInset = 12;
  static constexpr double kMinWidth = 120;
  static constexpr double kMinHeight = 30;
  static constexpr double kMaxRichTextHeight = 120;
  // 20 for a received bubble, 12 for a sent one.
  static double leftInset(ChatMessageDirection direction);
  // 0.3 of the page plus the left inset, 12 and 50.
  static double limit(double pageWidth, ChatMessageDirection direction);
  static double contentWidthFor(double textWidth, double pageWidth, ChatMessageDirection direction);
  double contentWidth(const QString& text, double pageWidth, ChatMessageDirection direction) const;

 private:
  Measure _measure;
};

// The swatches of the two colour rows, as 32-bit ARGB.
class SwatchPalette {
 public:
  static constexpr quint32 kDefaultBubbleColor = 0xFF009BAF;
  // 25 colours; the first and the eighteenth are the same.
  static const std::array<quint32, 25>& paletteColors();
  // The theme's bubble colour (the default without one), then the palette.
  static QList<quint32> bubbleSwatches(std::optional<quint32> themeBubbleColor);
  // White, black, the palette at HSL lightness 0.3, then at 0.8.
  static QList<quint32> textSwatches();
  // The indexes whose colour equals `current`.
  static QList<int> selectedIndexes(const QList<quint32>& swatches, quint32 current);
};

// A tile's frame: always in the main colour, `width` wide, at half opacity or full.
struct TileFrame {
  double width = 0.25;
  bool halfOpacity = false;
  friend bool operator==(const TileFrame&, const TileFrame&) = default;
};

// What a tap on a background tile stores.
struct BackgroundChoice {
  BackgroundImageType type = BackgroundImageType::none;
  std::optional<QString> imageId;
  friend bool operator==(const BackgroundChoice&, const BackgroundChoice&) = default;
};

class BackgroundTiles {
 public:
  static constexpr double kTileWidth = 96;
  static constexpr double kRadius = 6;
  static constexpr double kDividerWidth = 6;
  // "001.jpg" to "004.jpg".
  static QStringList builtInNames();
  static TileFrame customFrame(BackgroundImageType type);
  static TileFrame noImageFrame(const std::optional<QString>& imageId);
  static TileFrame builtInFrame(const QString& name, BackgroundImageType type,
                                const std::optional<QString>& imageId);
  static BackgroundChoice noImageTap();
  static BackgroundChoice builtInTap(const QString& name);
};

// The notification card of one kind, for a chat or the global values.
class NotificationCardRows {
 public:
  enum class Row { enabled, onlyWhenMentioned, preview, sender, sound };
  static QList<Row> rows(NotificationChatType kind, bool enabled);
  static QString caption(NotificationChatType kind, bool withChat);
  static std::optional<QString> footer(NotificationChatType kind, bool enabled,
                                       bool onlyWhenMentioned);
  static bool hasResetCard(bool withChat) { return withChat; }
};

namespace settings_texts {

// The chat's name in the titles: a PrivateChat's or Group's title; for a plain Chat the
// tenant's username when it is the system chat, else empty.
QString chatName(const Chat& chat, const QString& tenantUsername);
// "Appearance: " and the name, whatever the name.
QString chatAppearanceTitle(const Chat& chat, const QString& tenantUsername);
// "Messaging", with ": " and the name only when the name is not empty.
QString messagingTitle(const Chat* chat, const QString& tenantUsername);

// The lifetimes offered, in seconds; 0 is none.
const std::array<int, 7>& selfDestructLifetimes();
// The short duration while only vanishing messages are sent (empty for 0), else "-".
QString ttlRowText(bool onlyVanishing, int seconds);
inline bool ttlRowTappable(bool onlyVanishing) {
  return onlyVanishing;
}

// "2XS" to "2XL"; outside 0 to 8 as 4.
QString labelForFontSize(int index);

QString autoDownloadText(AutoDownloadAttachment value);
// A stored name; an unknown or absent one reads as always.
QString autoDownloadText(const std::optional<QString>& storedName);
// "Always" for 0, else the days and "Days".
QString storageDurationText(qint64 days);

}  // namespace settings_texts

}  // namespace mervo
