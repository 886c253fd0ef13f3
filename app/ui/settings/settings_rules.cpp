#include "ui/settings/settings_rules.h"

#include "functions/date_texts.h"
#include "functions/enum_names.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/theme/color_math.h"

#include <QColor>

#include <cmath>

namespace mervo {

double BubbleWidth::leftInset(ChatMessageDirection direction) {
  return direction == ChatMessageDirection::toMe ? 20 : 12;
}

double BubbleWidth::limit(double pageWidth, ChatMessageDirection direction) {
  return 0.3 * pageWidth + leftInset(direction) + 12 + 50;
}

double BubbleWidth::contentWidthFor(double textWidth, double pageWidth,
                                    ChatMessageDirection direction) {
  const double inset = leftInset(direction);
  const double max = limit(pageWidth, direction);
  // An empty text still takes one line.
  const double lines = std::max(1.0, std::ceil(textWidth / max));
  const double b = textWidth / lines + inset + 22;
  if (b > max) return max;
  return std::max(b + 2 * inset + 24, kMinWidth);
}

double BubbleWidth::contentWidth(const QString& text, double pageWidth,
                                 ChatMessageDirection direction) const {
  return contentWidthFor(_measure ? _measure(text) : 0, pageWidth, direction);
}

const std::array<quint32, 25>& SwatchPalette::paletteColors() {
  static constexpr std::array<quint32, 25> colors{
      0xFF3478F5, 0xFFE26284, 0xFF528DB7, 0xFFAB5DCA, 0xFF3D8B92, 0xFFC55982, 0xFF8860C6,
      0xFF4F9A3F, 0xFF5D78DC, 0xFFEC6AA7, 0xFF8F73E7, 0xFF4D9C69, 0xFF6A9C3D, 0xFF7960DC,
      0xFF5CB6E7, 0xFF489775, 0xFFCE93D5, 0xFF3478F5, 0xFF56BEE7, 0xFF58B040, 0xFF71829C,
      0xFFDB73A2, 0xFFE18831, 0xFFC14026, 0xFFE3B63E};
  return colors;
}

QList<quint32> SwatchPalette::bubbleSwatches(std::optional<quint32> themeBubbleColor) {
  QList<quint32> swatches{themeBubbleColor.value_or(kDefaultBubbleColor)};
  for (quint32 color : paletteColors()) swatches << color;
  return swatches;
}

QList<quint32> SwatchPalette::textSwatches() {
  QList<quint32> swatches{0xFFFFFFFF, 0xFF000000};
  for (double lightness : {0.3, 0.8}) {
    for (quint32 color : paletteColors()) {
      swatches << colorWithLightness(QColor::fromRgba(color), lightness).rgba();
    }
  }
  return swatches;
}

QList<int> SwatchPalette::selectedIndexes(const QList<quint32>& swatches, quint32 current) {
  QList<int> indexes;
  for (int i = 0; i < swatches.size(); ++i) {
    if (swatches[i] == current) indexes << i;
  }
  return indexes;
}

QStringList BackgroundTiles::builtInNames() {
  QStringList names;
  for (int i = 1; i <= 4; ++i) names << QString::asprintf("%03d.jpg", i);
  return names;
}

TileFrame BackgroundTiles::customFrame(BackgroundImageType type) {
  if (type == BackgroundImageType::custom) return {4, false};
  return {0.25, true};
}

TileFrame BackgroundTiles::noImageFrame(const std::optional<QString>& imageId) {
  return {0.25, imageId.has_value()};
}

TileFrame BackgroundTiles::builtInFrame(const QString& name, BackgroundImageType type,
                                        const std::optional<QString>& imageId) {
  if (imageId && *imageId == name) return {type == BackgroundImageType::system ? 4.0 : 0.25, false};
  return {0.25, true};
}

BackgroundChoice BackgroundTiles::noImageTap() {
  return {BackgroundImageType::none, std::nullopt};
}

BackgroundChoice BackgroundTiles::builtInTap(const QString& name) {
  return {BackgroundImageType::system, name};
}

QList<NotificationCardRows::Row> NotificationCardRows::rows(NotificationChatType kind,
                                                            bool enabled) {
  QList<Row> rows{Row::enabled};
  if (!enabled) return rows;
  if (kind == NotificationChatType::group) rows << Row::onlyWhenMentioned;
  rows << Row::preview;
  if (kind != NotificationChatType::feed) rows << Row::sender;
  rows << Row::sound;
  return rows;
}

QString NotificationCardRows::caption(NotificationChatType kind, bool withChat) {
  const auto s = l10n::S::current();
  if (withChat) return s->notifications();
  switch (kind) {
    case NotificationChatType::private_:
      return s->privateChats();
    case NotificationChatType::group:
      return s->groupChats();
    case NotificationChatType::feed:
      break;
  }
  return s->feedsTitle();
}

std::optional<QString> NotificationCardRows::footer(NotificationChatType kind, bool enabled,
                                                    bool onlyWhenMentioned) {
  if (kind != NotificationChatType::group || !enabled || !onlyWhenMentioned) return std::nullopt;
  return l10n::S::current()->notificationsOnlyWhenMentionedExplanation();
}

namespace settings_texts {

QString chatName(const Chat& chat, const QString& tenantUsername) {
  if (dynamic_cast<const PrivateChat*>(&chat) || dynamic_cast<const Group*>(&chat)) {
    return chat.title();
  }
  return isSystemContactGuid(chat.guid()) ? tenantUsername : QString();
}

QString chatAppearanceTitle(const Chat& chat, const QString& tenantUsername) {
  return l10n::S::current()->appearance() + QStringLiteral(": ") + chatName(chat, tenantUsername);
}

QString messagingTitle(const Chat* chat, const QString& tenantUsername) {
  const QString title = l10n::S::current()->messaging();
  if (!chat) return title;
  const QString name = chatName(*chat, tenantUsername);
  return name.isEmpty() ? title : title + QStringLiteral(": ") + name;
}

const std::array<int, 7>& selfDestructLifetimes() {
  static constexpr std::array<int, 7> lifetimes{0, 5, 15, 30, 60, 180, 300};
  return lifetimes;
}

QString ttlRowText(bool onlyVanishing, int seconds) {
  if (!onlyVanishing) return QStringLiteral("-");
  return formatDurationShort(std::chrono::seconds(seconds));
}

QString labelForFontSize(int index) {
  const auto s = l10n::S::current();
  switch (index) {
    case 0:
      return s->fontSizeMicro();
    case 1:
      return s->fontSizeMini();
    case 2:
      return s->fontSizeSmall();
    case 3:
      return s->fontSizeMediumSmall();
    case 5:
      return s->fontSizeMediumLarge();
    case 6:
      return s->fontSizeLarge();
    case 7:
      return s->fontSizeExtraLarge();
    case 8:
      return s->fontSizeHuge();
    default:
      return s->fontSizeMedium();
  }
}

QString autoDownloadText(AutoDownloadAttachment value) {
  const auto s = l10n::S::current();
  switch (value) {
    case AutoDownloadAttachment::wifiOrWiredNetwork:
      return s->wifiOrWired();
    case AutoDownloadAttachment::wiredNetwork:
      return s->wiredOnly();
    case AutoDownloadAttachment::never:
      return s->never();
    case AutoDownloadAttachment::always:
      break;
  }
  return s->always();
}

QString autoDownloadText(const std::optional<QString>& storedName) {
  return autoDownloadText(enumFromName<AutoDownloadAttachment>(storedName.value_or(QString()))
                              .value_or(AutoDownloadAttachment::always));
}

QString storageDurationText(qint64 days) {
  const auto s = l10n::S::current();
  if (days == 0) return s->always();
  return QString::number(days) + QLatin1Char(' ') + s->daysPlural();
}

}  // namespace settings_texts

}  // namespace mervo
