/*
 * Builds the settings page for the application's look: theme, chat cards, composer switches, font,
 * font size and reset. `buildBody()` creates the cards from the stored values, and a change goes
 * to the store first and then to `refresh()`, so the rows show what was stored. Work that awaits
 * holds the page in a `QPointer` and checks it afterwards, because the page may be closed in the
 * meantime. Font sizes take a longer path: the slider fills `_queuedSizes`, and a single running
 * `storeQueuedSizes()` empties it, guarded by `_storingSizes`.
 */
#include "ui/settings/appearance_settings_page.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "state/device_state.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/settings_rules.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/slider_tick_mark.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/containers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kAppearanceCardGap = 18;
constexpr int kFontRowHeight = 140;
constexpr int kAppearanceRowLess = 50;

AppearanceSettingsManager& appearanceStore() {
  return AppearanceSettingsManager::instance();
}

QFont fontOf(const TextThemeStyles& styles, double size) {
  QFont font(styles.fontFamily);
  font.setPointSizeF(size);
  return font;
}

// "Aa" in the font over its name, framed in the main colour.
class FontButton final : public QWidget {
 public:
  FontButton(AppFont font, bool current, std::function<void()> onTap)
      : _current(current), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("fontButton"));
    setProperty("appFont", font_functions::prefValueFromAppFont(font));
    setProperty("current", current);
    setFixedWidth(96);
    setCursor(Qt::PointingHandCursor);
    // Uses size step 4, the middle of the slider's range, so the buttons keep their look whatever
    // size the user has chosen.
    const TextThemeStyles styles = font_functions::themeFromAppFont(font, 4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 8);
    auto* sample = new QLabel(QStringLiteral("Aa"));
    sample->setObjectName(QStringLiteral("fontButtonSample"));
    sample->setAlignment(Qt::AlignCenter);
    sample->setFont(fontOf(styles, styles.titleLarge.fontSize * 2));
    auto* name = new QLabel(font_functions::appFontName(font));
    name->setObjectName(QStringLiteral("fontButtonName"));
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(sample, 1);
    layout->addWidget(name);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = _current ? 4 : 0.25;
    QPainterPath path;
    // The pen is centred on the path, so half of the 4-pixel line for the current font falls
    // outside it. The inset of 2 keeps that half within the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    painter.setPen(QPen(CustomColors::instance().accentColor(), width));
    painter.drawPath(path);
  }
  // The tap counts on release and only inside the button, so dragging away before letting go
  // cancels it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (_onTap && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
      // The tap may lead to a page refresh that replaces this button. The local copy keeps the
      // callback alive until it returns, even if `_onTap` is destroyed.
      auto fn = _onTap;
      fn();
    }
  }

 private:
  bool _current;
  std::function<void()> _onTap;
};

// The size slider with the shared tick marks and a 4-pixel track.
class FontSizeSlider final : public QSlider {
 public:
  FontSizeSlider() : QSlider(Qt::Horizontal) {
    setObjectName(QStringLiteral("fontSizeSlider"));
    // Nine steps, 0 to 8. `sliderMoved()` checks against the same limits, so both must change
    // together.
    setRange(0, 8);
    setSingleStep(1);
    setPageStep(1);
    setTickInterval(1);
    setMinimumHeight(32);
  }

 protected:
  // The drawing is done here in full, while dragging and keys stay with `QSlider`. The track is
  // inset by 12 so that the thumb, with its radius of 10, is not cut off at either end. At a width
  // of 312 the span is 288, the ticks are 36 apart and value 4 puts the thumb at 12 + 288 * 4 / 8
  // = 156.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor main = CustomColors::instance().accentColor();
    QColor inactive = main;
    inactive.setAlphaF(0.5);
    SliderTickColors colors{main, inactive, inactive, inactive, 4};
    const double left = 12;
    const double right = width() - 12;
    const double y = height() / 2.0;
    const double span = right - left;
    const double thumbX = left + span * (value() - minimum()) / double(maximum() - minimum());
    painter.setPen(Qt::NoPen);
    // The order of drawing matters: the whole track in the pale colour, the part up to the thumb
    // over it, then the ticks, and the thumb last so that it covers the tick beneath.
    painter.setBrush(inactive);
    painter.drawRoundedRect(QRectF(left, y - 2, span, 4), 2, 2);
    painter.setBrush(main);
    painter.drawRoundedRect(QRectF(left, y - 2, thumbX - left, 4), 2, 2);
    for (int i = minimum(); i <= maximum(); ++i) {
      const QPointF center(left + span * (i - minimum()) / double(maximum() - minimum()), y);
      OrvanoSliderTickMarkShape::paint(painter, center, colors, 1, layoutDirection(),
                                       QPointF(thumbX, y));
    }
    painter.setBrush(main);
    painter.drawEllipse(QPointF(thumbX, y), 10, 10);
  }
};

