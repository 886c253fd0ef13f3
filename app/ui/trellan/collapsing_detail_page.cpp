/*
 * Lays out a scrolling detail page under a header picture that shrinks as the page scrolls. The
 * header floats over the scroll area, and an empty spacer of its full height keeps the sheet below
 * it; layoutHeader() derives the header's parts from the scroll offset. Callers take a column from
 * beginSheet(), fill it and then call endSheet(). For the title fade, the page title's place is
 * measured after a build and handed to the presenter, while drawTitles() draws by titleOpacity().
 * A pull beyond the top grows spacer and header together through _stretch.
 */
#include "ui/trellan/collapsing_detail_page.h"

#include "state/device_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_detail_presenter.h"

#include "ui/kernel/guarded_timer.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace mervo::trellan {

namespace {
constexpr int kBand = 24;
// A pull stretches the header by half its distance, up to this much.
constexpr int kMaxStretch = 160;
// A wheel pull ends when the wheel rests this long.
constexpr std::chrono::milliseconds kStretchRest(300);
constexpr double kTopInset = 0;  // no status bar on the desktop

// The 24-high band in the surface colour with rounded top corners.
QWidget* surfaceBand(QWidget* parent) {
  return new PaintedLayer(
      [](QPainter& painter, const QWidget& band) {
        QPainterPath path;
        // The path is one band height taller than the widget, so its rounded lower corners are cut
        // off and only the upper ones show.
        path.addRoundedRect(QRectF(0, 0, band.width(), band.height() + kBand), kBand, kBand);
        painter.fillPath(path, PlatformTheme::instance().themeOf(&band).schemeSurface);
      },
      parent);
}

// What lies in front of the picture: the fixed band and the top band coloured by the ratio.
class HeaderFront : public QWidget {
 public:
  explicit HeaderFront(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // 1 for an expanded header, 0 for a collapsed one; layoutHeader() sets it and then asks for a
  // repaint.
  double ratio = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor surface = PlatformTheme::instance().themeOf(this).schemeSurface;
    QPainterPath band;
    band.addRoundedRect(QRectF(0, height() - kBand, width(), 2.0 * kBand), kBand, kBand);
    painter.fillPath(band, surface);
    QColor top = surface;
    // Clear while expanded, the full surface colour once collapsed: a ratio of 0.25 gives three
    // quarters of the surface's alpha.
    top.setAlphaF(surface.alphaF() * (1 - ratio));
    painter.fillRect(QRectF(0, 0, width(), CollapsingDetailPage::kCollapsedHeight), top);
  }
};
}  // namespace

QWidget* detailSectionHeading(const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* label =
      textLabel(text, theme.text.titleMedium(), QFont::Bold, theme.schemeOnSurface, parent);
  label->setObjectName(QStringLiteral("sectionHeader"));
  label->setContentsMargins(0, 18, 0, 8);
  return label;
}

// Without this call the title's measured place is reported to nobody, as _titles stays unset.
void CollapsingDetailPage::watchPresenter(DetailPagePresenter* presenter) {
  _titles = presenter;
  connect(presenter, &Presenter::rebuilt, this, [this] { presenterRebuilt(); });
}

void CollapsingDetailPage::addDescriptionAndRows(
    QVBoxLayout* column, const QString& description,
    const std::vector<TrellanDetailPresenter::RowGroup>& overview,
    const std::vector<DetailDataRowData>& links) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  QWidget* page = sheet();
  auto* descriptionLabel =
      textLabel(description.isEmpty() ? QStringLiteral("Beschreibung fehlt.") : description,
                theme.text.bodyMedium, QFont::Normal, theme.onSurfaceVariant, page);
  descriptionLabel->setObjectName(QStringLiteral("description"));
  descriptionLabel->setWordWrap(true);
  column->addWidget(descriptionLabel);
  column->addWidget(detailSectionHeading(QStringLiteral("Übersicht"), page));
  for (const auto& group : overview) {
    // A group with a second entry goes to pairedRows() whatever its values; a single entry without
    // a value gets no row.
    if (group.second) {
      for (QWidget* row : pairedRows(group.first, *group.second)) column->addWidget(row);
    } else if (group.first.hasValue()) {
      column->addWidget(new DetailDataRow(group.first, page));
    }
  }
  column->addWidget(detailSectionHeading(QStringLiteral("Verknüpfungen"), page));
  for (const DetailDataRowData& link : links) {
    if (!link.hasValue()) continue;
    auto* row = new DetailDataRow(link, page);
    row->setObjectName(QStringLiteral("linkRow"));
    column->addWidget(row);
  }
}

