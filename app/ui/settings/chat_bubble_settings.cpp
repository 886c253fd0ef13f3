/*
 * Builds the appearance page for one chat, or for the account level when no chat is given: a live
 * preview, rows of tappable tiles and swatches, and three switches. The sections read their values
 * from the shared settings store while they are being built and keep no edited copy of their own.
 * A tap writes the new value to that store, flushes it and calls the owner's callback; the dialog
 * answers by rebuilding its body, so a choice shows up in freshly made widgets. Picking an album
 * picture runs as a coroutine that may finish after the section that started it is gone.
 */
#include "ui/settings/chat_bubble_settings.h"

#include "config/application_configuration.h"
#include "functions/async.h"
#include "functions/errors.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "state/device_state.h"
#include "ui/kernel/blur.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/settings/settings_ports.h"
#include "ui/settings/settings_rules.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger chatBubbleSettingsLogger(QStringLiteral("ChatBubbleSettings"));

constexpr int kTypeRowHeight = 162;
constexpr int kColorRowHeight = 82;
constexpr int kBackgroundRowHeight = 140;
constexpr int kRowWidthLess = 50;
constexpr int kSwatchSize = 48;
// Stored as the chat's image id once a custom picture has been written. It goes into the same
// setting that the built-in and no-image tiles write, so choosing one kind of background replaces
// the id of the other.
const QString kCustomImageId = QStringLiteral("CUSTOM");

AppearanceSettingsManager& store() {
  return AppearanceSettingsManager::instance();
}

// The result depends on the theme of the widget passed in, so it is built anew at each use instead
// of being kept. The theme's bubble colour travels as a packed 32-bit ARGB value, the same form in
// which swatches are compared.
BubbleColorContext bubbleColors(const QWidget* context) {
  BubbleColorContext colors;
  colors.lightColors = PlatformTheme::instance().isLightMode(context);
  colors.themeBubbleColor = CustomColors::instance().mervoBubble().rgba();
  return colors;
}

QColor mainColor() {
  return CustomColors::instance().accentColor();
}

ChatMessageDirection directionOf(bool sent) {
  return sent ? ChatMessageDirection::fromMe : ChatMessageDirection::toMe;
}

// The image scaled to cover the rectangle, centred.
void paintCovering(QPainter& painter, const QRect& rect, const QImage& image) {
  // A null image or an empty rectangle draws nothing, so callers need no check of their own.
  // Otherwise the surplus is cut equally from both sides: a 400x200 image for a 100x100 rectangle
  // is scaled to 200x100, the offset becomes (50, 0), and the middle 100x100 pixels are drawn.
  if (image.isNull() || rect.isEmpty()) return;
  const QImage scaled =
      image.scaled(rect.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QPoint offset((scaled.width() - rect.width()) / 2, (scaled.height() - rect.height()) / 2);
  painter.drawImage(rect, scaled, QRect(offset, rect.size()));
}

// A tap anywhere on the widget runs the action.
class TapBox : public QWidget {
 public:
  explicit TapBox(std::function<void()> onTap) : _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release counts only inside the widget, so pressing and sliding off before letting go
    // cancels the tap.
    if (_onTap && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
      // The action may make the page rebuild itself and so destroy this widget together with its
      // member. Calling a local copy keeps the callable and its captures alive until it returns;
      // nothing here may touch the widget afterwards.
      auto fn = _onTap;
      fn();
    }
  }

 private:
  std::function<void()> _onTap;
};