// The page is taken as a `QPointer` by value because it can be destroyed while the mode is being
// set. The mode is still applied then, and just the refresh is left out.
QCoro::Task<> setThemeMode(QPointer<AppearanceSettings> page, ThemeMode mode) {
  co_await ThemeController::instance().setMode(mode);
  if (page) page->refresh();
}

}  // namespace

AppearanceSettings::AppearanceSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("AppearanceSettings"), false, parent) {
  // Both values are read before `refresh()`, since the font card uses `_font` to mark the current
  // button and `_size` to set the slider.
  _font = appearanceStore().getAppFont();
  _size = appearanceStore().getAppFontSize();
  refresh();
}

AppearanceSettings::~AppearanceSettings() {
  settings_rows::flushOnClose();
}

QString AppearanceSettings::title() const {
  return l10n::S::current()->appearance();
}

// A build creates new widgets, and `_appFontSelector()` points `_sample`, `_sizeLabel` and
// `_slider` at them. Code that runs between builds must go through these members and not keep
// widgets of its own.
void AppearanceSettings::buildBody(QVBoxLayout* list) {
  auto refreshPage = [this] { refresh(); };
  const QList<QWidget*> cards{_themeWidget(),
                              new ChatBubbleSettings(nullptr, refreshPage),
                              new ChatAppearanceOtherSettings(nullptr, refreshPage),
                              _useShiftToSendAndEmojiSelectorWidget(),
                              _appFontSelector(),
                              _resetAllWidget()};
  for (QWidget* card : cards) {
    list->addWidget(card);
    list->addSpacing(kAppearanceCardGap);
  }
}

QWidget* AppearanceSettings::_themeWidget() {
  const auto s = l10n::S::current();
  const ThemeMode stored = appearanceStore().themeMode();
  const QColor iconColor = PlatformTheme::instance().themeColorsOf(this).isDark()
                               ? CustomColors::white()
                               : CustomColors::black();
  QList<QWidget*> rows;
  const std::pair<ThemeMode, QString> modes[] = {{ThemeMode::system, s->systemTheme()},
                                                 {ThemeMode::light, s->lightTheme()},
                                                 {ThemeMode::dark, s->darkTheme()}};
  for (const auto& [mode, label] : modes) {
    CustomListTileOptions options;
    options.title = label;
    if (mode == stored)
      options.trailing = PlatformIcons::icon(QStringLiteral("checkmark"), iconColor);
    // A plain copy for the lambda, as capturing a structured binding is allowed only from C++20
    // on.
    const ThemeMode chosen = mode;
    QPointer<AppearanceSettings> self(this);
    options.onTap = [self, chosen] {
      runDetached(setThemeMode(self, chosen), QStringLiteral("AppearanceSettings.setMode"));
    };
    auto* tile = new CustomListTile(std::move(options));
    tile->setObjectName(QStringLiteral("themeRow_") + themeModeText(mode));
    tile->setProperty("checked", mode == stored);
    rows << tile;
  }
  return new GroupedWidget(rows, s->selectTheme(), std::nullopt, QMargins(12, 12, 12, 0));
}