// Tells the caller whether to build the sheet again. For an unchanged signature it only redraws
// the titles, so the widgets already built stay. For a new one it remembers the signature at once,
// so the caller must follow with a build; `previous` is written in that case only.
bool CollapsingDetailPage::buildsFor(const QString& signature, QString* previous) {
  if (signature == _builtFor) {
    drawTitles();
    return false;
  }
  if (previous) *previous = _builtFor;
  _builtFor = signature;
  return true;
}

void CollapsingDetailPage::showEditAction(bool canEdit, std::function<void()> onEdit) {
  if (!canEdit) {
    if (_edit) setHeaderAction(nullptr);
    _edit = nullptr;
    return;
  }
  // The button is made once and kept while editing stays allowed. A later call's onEdit is
  // dropped, so the first callback has to stay valid as long as the button does.
  if (_edit) return;
  auto* edit = OvBlurIconButton::onImage(QStringLiteral("edit"), std::move(onEdit),
                                         QStringLiteral("Bearbeiten"));
  edit->setObjectName(QStringLiteral("editButton"));
  _edit = edit;
  setHeaderAction(edit);
}

// The share of the way from collapsed (0) to expanded (1). A stretched header, taller than
// expandedHeight, still gives 1. expandedHeight must be greater than kCollapsedHeight, as their
// difference is the divisor.
double headerExpansion(double height, double expandedHeight) {
  const double collapsed = CollapsingDetailPage::kCollapsedHeight + kTopInset;
  const double expanded = expandedHeight + kTopInset;
  return std::clamp((height - collapsed) / (expanded - collapsed), 0.0, 1.0);
}

// Eases the share of the title's box that has gone under the collapsed bar. A box 40 high whose
// top lies 10 above the bar's lower edge is covered by 10 / 40 = 0.25 before easing. No value
// means that `current` stays: the box has no height yet, or the change is 0.01 or less.
std::optional<double> titleFade(double top, double height, double current) {
  if (height <= 0) return std::nullopt;
  const double covered =
      std::clamp(kTopInset + CollapsingDetailPage::kCollapsedHeight - top, 0.0, height);
  const double v = easeOut(std::clamp(covered / height, 0.0, 1.0));
  if (std::abs(v - current) <= 0.01) return std::nullopt;
  return v;
}

CollapsingDetailPage::CollapsingDetailPage(double expandedHeight, QWidget* parent)
    : QWidget(parent), _expandedHeight(expandedHeight) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, PlatformTheme::instance().themeOf(this).schemeSurface);
  setPalette(palette);

  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("detailScroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _content = new QWidget(_scroll);
  _content->setObjectName(QStringLiteral("detailContent"));
  // Below the sheet the page goes on in the surface colour.
  _content->setAutoFillBackground(true);
  _content->setPalette(palette);
  _contentLayout = new QVBoxLayout(_content);
  _contentLayout->setContentsMargins(0, 0, 0, 0);
  _contentLayout->setSpacing(0);
  _scroll->setWidget(_content);

  _header = new QWidget(this);
  _header->setObjectName(QStringLiteral("collapsingHeader"));
  _headerFront = new HeaderFront(_header);
  _headerTitle = new QLabel(_header);
  _headerTitle->setObjectName(QStringLiteral("headerTitle"));
  _headerTitle->setFont(PlatformTheme::instance().fontOf(this, 20, QFont::DemiBold));
  // drawTitles() casts this effect without a check, so it has to be in place before the first
  // layout.
  _headerTitle->setGraphicsEffect(new QGraphicsOpacityEffect(_headerTitle));
  if (DeviceState::isNotTabletOrDesktop()) _pill = trellanBackPillButton(_header);
  _header->installEventFilter(this);
  // The viewport takes its size late when the page is sized while hidden: follow it.
  _scroll->viewport()->installEventFilter(this);

  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // The header follows each scroll step at once; the title's place is measured later, after the
    // next build.
    layoutHeader();
    _scheduleTitleMeasure();
  });
  QPointer<CollapsingDetailPage> self(this);
  FrameScheduler::instance().postBuild(this, [self] {
    if (self) self->_scheduleTitleMeasure();
  });
}

