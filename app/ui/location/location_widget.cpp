/*
 * Builds the location page and mirrors a LocationPresenter in it. Buttons and map signals call the
 * presenter, the presenter changes its state and asks for a redraw, and the rebuilt signal runs
 * refresh(), which copies the state into the widgets and lets placeLayers() position them over the
 * map. Whether the device is online is read once, in the constructor. Offline there is no map,
 * name card or zoom column; their pointers stay null, and the later methods test for that.
 */
#include "ui/location/location_widget.h"

#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/location/tile_map.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/ui_functions.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace mervo {

namespace {
constexpr int kNameCardInset = 20;
constexpr int kZoomColumnTop = 24;
constexpr int kZoomColumnRight = 12;
constexpr int kZoomButtonGap = 12;
constexpr int kZoomIconSize = 24;
constexpr int kLocationPinLift = 40;
constexpr int kPickButtonBottom = 24;
constexpr int kLocationSpinnerSide = 36;
}  // namespace

// Puts a TileMap behind the interface the presenter knows. The QPointer turns null when the map
// widget is deleted; from then on the adapter reports an undrawn map, ignores camera moves and
// returns an empty point or a null image, which pickData() turns into a pick without an image.
class LocationWidget::MapAdapter final : public LocationMapView {
 public:
  explicit MapAdapter(TileMap* map) : _map(map) {}
  bool drawnOnce() const override { return _map && _map->drawnOnce(); }
  void moveCamera(const LatLng& center, double zoom) override {
    if (_map) _map->move(center, zoom);
  }
  QPointF latLngToScreen(const LatLng& point) const override {
    return _map ? _map->latLngToScreen(point) : QPointF();
  }
  QImage capture(double devicePixelRatio) override {
    return _map ? _map->capture(devicePixelRatio) : QImage();
  }

 private:
  QPointer<TileMap> _map;
};