// The switches flip the stored value instead of passing a new one, so a handler must run exactly
// once per tap. The flush follows the toggle so that it includes the change, and the refresh comes
// last to show it.
QWidget* AppearanceSettings::_useShiftToSendAndEmojiSelectorWidget() {
  const auto s = l10n::S::current();
  auto& store = appearanceStore();
  QList<QWidget*> rows{settings_rows::switchRow(
      s->displayEmojiSelector(), store.shouldShowEmojiSelector(),
      [this] {
        appearanceStore().toggleShowEmojiSelector();
        settings_rows::flushStored();
        refresh();
      },
      QStringLiteral("emojiSelectorRow"))};
  std::optional<QString> footer;
  // The Shift choice and its footer appear only on tablets and desktops. The footer describes the
  // setting now in force, which is why the toggle has to refresh the whole card and not just the
  // switch.
  if (DeviceState::isTabletOrDesktop()) {
    const bool shift = store.shouldUseShiftKeyToSendMessage();
    rows << settings_rows::switchRow(
        s->useShiftToSendMessage(), shift,
        [this] {
          appearanceStore().toggleShouldUseShiftKeyToSendMessage();
          settings_rows::flushStored();
          refresh();
        },
        QStringLiteral("shiftToSendRow"));
    footer =
        shift ? s->useShiftToSendMessageOnDescription() : s->useShiftToSendMessageOffDescription();
  }
  auto* card = new GroupedWidget(rows, std::nullopt, footer);
  card->setObjectName(QStringLiteral("composerOptionsCard"));
  return card;
}

QWidget* AppearanceSettings::_fontButton(AppFont font) {
  QPointer<AppearanceSettings> self(this);
  return new FontButton(font, font == _font, [self, font] {
    if (self) runDetached(self->chooseFont(font), QStringLiteral("AppearanceSettings.setAppFont"));
  });
}

// `_font` changes before the wait, so a page rebuilt while the store is still writing already
// marks the new font. The theme is applied after the store has the font, and this happens even if
// the page has been closed by then.
QCoro::Task<> AppearanceSettings::chooseFont(AppFont font) {
  QPointer<AppearanceSettings> self(this);
  _font = font;
  co_await appearanceStore().setAppFont(font);
  applyThemeToApplication();
  if (self) self->refresh();
}

// `_size` is a step from 0 to 8, not a point size; `themeFromAppFont()` turns it into the styles
// whose title size the sample uses. Only the sample and the label change here, which is cheap
// enough to do for each step of a drag.
void AppearanceSettings::applyFontToSample() {
  const TextThemeStyles styles = font_functions::themeFromAppFont(_font, _size);
  if (_sample) _sample->setFont(fontOf(styles, styles.titleLarge.fontSize));
  if (_sizeLabel) _sizeLabel->setText(settings_texts::labelForFontSize(_size));
}

QWidget* AppearanceSettings::_appFontSelector() {
  auto* sample = new QLabel(
      QStringLiteral("The quick brown fox jumps over the lazy dog.\n"
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00DC\u015E\u011E\u0130\u00C7\u00C9\n"
                     "abcdefghijklmnopqrstuvwxyz\u00E4\u00F6\u00FC\u015F\u011F\u0131\u00E7\u00E9\n"
                     "1234567890\n"
                     "!@#$%^&*()_+{}[]\\|/,.<>-="));
  sample->setObjectName(QStringLiteral("fontSample"));
  sample->setAlignment(Qt::AlignCenter);
  sample->setWordWrap(true);
  _sample = sample;

  auto* buttons = new QWidget;
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (AppFont font : font_functions::allFonts()) row->addWidget(_fontButton(font));
  row->addStretch(1);
  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("fontRow"));
  area->setFrameShape(QFrame::NoFrame);
  area->viewport()->setAutoFillBackground(false);
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(buttons);
  // setWidget turns the background on; the card shows through the row.
  buttons->setAutoFillBackground(false);
  area->setFixedHeight(kFontRowHeight);
  settings_rows::followPageWidth(area, kAppearanceRowLess);
  QWidget* fontRow = ui_functions::wrapInScrollerIfNeed(area, Qt::Horizontal);

  auto* slider = new FontSizeSlider;
  // Set before the signals are connected, so giving the slider its stored value does not count as
  // a move and queues nothing.
  slider->setValue(_size);
  settings_rows::followPageWidth(slider, kAppearanceRowLess);
  _slider = slider;
  connect(slider, &QSlider::valueChanged, this, [this](int value) { sliderMoved(value); });
  // While sizes are still being stored the refresh is left to `storeQueuedSizes()`, which does it
  // at the end once the slider is no longer held.
  connect(slider, &QSlider::sliderReleased, this, [this] {
    if (!storingSizes()) refresh();
  });
  auto* sizeLabel = new QLabel;
  sizeLabel->setObjectName(QStringLiteral("fontSizeLabel"));
  sizeLabel->setAlignment(Qt::AlignCenter);
  _sizeLabel = sizeLabel;

  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(sample);
  // The wrapper may return null, and the bare scroll area is then used.
  layout->addWidget(fontRow ? fontRow : area, 0, Qt::AlignHCenter);
  layout->addWidget(sizeLabel);
  layout->addWidget(slider, 0, Qt::AlignHCenter);
  // Needs `_sample` and `_sizeLabel` to be set already, otherwise the new widgets would stay
  // without font and text.
  applyFontToSample();
  return new GroupedWidget({content}, l10n::S::current()->settingsApplicationFont());
}