// Clears the page, makes a new picture, spacer, sheet and title, and returns the column for the
// caller to fill. The sheet joins the page's layout only in endSheet(), so each call needs that
// one after it.
QVBoxLayout* CollapsingDetailPage::beginSheet(const QString& imageUrl, const QString& title,
                                              int titleBottomGap) {
  // takeAt() hands over the layout item but leaves its widget alive, so both are disposed of here.
  // deleteLater() lets a widget whose own signal led to this rebuild finish first.
  while (QLayoutItem* item = _contentLayout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  delete _headerBackground;
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _title = title;

  // The header's picture, shade and band move with the page (parallax).
  _headerBackground = new QWidget(_header);
  _headerBackground->setObjectName(QStringLiteral("headerBackground"));
  auto* image = new TrellanHeaderImage(imageUrl, std::nullopt, _headerBackground);
  image->setObjectName(QStringLiteral("headerImage"));
  _headerImage = image;
  auto* gradient = new TrellanHeaderGradient(_headerBackground);
  // The band lies over the picture's foot, so that its rounded corners show the picture.
  QWidget* band = surfaceBand(_headerBackground);
  band->setObjectName(QStringLiteral("headerBand"));
  auto* backgroundLayout = new QVBoxLayout(_headerBackground);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  backgroundLayout->setSpacing(0);
  // Only the picture is in this layout; layoutHeader() places the gradient and the band over it by
  // hand.
  backgroundLayout->addWidget(image, 1);
  gradient->raise();
  band->raise();
  _headerBackground->lower();
  // A child added to a parent that is already visible stays hidden until it is shown.
  _headerBackground->show();

  auto* spacer = new QWidget(_content);
  _spacer = spacer;
  // As tall as the header including the current stretch, so that the sheet begins at the header's
  // foot; whoever changes _stretch must change this height too.
  spacer->setFixedHeight(static_cast<int>(_expandedHeight) + _stretch);
  spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
  _contentLayout->addWidget(spacer);

  _sheet = new QWidget(_content);
  _sheet->setObjectName(QStringLiteral("sheet"));
  _sheet->setAutoFillBackground(true);
  QPalette sheetPalette = _sheet->palette();
  sheetPalette.setColor(QPalette::Window, theme.schemeSurface);
  _sheet->setPalette(sheetPalette);
  auto* column = new QVBoxLayout(_sheet);
  column->setContentsMargins(16, 2, 16, 24);
  column->setSpacing(0);
  _titleBox = new QWidget(_sheet);
  _titleBox->setObjectName(QStringLiteral("pageTitleBox"));
  auto* titleLayout = new QVBoxLayout(_titleBox);
  titleLayout->setContentsMargins(0, 0, 0, titleBottomGap);
  _pageTitle = textLabel(title, theme.text.headlineSmall(), QFont::ExtraBold, theme.schemeOnSurface,
                         _titleBox);
  _pageTitle->setObjectName(QStringLiteral("pageTitle"));
  _pageTitle->setWordWrap(true);
  _pageTitle->setGraphicsEffect(new QGraphicsOpacityEffect(_pageTitle));
  titleLayout->addWidget(_pageTitle);
  column->addWidget(_titleBox);
  return column;
}

void CollapsingDetailPage::endSheet() {
  // The sheet grows no taller than its hint; the stretch item after it takes the height left over
  // on a short page.
  _sheet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  _contentLayout->addWidget(_sheet);
  _contentLayout->addStretch(1);
  _headerTitle->setText(_title);
  fitContentHeight();
  layoutHeader();
  drawTitles();
}

// Takes the widget over as a child of the header and disposes of the one before. Null removes the
// action, and the same widget given again is only laid out anew.
void CollapsingDetailPage::setHeaderAction(QWidget* action) {
  if (_action && _action != action) _action->deleteLater();
  _action = action;
  if (action) {
    action->setParent(_header);
    // Changing its parent hides a widget, so it has to be shown again.
    action->show();
  }
  layoutHeader();
}

void CollapsingDetailPage::setHeaderOverlay(QWidget* overlay) {
  if (_overlay && _overlay != overlay) _overlay->deleteLater();
  _overlay = overlay;
  if (overlay) {
    overlay->setParent(_header);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    // layoutHeader() sets the opacity through this effect without a check, so it must exist before
    // the call below.
    overlay->setGraphicsEffect(new QGraphicsOpacityEffect(overlay));
    overlay->show();
  }
  layoutHeader();
}

void CollapsingDetailPage::setBottomArea(QWidget* area) {
  if (_bottom && _bottom != area) _bottom->deleteLater();
  _bottom = area;
  if (area) {
    area->setParent(this);
    area->show();
  }
  // Null stands for a layout without a real resize: the base handler is skipped, and the scroll
  // area gets the height left above the new area.
  resizeEvent(nullptr);
}

bool CollapsingDetailPage::eventFilter(QObject* watched, QEvent* event) {
  // The header lies over the page: turning the wheel on it scrolls the page.
  if (watched == _header && event->type() == QEvent::Wheel) {
    // Sent on like this, the event comes through this filter again as one for the viewport, so a
    // wheel pull on the header stretches it as well.
    QApplication::sendEvent(_scroll->viewport(), event);
    return true;
  }
  if (watched == _scroll->viewport() && event->type() == QEvent::Resize) layoutHeader();
  if (watched == _scroll->viewport() && _stretches && pullEvent(event)) return true;
  return QWidget::eventFilter(watched, event);
}

// Turns wheel turns and left-button drags at the top of the page into stretch. True means the
// event is used up and the scroll area does not get it.
bool CollapsingDetailPage::pullEvent(QEvent* event) {
  const bool atTop =
      _scroll->verticalScrollBar()->value() <= _scroll->verticalScrollBar()->minimum();
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // A device without pixel deltas reports an angle: a usual notch of 120 counts as 60 here,
      // which pullBeyondTop() halves to 30 pixels of stretch.
      const int dy =
          wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 2 : wheel->pixelDelta().y();
      if (dy <= 0 || !atTop) {
        releaseStretch();
        return false;
      }
      pullBeyondTop(dy);
      // Each wheel step outdates the timers of the steps before it, so the stretch is released
      // only when no step has followed for the whole rest time.
      const quint64 generation = ++_wheelGeneration;
      GuardedTimer::singleShot(this, kStretchRest, [this, generation] {
        if (generation == _wheelGeneration) releaseStretch();
      });
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      _dragging = mouse->button() == Qt::LeftButton;
      _dragY = static_cast<int>(mouse->position().y());
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!_dragging || !atTop) return false;
      const int y = static_cast<int>(mouse->position().y());
      const int distance = y - _dragY;
      // The distance counts from the previous move, so each move adds only its own part to the
      // stretch.
      _dragY = y;
      // While stretched, a move back up is taken as well: it shrinks the stretch before the page
      // may scroll.
      if (distance > 0 || _stretch > 0) {
        pullBeyondTop(distance);
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonRelease:
      _dragging = false;
      releaseStretch();
      return false;
    default:
      return false;
  }
}