// The preview: the chat's background (dimmed in the dark theme when asked), or its blur under
// the sample bubbles.
class BubblePreview final : public QWidget {
 public:
  BubblePreview(QImage image, bool blur) : _image(std::move(image)), _blur(blur) {
    setObjectName(QStringLiteral("chatBubblePreview"));
    setAttribute(Qt::WA_StyledBackground, false);
  }
  bool hasImage() const { return !_image.isNull(); }
  // Asking for blur without an image gives false, so the property the preview publishes describes
  // what is really painted.
  bool blurred() const { return _blur && hasImage(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (_image.isNull()) return;
    QPainter painter(this);
    painter.setClipRect(rect());
    if (!blurred()) {
      paintCovering(painter, rect(), _image);
      return;
    }
    // The blur is costly, so its result is cached for the size it was made for and recomputed
    // after a resize. A default QSize is invalid and differs from a real widget size, which makes
    // the first paint fill the cache. The image itself never changes during the widget's life, so
    // size is a sufficient key.
    if (_blurredFor != size()) {
      QImage covering(size(), QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds uninitialised pixels; clearing it keeps noise out of the blur wherever
      // the picture is transparent.
      covering.fill(Qt::transparent);
      QPainter cover(&covering);
      paintCovering(cover, covering.rect(), _image);
      // The painter has to let go of the image before the blur reads it.
      cover.end();
      _blurredImage = gaussianBlur(covering, 8);
      _blurredFor = size();
    }
    painter.drawImage(0, 0, _blurredImage);
  }

 private:
  QImage _image;
  bool _blur;
  QImage _blurredImage;
  QSize _blurredFor;
};

// One circular swatch; selected ones carry their mark.
class ColorSwatch final : public TapBox {
 public:
  // The colour and the selected mark are fixed at construction. A swatch does not update itself
  // when tapped; the mark moves because the callback leads to a new row being built.
  ColorSwatch(quint32 argb, bool selected, bool textRow, std::function<void()> onTap)
      : TapBox(std::move(onTap)), _argb(argb), _selected(selected), _textRow(textRow) {
    setObjectName(QStringLiteral("colorSwatch"));
    setProperty("argb", argb);
    setProperty("selected", selected);
    setFixedSize(kSwatchSize, kSwatchSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool white = _argb == 0xFFFFFFFF;
    QColor fill = QColor::fromRgba(_argb);
    // White in the text row is made slightly transparent and given a thin grey outline below, so
    // that it stands out from a pale card. Its mark is drawn black for the same reason, as a white
    // one would vanish on it.
    if (white && _textRow) fill.setAlphaF(0.7);
    // The one-pixel inset keeps the antialiased edge and the outline from being cut off at the
    // widget's border.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setBrush(fill);
    painter.setPen(white && _textRow ? QPen(QColor(Qt::gray), 1) : Qt::NoPen);
    painter.drawEllipse(circle);
    if (!_selected) return;
    const QString icon = _textRow ? QStringLiteral("text") : QStringLiteral("selected_color");
    // The mark is centred in the 48-pixel swatch: a 24-pixel text mark starts at 12, a 12-pixel
    // selection mark at 18.
    const int size = _textRow ? 24 : 12;
    const QColor color = _textRow && white ? QColor(Qt::black) : QColor(Qt::white);
    const QPixmap mark = PlatformIcons::qicon(icon, color).pixmap(size, size);
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2, mark);
  }

 private:
  quint32 _argb;
  bool _selected;
  bool _textRow;
};

// A background tile: the image under its frame, the custom one with a round corner.
class BackgroundTile final : public TapBox {
 public:
  BackgroundTile(QImage image, TileFrame frame, double radius, std::function<void()> onTap)
      : TapBox(std::move(onTap)), _image(std::move(image)), _frame(frame), _radius(radius) {
    setObjectName(QStringLiteral("backgroundTile"));
    setProperty("frameWidth", frame.width);
    setProperty("halfOpacity", frame.halfOpacity);
    setFixedWidth(int(BackgroundTiles::kTileWidth));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of the frame falls outside the box. The two-pixel
    // inset leaves room for a frame up to four pixels wide.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(box, _radius, _radius);
    painter.save();
    painter.setClipPath(path);
    paintCovering(painter, box.toRect(), _image);
    // The clip is lifted before the frame is drawn; otherwise the outer half of its line would be
    // cut away. With a null image the clipped step paints nothing and the tile consists of its
    // frame alone.
    painter.restore();
    QColor color = mainColor();
    if (_frame.halfOpacity) color.setAlphaF(0.5);
    painter.setPen(QPen(color, _frame.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }

 private:
  QImage _image;
  TileFrame _frame;
  double _radius;
};

// A horizontally scrolling row of fixed height as wide as the page less 50, with the shared
// scroll bar.
QWidget* scrollingRow(const QList<QWidget*>& items, int height, int spacing,
                      const QString& objectName) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  for (QWidget* item : items) row->addWidget(item);
  // The trailing stretch takes up spare width, so a short row stays packed to the left instead of
  // spreading out.
  row->addStretch(1);
  auto* area = new QScrollArea;
  area->setObjectName(objectName);
  area->setFrameShape(QFrame::NoFrame);
  // The card shows through the row.
  area->viewport()->setAutoFillBackground(false);
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(content);
  // setWidget turns the background on; the card shows through the row.
  content->setAutoFillBackground(false);
  area->setFixedHeight(height);
  settings_rows::followPageWidth(area, kRowWidthLess);
  QWidget* wrapped = ui_functions::wrapInScrollerIfNeed(area, Qt::Horizontal);
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(12, 0, 12, 0);
  // The wrapper may be null, in which case the bare scroll area goes into the layout.
  layout->addWidget(wrapped ? wrapped : area, 0, Qt::AlignLeft);
  return box;
}

QLabel* bubbleText(const QString& text, bool rich, const QColor& color, const QFont& font) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("sampleBubbleText"));
  label->setTextFormat(rich ? Qt::MarkdownText : Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  label->setMinimumHeight(int(BubbleWidth::kMinHeight));
  // Rendered Markdown can grow tall through headings and lists, so its height is capped; plain
  // text keeps its natural height.
  if (rich) label->setMaximumHeight(int(BubbleWidth::kMaxRichTextHeight));
  return label;
}

// The pointer form of dynamic_cast yields null instead of throwing, so this is a plain test of the
// active configurator's type. With another configurator the background row is left out of the
// section altogether, while the preview still paints a background that is already stored.
bool offersBackgroundImages() {
  return dynamic_cast<const Mervo2Config*>(&ApplicationConfiguration::instance().configurator()) !=
         nullptr;
}

}  // namespace

namespace chat_bubble_settings {

double pageWidth() {
  const auto context = DeviceState::rootLayoutContext();
  // Without a root layout context there is no window to measure, so a fixed width of 1000 stands
  // in for it.
  if (!context) return 1000;
  if (DeviceState::isTabletOrDesktop(context)) return DeviceState::ovDetailsColumnWidth(*context);
  return context->screenWidth;
}

// Destination-atop gives the whole result the alpha of the fill, here 102 of 255, or 40 %. An
// opaque red pixel keeps its hue and ends up with alpha 102, while a fully transparent pixel turns
// into black with alpha 102. Blank images must therefore be filtered out beforehand.
QImage dimmedImage(const QImage& image) {
  QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&copy);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
  painter.fillRect(copy.rect(), QColor(0, 0, 0, 102));
  painter.end();
  return copy;
}

bool isBlankImage(const QImage& image) {
  if (image.isNull()) return true;
  // An image without an alpha channel cannot be blank, which spares the pixel scan for ordinary
  // photos. The scan below stops at the first visible pixel, so it runs to the end only for a
  // fully transparent image.
  if (!image.hasAlphaChannel()) return false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) return false;
    }
  }
  return true;
}

}  // namespace chat_bubble_settings