// Counting goes on from the last queued size, or from `_size` when nothing waits. Moving from 4 to
// 7 queues 5, 6, 7; going back to 6 before these are stored adds another 6. A value outside 0 to 8
// counts as 4, and a move to the size already reached adds nothing.
void AppearanceSettings::sliderMoved(int value) {
  // A move can skip values; each one in between is stored, in order.
  const int target = value < 0 || value > 8 ? 4 : value;
  int last = _queuedSizes.empty() ? _size : _queuedSizes.back();
  while (last != target) {
    last += target > last ? 1 : -1;
    _queuedSizes.push_back(last);
  }
  // One coroutine at a time empties the queue; a move during its run only appends, and the running
  // loop picks it up. A QCoro task runs at once up to its first suspension, so the flag is set
  // before another move can arrive.
  if (!_storingSizes) {
    runDetached(storeQueuedSizes(), QStringLiteral("AppearanceSettings.setAppFontSize"));
  }
}

QCoro::Task<> AppearanceSettings::storeQueuedSizes() {
  QPointer<AppearanceSettings> self(this);
  _storingSizes = true;
  // The page is checked again on each round, since a receiver of `fontSizeStored` could have
  // closed it. The size is taken off the queue before the wait, so moves that arrive meanwhile are
  // appended behind it and keep their order.
  while (self && !self->_queuedSizes.empty()) {
    const int size = self->_queuedSizes.front();
    self->_queuedSizes.pop_front();
    self->_size = size;
    co_await appearanceStore().setAppFontSize(size);
    if (!self) co_return;
    self->applyFontToSample();
    Q_EMIT self->fontSizeStored(size);
  }
  if (!self) co_return;
  _storingSizes = false;
  // The theme for the whole application is applied once, after the last queued size, and not for
  // every step in between.
  applyThemeToApplication();
  // A refresh during a drag would replace the slider under the user's hand. While it is held down
  // the refresh is skipped, and the `sliderReleased` handler does it instead.
  if (!_slider || !_slider->isSliderDown()) refresh();
}

// The texts are fetched when the row is tapped, not when it is built. The page is checked once
// more on confirmation, as it may have been closed while the question was open.
QWidget* AppearanceSettings::_resetAllWidget() {
  QPointer<AppearanceSettings> self(this);
  const auto s = l10n::S::current();
  return settings_rows::resetCard(
      s->resetToDefaults(),
      [self] {
        const auto texts = l10n::S::current();
        settings_rows::askThenReset(
            texts->resetToDefaultsTitle(), texts->resetToDefaultsMessage(),
            texts->resetToDefaultsAction(),
            [self] {
              if (self) runDetached(self->resetAll(), QStringLiteral("AppearanceSettings.reset"));
            },
            QStringLiteral("AppearanceSettings._resetAllWidget"));
      },
      QStringLiteral("resetAppearanceRow"));
}

QCoro::Task<> AppearanceSettings::resetAll() {
  QPointer<AppearanceSettings> self(this);
  co_await appearanceStore().resetAppearanceSettings();
  if (!self) co_return;
  // The reset changed the store behind these copies, so they are read again; otherwise the
  // refreshed page would mark the old font and size.
  _font = appearanceStore().getAppFont();
  _size = appearanceStore().getAppFontSize();
  co_await ThemeController::instance().setMode(ThemeMode::system);
  // These two steps work on the store and the application, not on the page, so they run even if it
  // was closed during the wait. Only the refresh needs it.
  settings_rows::flushStored();
  applyThemeToApplication();
  if (self) self->refresh();
}

}  // namespace mervo