void CollapsingDetailPage::pullBeyondTop(int distance) {
  if (!_stretches) return;
  // Half the pull's distance, so the header follows with some resistance.
  const int stretch = std::clamp(_stretch + distance / 2, 0, kMaxStretch);
  if (stretch == _stretch) return;
  _stretch = stretch;
  if (_spacer) _spacer->setFixedHeight(static_cast<int>(_expandedHeight) + _stretch);
  fitContentHeight();
  layoutHeader();
}

void CollapsingDetailPage::releaseStretch() {
  // Raised even when nothing is stretched, so that a wheel timer still waiting does nothing when
  // it fires.
  ++_wheelGeneration;
  if (_stretch == 0) return;
  _stretch = 0;
  if (_spacer) _spacer->setFixedHeight(static_cast<int>(_expandedHeight));
  fitContentHeight();
  layoutHeader();
}

void CollapsingDetailPage::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  int bottom = 0;
  if (_bottom) {
    bottom = _bottom->sizeHint().height();
    _bottom->setGeometry(0, height() - bottom, width(), bottom);
    _bottom->raise();
  }
  _scroll->setGeometry(0, 0, width(), height() - bottom);
  // Comes after the scroll area's new geometry, because the viewport's width decides how the texts
  // wrap and so how tall the content is.
  fitContentHeight();
  layoutHeader();
}