LocationWidget::LocationWidget(LocationWidgetConfig config, QWidget* parent)
    : QWidget(parent), _presenter(new LocationPresenter(std::move(config), this)) {
  setObjectName(QStringLiteral("locationWidget"));
  setAutoFillBackground(true);
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  const l10n::S& s = *l10n::S::current();
  // The parameter has been moved into the presenter by now, so the settings must be read from
  // there.
  const LocationWidgetConfig& cfg = _presenter->config();
  const bool online = DeviceState::instance().online();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* appBar = new QWidget(this);
  appBar->setObjectName(QStringLiteral("locationAppBar"));
  auto* bar = new QHBoxLayout(appBar);
  bar->setContentsMargins(4, 4, 8, 4);
  bar->addWidget(ui_functions::backButton(this, true));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  auto* title = new QLabel(cfg.title, appBar);
  title->setObjectName(QStringLiteral("locationTitle"));
  QFont titleFont = title->font();
  setLogicalPixelSize(titleFont, theme.text.titleLarge());
  title->setFont(titleFont);
  titles->addWidget(title);
  _warning = new QLabel(s.locationServiceOffOrDisabled(), appBar);
  _warning->setObjectName(QStringLiteral("locationServiceWarning"));
  QFont warningFont = _warning->font();
  setLogicalPixelSize(warningFont, theme.text.bodySmall());
  // Two weight steps bolder than the small body text.
  warningFont.setWeight(QFont::Weight(std::min(900, warningFont.weight() + 200)));
  _warning->setFont(warningFont);
  _warning->setStyleSheet(QStringLiteral("color: %1;").arg(theme.locationWarning.name()));
  _warning->hide();
  titles->addWidget(_warning);
  bar->addLayout(titles, 1);
  column->addWidget(appBar);

  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("locationBody"));
  // The layers in _body have no layout. The filter sees its resize events and places them again;
  // without it they would keep their old positions.
  _body->installEventFilter(this);
  column->addWidget(_body, 1);

  // The children of _body are created from bottom to top, since later siblings are stacked above
  // earlier ones: first the map or the offline icon, then the licence, name card, pin, zoom
  // column, pick button and spinner. Moving a block changes what covers what.
  if (online) {
    // The map has to start on the presenter's coordinate, because mapReady() moves the camera only
    // if the pin has left that place in the meantime.
    _map = new TileMap(_presenter->_selectedLocation, _presenter->_zoom, _body);
    _adapter = std::make_unique<MapAdapter>(_map);
    // Handed over before the ready signal is connected, so that mapReady() finds a view to work
    // with.
    _presenter->setMapView(_adapter.get());
    connect(_map, &TileMap::ready, _presenter, &LocationPresenter::mapReady);
    connect(_map, &TileMap::moveEnded, _presenter, &LocationPresenter::_mapMoved);
    connect(_map, &TileMap::longPressed, _presenter, &LocationPresenter::_mapLongPressed);
  } else {
    _noNetwork = PlatformIcons::icon(QStringLiteral("no_network"), theme.disabledColor, false,
                                     kNoNetworkIconSize, _body);
    _noNetwork->setObjectName(QStringLiteral("locationNoNetwork"));
  }

  _licenceLabel = new QLabel(_body);
  _licenceLabel->setObjectName(QStringLiteral("locationLicence"));
  // The licence and the name can come from the geocoding server. As plain text, any markup in them
  // is shown literally instead of being rendered.
  _licenceLabel->setTextFormat(Qt::PlainText);
  // Presses and drags on the label go through to the map beneath; the name card and the pin are
  // set up the same way.
  _licenceLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  _licenceLabel->setStyleSheet(
      QStringLiteral("color: black; background: rgba(255,255,255,160);"
                     " padding: 1px 4px;"));

  if (online) {
    _nameFrame = new QFrame(_body);
    _nameFrame->setObjectName(QStringLiteral("locationNameFrame"));
    _nameFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The selector names the frame alone, because a rule without one would also give the label
    // inside the background and the rounded corners.
    _nameFrame->setStyleSheet(
        QStringLiteral("#locationNameFrame { background: %1; border-radius: 4px; }")
            .arg(theme.cardBackground.name()));
    auto* shadow = new QGraphicsDropShadowEffect(_nameFrame);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 2);
    QColor shadowColor = theme.cardShadow;
    shadowColor.setAlphaF(0.3);
    shadow->setColor(shadowColor);
    _nameFrame->setGraphicsEffect(shadow);
    auto* nameLayout = new QVBoxLayout(_nameFrame);
    // These margins are the 16 pixels that placeLayers() takes off the card's width for the text
    // and adds to its height, so change them together.
    nameLayout->setContentsMargins(8, 8, 8, 8);
    _nameCard = new QLabel(_nameFrame);
    _nameCard->setObjectName(QStringLiteral("locationName"));
    _nameCard->setWordWrap(true);
    _nameCard->setTextFormat(Qt::PlainText);
    _nameCard->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    nameLayout->addWidget(_nameCard);
  }

  _pin = PlatformIcons::icon(QStringLiteral("location"), theme.locationPin, false, kPinSize, _body);
  _pin->setObjectName(QStringLiteral("locationPin"));
  _pin->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A dark halo keeps the pin readable on light tiles, the dark theme's yellow one too.
  auto* halo = new QGraphicsDropShadowEffect(_pin);
  halo->setOffset(0, 0);
  halo->setBlurRadius(6);
  halo->setColor(QColor(0, 0, 0, 200));
  _pin->setGraphicsEffect(halo);

  if (online) {
    // Has to exist before the buttons, since zoomButton() makes them children of _zoomColumn.
    _zoomColumn = new QWidget(_body);
    _zoomColumn->setObjectName(QStringLiteral("locationZoomColumn"));
    auto* zoomLayout = new QVBoxLayout(_zoomColumn);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(kZoomButtonGap);
    _zoomIn = zoomButton(QStringLiteral("zoom_in"), QStringLiteral("locationZoomIn"));
    _zoomOut = zoomButton(QStringLiteral("zoom_out"), QStringLiteral("locationZoomOut"));
    _centerButton = zoomButton(QStringLiteral("center_location"), QStringLiteral("locationCenter"));
    zoomLayout->addWidget(_zoomIn);
    zoomLayout->addWidget(_zoomOut);
    zoomLayout->addWidget(_centerButton);
    connect(_zoomIn, &QToolButton::clicked, _presenter, &LocationPresenter::zoomIn);
    connect(_zoomOut, &QToolButton::clicked, _presenter, &LocationPresenter::zoomOut);
    connect(_centerButton, &QToolButton::clicked, _presenter, &LocationPresenter::centerPressed);
  }

  if (_presenter->pickingMode()) {
    // The caller's text wins over the localised default. The press goes to pickPressed(), which
    // ignores it while a pick is running.
    _pickButton = ui_functions::elevatedButton(cfg.pickButtonText.value_or(s.selectLocation()),
                                               [this] { _presenter->pickPressed(); });
    _pickButton->setParent(_body);
    _pickButton->setObjectName(QStringLiteral("locationPickButton"));
  }

  auto* spinner = new CircularProgress(kLocationSpinnerSide, 4, _body);
  spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner->setObjectName(QStringLiteral("locationProcessing"));
  spinner->hide();
  _processing = spinner;

  // The order matters: refresh() fills the widgets from the initial state, and start() comes last,
  // when the widgets that a redraw touches exist and the signal is connected.
  connect(_presenter, &Presenter::rebuilt, this, &LocationWidget::refresh);
  refresh();
  _presenter->start();
}

// The presenter is a child object and is deleted only in the base class destructor, after the
// member _adapter is gone. Taking the view away first leaves it no dangling pointer, and marking
// the page as not shown stops redraws of a page that is being torn down.
LocationWidget::~LocationWidget() {
  _presenter->setMapView(nullptr);
  _presenter->setShown(false);
}