ChatBubbleSettings::ChatBubbleSettings(std::shared_ptr<Chat> chat, std::function<void()> onChanged,
                                       QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("chatBubbleSettings"));
  // The children are built once, in display order, from the values stored at this moment. The
  // section has no refresh of its own; its owner has to replace it after a change.
  QList<QWidget*> children{_chatBubblePreview(), _chatBubbleSelector(), _chatBubbleColorSelector(),
                           _chatTextColorSelector()};
  if (offersBackgroundImages()) children << _chatBackgroundImageSelector();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new GroupedWidget(children, l10n::S::current()->selectChatBubbleType()));
}

void ChatBubbleSettings::changed() {
  // The value is flushed first because the callback may replace the page body that holds this
  // section. For that reason the callback must stay the last step, with no member used after it.
  settings_rows::flushStored();
  if (_onChanged) _onChanged();
}

QWidget* ChatBubbleSettings::_chatBubblePreview() {
  const Chat* chat = _chat.get();
  QImage image;
  if (store().backgroundImageTypeForChat(chat) != BackgroundImageType::none) {
    image = backgroundImageForChat(chat);
    // A blank picture is turned into a null one, so that hasImage is false and the bubbles are
    // drawn flat, just as with no background at all.
    if (chat_bubble_settings::isBlankImage(image)) image = QImage();
  }
  // Dimming has to follow the blank check. Applied to a transparent placeholder, it would produce
  // a sheet of 40 % black that then counts as a real image.
  if (!image.isNull() && store().shouldDarkenBackgroundImageInDarkModeForChat(chat) &&
      PlatformTheme::instance().isDarkMode(this)) {
    image = chat_bubble_settings::dimmedImage(image);
  }
  auto* preview = new BubblePreview(image, store().shouldBlurBackgroundImageForChat(chat));
  preview->setProperty("hasImage", preview->hasImage());
  preview->setProperty("blurred", preview->blurred());
  auto* layout = new QVBoxLayout(preview);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  layout->addWidget(_chatBubble(false, preview->hasImage()));
  auto* sentRow = new QWidget;
  auto* row = new QHBoxLayout(sentRow);
  row->setContentsMargins(0, 0, 0, 0);
  // The stretch factors 30 and 70 keep the sent bubble within the right-hand part of the preview.
  row->addStretch(30);
  row->addWidget(_chatBubble(true, preview->hasImage()), 70, Qt::AlignRight);
  layout->addWidget(sentRow);
  return preview;
}