void CollapsingDetailPage::fitContentHeight() {
  // The scroll area sizes its page by its size hint, which wrapped texts understate: the page
  // is given the height its layout needs at the viewport's width.
  const int width = _scroll->viewport()->width();
  if (width <= 0) return;
  _content->setMinimumHeight(std::max(0, _contentLayout->totalHeightForWidth(width)));
}

// Places every header part from the scroll offset and the stretch. With an expanded height of 300
// and an offset of 100, the header is 200 high and its picture sits 50 higher, provided
// kCollapsedHeight is no more than 200. The raise() calls set the stacking from the overlay
// through the front to the buttons and the small title, so their order matters.
void CollapsingDetailPage::layoutHeader() {
  const int offset = _scroll->verticalScrollBar()->value();
  const double expanded = _expandedHeight;
  const double collapsed = kCollapsedHeight;
  const int height = static_cast<int>(std::max(collapsed, expanded - offset)) + _stretch;
  const int viewportWidth = _scroll->viewport()->width();
  _header->setGeometry(0, 0, viewportWidth, height);
  // The picture moves up at half the scroll speed while the header collapses.
  const int parallax = std::min(offset, static_cast<int>(expanded - collapsed)) / 2;
  if (_headerBackground) {
    // Stretched, the picture fills the taller header (zoomed by its cover rule) and blurs.
    // The blur would fade the picture's edges: it reaches that far past the header's top and
    // sides, where the header cuts it off.
    const int reach = (_stretch + 4) / 5;
    const int margin = _stretch > 0 ? reach : 0;
    // The top moves up by the margin and the height grows by the same amount, so the lower edge,
    // where the band lies, stays in place.
    _headerBackground->setGeometry(-margin, -parallax - margin, viewportWidth + 2 * margin,
                                   static_cast<int>(expanded) + _stretch + margin);
    if (_headerImage) {
      auto* blur = qobject_cast<QGraphicsBlurEffect*>(_headerImage->graphicsEffect());
      if (_stretch > 0 && !blur) {
        blur = new QGraphicsBlurEffect(_headerImage);
        _headerImage->setGraphicsEffect(blur);
      }
      if (blur) blur->setBlurRadius(_stretch / 5.0);
      // Removing the effect deletes it, so `blur` must not be used after this line.
      if (_stretch == 0 && blur) _headerImage->setGraphicsEffect(nullptr);
    }
    for (QObject* child : _headerBackground->children()) {
      if (auto* gradient = qobject_cast<TrellanHeaderGradient*>(child)) {
        gradient->setGeometry(_headerBackground->rect());
      }
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && widget->objectName() == QLatin1String("headerBand")) {
        widget->setGeometry(0, _headerBackground->height() - kBand, _headerBackground->width(),
                            kBand);
      }
    }
  }
  auto* front = static_cast<HeaderFront*>(_headerFront);
  front->ratio = headerExpansion(height, _expandedHeight);
  if (_overlay) {
    // Moves with the picture and ends one band height above its foot: for an expanded height of
    // 300 it is 300 - 28 - 24 = 248 high.
    _overlay->setGeometry(0, 28 - parallax + _stretch, viewportWidth,
                          static_cast<int>(expanded) - 28 - kBand);
    static_cast<QGraphicsOpacityEffect*>(_overlay->graphicsEffect())->setOpacity(front->ratio);
    _overlay->raise();
  }
  front->setGeometry(_header->rect());
  front->raise();
  const int bar = static_cast<int>(collapsed);
  if (_pill) {
    _pill->move(8, (bar - _pill->height()) / 2);
    _pill->raise();
    _pill->refreshBackdrop();
  }
  int titleRight = 16;
  if (_action) {
    _action->adjustSize();
    _action->move(viewportWidth - 10 - _action->width(), (bar - _action->height()) / 2);
    _action->raise();
    // What lies behind it changes as the header collapses, as for the back pill.
    if (auto* blurred = qobject_cast<OvBlurIconButton*>(_action)) blurred->refreshBackdrop();
    // The action ends 10 from the right edge; the other 10 is the gap between it and the title.
    titleRight = 20 + _action->width();
  }
  const int titleLeft = 64;
  _headerTitle->setGeometry(titleLeft, 0, std::max(0, viewportWidth - titleLeft - titleRight), bar);
  _headerTitle->raise();
  // Has to follow the title's new geometry, as the text is cut to that width.
  drawTitles();
  front->update();
}