QToolButton* LocationWidget::zoomButton(const QString& icon, const QString& name) {
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  auto* button = new QToolButton(_zoomColumn);
  button->setObjectName(name);
  button->setFixedSize(kZoomButtonSize, kZoomButtonSize);
  button->setIcon(PlatformIcons::qicon(icon, theme.onPrimary, kZoomIconSize));
  button->setIconSize(QSize(kZoomIconSize, kZoomIconSize));
  // The corner radius is half the side, 48 / 2 = 24, which makes the button a circle.
  button->setStyleSheet(
      QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                     "QToolButton:disabled { background: %3; }")
          .arg(theme.schemePrimary.name())
          .arg(kZoomButtonSize / 2)
          .arg(theme.disabledColor.name()));
  return button;
}

void LocationWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _presenter->setShown(true);
  // Read on each showing, since the ratio depends on the screen the window is on; pickData()
  // passes it to the map capture.
  _presenter->setDevicePixelRatio(devicePixelRatioF());
}

bool LocationWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _body && event->type() == QEvent::Resize) placeLayers();
  // The resize is only observed, not consumed, so _body still handles it.
  return QWidget::eventFilter(watched, event);
}

void LocationWidget::refresh() {
  const LocationPresenter& p = *_presenter;
  _warning->setVisible(!p._serviceEnabled);
  _licenceLabel->setText(p._licence);
  // Must come before placeLayers(), which uses the label's new width and height to put it in the
  // bottom right corner.
  _licenceLabel->adjustSize();
  if (_nameCard) {
    _nameCard->setText(p._displayName);
  }
  // The three buttons are created together, so testing one of them is enough.
  if (_zoomIn) {
    _zoomIn->setEnabled(p.zoomInEnabled());
    _zoomOut->setEnabled(p.zoomOutEnabled());
    _centerButton->setVisible(p.centerButtonShown());
  }
  _processing->setVisible(p._processing);
  // A new name or licence changes the size of its box, so the layers are placed again after each
  // refresh and not just after a resize.
  placeLayers();
}

void LocationWidget::placeLayers() {
  const QSize size = _body->size();
  const LocationPresenter& p = *_presenter;
  if (_map) _map->setGeometry(0, 0, size.width(), size.height());
  if (_noNetwork) {
    _noNetwork->setGeometry((size.width() - kNoNetworkIconSize) / 2,
                            (size.height() - kNoNetworkIconSize) / 2, kNoNetworkIconSize,
                            kNoNetworkIconSize);
  }
  _licenceLabel->move(size.width() - _licenceLabel->width(),
                      size.height() - _licenceLabel->height());
  if (_nameFrame) {
    // At most ten lines; longer names are cut off at the card's foot.
    const QFontMetrics metrics(_nameCard->font());
    // The text gets 300 - 16 = 284 pixels of width. With a line spacing of 15, its height is
    // limited to 150 and the frame's to 166.
    const int textHeight = std::min(_nameCard->heightForWidth(kNameCardWidth - 16),
                                    metrics.lineSpacing() * kNameCardLines);
    // A negative text height counts as 0, which leaves a card of just its margins, 16 high.
    _nameFrame->setGeometry(kNameCardInset, kNameCardInset, kNameCardWidth,
                            std::max(0, textHeight) + 16);
  }
  if (p._pinOffset) {
    // Half the pin's width is taken off so that it is centred across on its point: an offset of
    // 300 puts the left edge at 280. Offsets are fractional, widget positions are whole pixels,
    // hence the rounding.
    _pin->move(int(std::lround(p._pinOffset->x() - kPinSize / 2.0)),
               int(std::lround(p._pinOffset->y() - 56)));
  } else {
    // Without an offset the pin's lower edge stands at the middle of the body: at 600 by 800 it
    // goes to 280, 360, and 360 + 40 = 400.
    _pin->move((size.width() - kPinSize) / 2,
               (size.height() - kPinSize) / 2 - kLocationPinLift / 2);
  }
  if (_zoomColumn) {
    // Shrunk to its contents first, because the centre button may be hidden and then takes no
    // room.
    _zoomColumn->adjustSize();
    _zoomColumn->move(size.width() - kZoomColumnRight - kZoomButtonSize, kZoomColumnTop);
  }
  if (_pickButton) {
    _pickButton->adjustSize();
    _pickButton->move((size.width() - _pickButton->width()) / 2,
                      size.height() - kPickButtonBottom - _pickButton->height());
  }
  // Centred across the width, its top at half the screen's height.
  _processing->move((size.width() - kLocationSpinnerSide) / 2,
                    window()->height() / 2 - _body->mapTo(window(), QPoint()).y());
}

// Without a location the pin starts on kMunich and goes to the device's position once that is
// known. It is onPicked that switches picking mode on; an empty function gives a page without a
// pick button. The widget is returned without a parent, so the caller has to give it an owner.
LocationWidget* locationPicker(QString title, std::optional<QString> pickButtonText,
                               std::function<void(PickedData)> onPicked) {
  LocationWidgetConfig config;
  config.title = std::move(title);
  config.pickButtonText = std::move(pickButtonText);
  config.onPicked = std::move(onPicked);
  config.captureImage = true;
  return new LocationWidget(std::move(config));
}

}  // namespace mervo