QWidget* ChatBubbleSettings::_chatBubble(bool sent, bool elevated) {
  const Chat* chat = _chat.get();
  const ChatMessageDirection direction = directionOf(sent);
  const auto s = l10n::S::current();
  const QString text = sent ? s->chatBubbleSampleTextRight() : s->chatBubbleSampleTextLeft();
  const bool rich = store().shouldDisplayMarkdownForChat(chat);
  const BubbleColorContext colors = bubbleColors(this);
  const QColor textColor =
      QColor::fromRgba(store().messageTextColorForChat(colors, direction, chat));
  const QColor fill =
      QColor::fromRgba(store().backgroundColorForChatBubble(colors, direction, chat));

  QFont measureFont = PlatformTheme::instance().themeOf(this).font();
  measureFont.setPointSizeF(TextTheme{}.bodyMedium);
  const QFontMetricsF metrics(measureFont);
  // Line breaks are measured as spaces, so the text counts as one long line and the width rule
  // decides how much of it fits on the page. The lambda holds the metrics by reference, so they
  // must outlive the width object.
  const BubbleWidth width([&metrics](const QString& t) {
    return metrics.horizontalAdvance(QString(t).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  });
  const double contentWidth =
      width.contentWidth(text, chat_bubble_settings::pageWidth(), direction);

  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(int(BubbleWidth::leftInset(direction)), int(BubbleWidth::kTopInset),
                            int(BubbleWidth::kRightInset), int(BubbleWidth::kBottomInset));
  inner->addWidget(bubbleText(text, rich, textColor, wrapper_functions::textStyle(this, false)));
  content->setFixedWidth(int(contentWidth));
  content->setMinimumHeight(int(BubbleWidth::kMinHeight));
  QWidget* body =
      wrapper_functions::wrapMessageBodyAndBylineWithDirection(content, this, direction);

  SampleBubbleSpec spec;
  spec.outline = store().clipperForChatBubble(direction, chat);
  spec.fill = fill;
  spec.shadow = ui_functions::darkenColorBy(fill, 0.2);
  spec.margin = 1;
  // Over a picture the bubble is raised so that its shadow separates it from the background; on
  // the plain card it stays flat.
  spec.elevation = elevated ? 6 : 0;
  QWidget* bubble = SampleBubbles::current().chatBubble(spec, body);
  bubble->setObjectName(sent ? QStringLiteral("sentSampleBubble")
                             : QStringLiteral("receivedSampleBubble"));
  bubble->setProperty("contentWidth", contentWidth);
  return wrapper_functions::finalWidget(bubble, direction, 70);
}

// The outline comes from the tile's own type, but the colours come from the chat's current
// settings. The row thus shows how each shape would look with the colours already chosen.
QWidget* ChatBubbleSettings::_sampleBubble(int type, bool current) {
  const BubbleColorContext colors = bubbleColors(this);
  auto* tile = new TapBox([this, type] {
    store().setChatBubbleTypeForChat(type, _chat.get());
    changed();
  });
  tile->setObjectName(QStringLiteral("bubbleTypeTile"));
  tile->setProperty("bubbleType", type);
  tile->setProperty("current", current);
  if (current) {
    // The selector names the tile, which keeps the border from being inherited by the labels and
    // bubbles inside it.
    tile->setStyleSheet(
        QStringLiteral("#bubbleTypeTile { border: 4px solid %1; border-radius: 6px; }")
            .arg(mainColor().name()));
  }
  // This makes Qt paint the stylesheet border on a bare widget that has no paint code of its own.
  tile->setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(tile);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addStretch(1);
  for (bool sent : {false, true}) {
    const ChatMessageDirection direction = directionOf(sent);
    const QColor fill =
        QColor::fromRgba(store().backgroundColorForChatBubble(colors, direction, _chat.get()));
    const QColor textColor =
        QColor::fromRgba(store().messageTextColorForChat(colors, direction, _chat.get()));
    auto* text = bubbleText(QStringLiteral("Lorem ipsum dolor"), false, textColor,
                            wrapper_functions::textStyle(this, false));
    text->setWordWrap(false);
    text->setContentsMargins(12, 4, 12, 4);
    SampleBubbleSpec spec;
    spec.outline = AppearanceSettingsManager::chatBubbleForDirectionAndType(direction, type);
    spec.fill = fill;
    spec.shadow = ui_functions::darkenColorBy(fill, 0.2);
    QWidget* bubble = SampleBubbles::current().chatBubble(spec, text);
    auto* box = new QWidget;
    auto* boxLayout = new QHBoxLayout(box);
    // The 25-pixel margin sits on the side facing away from the sender, so received samples lean
    // left and sent ones lean right.
    boxLayout->setContentsMargins(sent ? 25 : 0, 0, sent ? 0 : 25, 0);
    boxLayout->addWidget(bubble);
    layout->addWidget(box);
  }
  layout->addStretch(1);
  return tile;
}

QWidget* ChatBubbleSettings::_chatBubbleSelector() {
  const int current = store().chatBubbleTypeForChat(_chat.get());
  QList<QWidget*> tiles;
  // Both ends are included, giving eleven tiles. A stored type outside 0 to 10 would leave the row
  // without a marked tile.
  for (int type = 0; type <= 10; ++type) tiles << _sampleBubble(type, type == current);
  return scrollingRow(tiles, kTypeRowHeight, 24, QStringLiteral("bubbleTypeRow"));
}

QWidget* ChatBubbleSettings::_chatBubbleColorSelector() {
  // Selection compares the complete ARGB value for sent messages, alpha included. A stored colour
  // that is not among the swatches leaves the row without a mark.
  const quint32 current = store().backgroundColorForChatBubble(
      bubbleColors(this), ChatMessageDirection::fromMe, _chat.get());
  // mervoBubble is the theme's colour, else the default one.
  const QList<quint32> swatches =
      SwatchPalette::bubbleSwatches(CustomColors::instance().mervoBubble().rgba());
  QList<QWidget*> items;
  for (quint32 color : swatches) {
    items << new ColorSwatch(color, color == current, false, [this, color] {
      store().setBackgroundColorForChatBubble(color, _chat.get());
      changed();
    });
  }
  return scrollingRow(items, kColorRowHeight, 8, QStringLiteral("bubbleColorRow"));
}

QWidget* ChatBubbleSettings::_chatTextColorSelector() {
  const quint32 current = store().messageTextColorForChat(
      bubbleColors(this), ChatMessageDirection::fromMe, _chat.get());
  QList<QWidget*> items;
  for (quint32 color : SwatchPalette::textSwatches()) {
    items << new ColorSwatch(color, color == current, true, [this, color] {
      store().setMessageTextColorForChat(color, _chat.get());
      changed();
    });
  }
  return scrollingRow(items, kColorRowHeight, 8, QStringLiteral("textColorRow"));
}

QWidget* ChatBubbleSettings::_customBackgroundImage() {
  const Chat* chat = _chat.get();
  QImage image = backgroundImageNamed(QString(), chat, BackgroundImageType::custom);
  // The picker can stay open while the page is rebuilt or closed. The coroutine therefore gets its
  // own share of the chat, and both callbacks reach the section through a QPointer that turns null
  // when it is destroyed.
  QPointer<ChatBubbleSettings> self(this);
  auto* tile = new BackgroundTile(
      image, BackgroundTiles::customFrame(store().backgroundImageTypeForChat(chat)),
      BackgroundTiles::kRadius, [self] {
        if (!self) return;
        QPointer<ChatBubbleSettings> guard = self;
        runDetached(_selectBackgroundImageFromAlbum(self, self->_chat,
                                                    [guard] {
                                                      if (guard) guard->changed();
                                                    }),
                    QStringLiteral("_selectBackgroundImageFromAlbum"));
      });
  tile->setObjectName(QStringLiteral("customBackgroundTile"));
  auto* layout = new QVBoxLayout(tile);
  layout->addWidget(new ColorIcon(QStringLiteral("settings"), mainColor(), 32), 0, Qt::AlignCenter);
  return tile;
}

QWidget* ChatBubbleSettings::_backgroundImage(const std::optional<QString>& name) {
  const Chat* chat = _chat.get();
  const auto imageId = store().backgroundImageForChat(chat);
  const BackgroundImageType type = store().backgroundImageTypeForChat(chat);
  if (!name) {
    auto* tile = new BackgroundTile(QImage(), BackgroundTiles::noImageFrame(imageId), 0, [this] {
      // Type and image id are written together. This tile's frame is chosen from the id alone,
      // whereas a built-in tile looks at both, so updating just one of them could leave the wrong
      // tile marked.
      const BackgroundChoice choice = BackgroundTiles::noImageTap();
      store().setBackgroundImageTypeForChat(choice.type, _chat.get());
      store().setBackgroundImageForChat(choice.imageId, _chat.get());
      changed();
    });
    tile->setObjectName(QStringLiteral("noImageTile"));
    return tile;
  }
  const QString tileName = *name;
  auto* tile = new BackgroundTile(
      backgroundImageNamed(tileName, chat, BackgroundImageType::system),
      BackgroundTiles::builtInFrame(tileName, type, imageId), 0, [this, tileName] {
        const BackgroundChoice choice = BackgroundTiles::builtInTap(tileName);
        store().setBackgroundImageTypeForChat(choice.type, _chat.get());
        store().setBackgroundImageForChat(choice.imageId, _chat.get());
        changed();
      });
  tile->setProperty("imageName", tileName);
  return tile;
}

QWidget* ChatBubbleSettings::_chatBackgroundImageSelector() {
  QList<QWidget*> items{_customBackgroundImage()};
  auto* divider = new QWidget;
  divider->setObjectName(QStringLiteral("backgroundDivider"));
  divider->setFixedWidth(int(BackgroundTiles::kDividerWidth));
  items << divider << _backgroundImage(std::nullopt);
  for (const QString& name : BackgroundTiles::builtInNames()) items << _backgroundImage(name);
  return scrollingRow(items, kBackgroundRowHeight, 8, QStringLiteral("backgroundImageRow"));
}

// Being static, the coroutine has no section to depend on. Its parameters live in the coroutine
// frame, and the raw context pointer is not used in this body after the picker has been awaited. A
// missing picker is treated like a cancelled choice: no file.
QCoro::Task<> ChatBubbleSettings::_selectBackgroundImageFromAlbum(QWidget* context,
                                                                  std::shared_ptr<Chat> chat,
                                                                  std::function<void()> onChanged) {
  chatBubbleSettingsLogger.info(QStringLiteral("_selectBackgroundImageFromAlbum: will pick"));
  std::optional<QString> file;
  if (auto* picker = SettingsImagePicker::current()) {
    auto picking = picker->pickImage(context);
    file = co_await std::move(picking);
  }
  chatBubbleSettingsLogger.info(QStringLiteral("_selectBackgroundImageFromAlbum: picked"));
  if (!file) {
    chatBubbleSettingsLogger.warning(
        QStringLiteral("_selectBackgroundImageFromAlbum: why is Xf == null?"));
  } else {
    bool written = false;
    // Separates an exception from a plain false result, so that one failure logs one warning. In
    // both cases the stored image id is left as it was.
    bool failed = false;
    try {
      QFile in(*file);
      if (!in.open(QIODevice::ReadOnly)) throw MervoError(in.errorString());
      QByteArray bytes = in.readAll();
      auto writing = setCustomBackgroundImageForChat(chat.get(), std::move(bytes));
      written = co_await std::move(writing);
    } catch (const std::exception&) {
      failed = true;
      chatBubbleSettingsLogger.warning(
          QStringLiteral("_selectBackgroundImageFromAlbum: Could not set custom image"));
    }
    if (written) {
      store().setBackgroundImageForChat(kCustomImageId, chat.get());
    } else if (!failed) {
      chatBubbleSettingsLogger.warning(
          QStringLiteral("_selectBackgroundImageFromAlbum: Could not setCustomBackgroundImage"));
    }
  }
  store().setBackgroundImageTypeForChat(BackgroundImageType::custom, chat.get());
  // Flushed here and not left to the callback, which does nothing once the section is gone; the
  // choice is then still saved.
  settings_rows::flushStored();
  if (onChanged) onChanged();
}

ChatAppearanceOtherSettings::ChatAppearanceOtherSettings(std::shared_ptr<Chat> chat,
                                                         std::function<void()> onChanged,
                                                         QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("chatAppearanceOtherSettings"));
  const auto s = l10n::S::current();
  const Chat* c = _chat.get();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The switches show the values read now, and their handlers ask the store to flip its value
  // instead of passing a new one. Row and store therefore agree again only after the owner has
  // rebuilt this section.
  layout->addWidget(new GroupedWidget({
      settings_rows::switchRow(
          s->blurBackgroundImage(), store().shouldBlurBackgroundImageForChat(c),
          [this] { _toggleBlurBackground(); }, QStringLiteral("blurRow")),
      settings_rows::switchRow(
          s->dimBackgroundImageInDarkMode(),
          store().shouldDarkenBackgroundImageInDarkModeForChat(c),
          [this] { _toggleDarkenBackground(); }, QStringLiteral("dimRow")),
      settings_rows::switchRow(
          s->displayMarkdown(), store().shouldDisplayMarkdownForChat(c),
          [this] { _toggleMarkdown(); }, QStringLiteral("markdownRow")),
  }));
}