void CollapsingDetailPage::drawTitles() {
  const double v = titleOpacity();
  const int bar = static_cast<int>(kCollapsedHeight);
  const int titleLeft = 64;
  // The small title rises by 6 pixels as it fades in: at 0.5 it stands 3 pixels low, at 1 in its
  // place.
  _headerTitle->move(titleLeft, static_cast<int>(std::lround((1 - v) * 6)));
  _headerTitle->resize(_headerTitle->width(), bar);
  // A stretched header fades its small title out over the first 100 pixels.
  const double stretchFade = 1 - std::clamp(_stretch / 100.0, 0.0, 1.0);
  static_cast<QGraphicsOpacityEffect*>(_headerTitle->graphicsEffect())->setOpacity(v * stretchFade);
  _headerTitle->setAttribute(Qt::WA_TransparentForMouseEvents, v <= 0);
  // Wholly faded out, it is not there at all.
  _headerTitle->setVisible(v * stretchFade > 0);
  QPalette palette = _headerTitle->palette();
  palette.setColor(QPalette::WindowText, PlatformTheme::instance().themeOf(this).schemeOnSurface);
  _headerTitle->setPalette(palette);
  // Cut from the full _title and not from the label's shown text, so a wider header brings the
  // missing part back.
  _headerTitle->setText(_headerTitle->fontMetrics().elidedText(_title, Qt::ElideRight,
                                                               std::max(0, _headerTitle->width())));
  if (_pageTitle) {
    static_cast<QGraphicsOpacityEffect*>(_pageTitle->graphicsEffect())
        ->setOpacity(std::clamp(1 - v, 0.0, 1.0));
    // The large title sinks by up to 6 pixels while it fades out, the counterpart of the small
    // one's rise.
    _pageTitle->setContentsMargins(0, static_cast<int>(std::lround(v * 6)), 0, 0);
  }
}

// Requests made before the measure runs share it, so a burst of scroll steps costs one. The flag
// is cleared before measuring, so that a scroll caused by the measure can ask for another.
void CollapsingDetailPage::_scheduleTitleMeasure() {
  if (_measurePending) return;
  _measurePending = true;
  QPointer<CollapsingDetailPage> self(this);
  FrameScheduler::instance().postBuild(this, [self] {
    if (!self) return;
    self->_measurePending = false;
    self->_updateTitleOpacityFromHeroTitle();
  });
}

void CollapsingDetailPage::_updateTitleOpacityFromHeroTitle() {
  // Before the first sheet, or before its layout has run, there is no height to measure and
  // nothing is reported.
  if (!_titleBox || _titleBox->height() <= 0) return;
  // Relative to the page and not to the sheet, so the value falls as the page scrolls and turns
  // negative once the title has passed the top edge.
  const double top = _titleBox->mapTo(this, QPoint()).y();
  if (_titles) _titles->updateTitleOpacity(top, _titleBox->height());
}

}  // namespace mervo::trellan