void ChatAppearanceOtherSettings::changed() {
  settings_rows::flushStored();
  if (_onChanged) _onChanged();
}

void ChatAppearanceOtherSettings::_toggleBlurBackground() {
  store().toggleBlurBackgroundImageForChat(_chat.get());
  changed();
}

void ChatAppearanceOtherSettings::_toggleDarkenBackground() {
  store().toggleDarkenBackgroundImageInDarkModeForChat(_chat.get());
  changed();
}

void ChatAppearanceOtherSettings::_toggleMarkdown() {
  store().toggleShouldDisplayMarkdownForChat(_chat.get());
  changed();
}

ChatBubbleSettingsDialog::ChatBubbleSettingsDialog(std::shared_ptr<Chat> chat,
                                                   std::function<void()> onChanged, QWidget* parent)
    : SettingsPage(QStringLiteral("ChatBubbleSettingsDialog"), true, parent),
      _chat(std::move(chat)),
      _onChanged(std::move(onChanged)) {
  // Called here and not from the base constructor, because virtual calls made there would not
  // reach this class's title and body, and the chat would not be set yet.
  refresh();
}

ChatBubbleSettingsDialog::~ChatBubbleSettingsDialog() {
  settings_rows::flushOnClose();
}

QString ChatBubbleSettingsDialog::title() const {
  if (!_chat) return l10n::S::current()->appearance();
  return settings_texts::chatAppearanceTitle(*_chat,
                                             ApplicationConfiguration::instance().tenantUsername());
}

void ChatBubbleSettingsDialog::sectionChanged() {
  // The page rebuilds itself before telling its opener, so both end up showing the stored values.
  // The section that reported the change may be replaced during this call.
  refresh();
  if (_onChanged) _onChanged();
}

void ChatBubbleSettingsDialog::buildBody(QVBoxLayout* list) {
  // One callback serves both sections and the reset row, so a change in one of them, such as blur,
  // also renews the preview in the other.
  auto onChanged = [this] { sectionChanged(); };
  list->addSpacing(12);
  list->addWidget(new ChatBubbleSettings(_chat, onChanged));
  list->addSpacing(12);
  list->addWidget(new ChatAppearanceOtherSettings(_chat, onChanged));
  list->addSpacing(8);
  list->addWidget(
      ui_functions::resetAppearanceWidget(_chat ? _chat->guid() : QString(), this, onChanged));
}

}  // namespace mervo
