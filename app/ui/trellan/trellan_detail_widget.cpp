#include "ui/trellan/trellan_detail_widget.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "state/device_state.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/flow_layout.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_chips.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_detail_presenter.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/trellan/trellan_status_card.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
constexpr int kBand = 24;

// The 24-high band in the surface colour with rounded top corners.
QWidget* surfaceBand(QWidget* parent) {
  return new PaintedLayer(
      [](QPainter& painter, const QWidget& band) {
        QPainterPath path;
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
    top.setAlphaF(surface.alphaF() * (1 - ratio));
    painter.fillRect(QRectF(0, 0, width(), TrellanDetailPresenter::kCollapsedHeight), top);
  }
};

QCoro::Task<ShowItem> fetchIdea(qint64 id) {
  TrellanService service;
  auto load = service.loadIdeaById(id);
  IdeaPtr idea = co_await std::move(load);
  co_return ShowItem([idea] {
    runDetached(pushTrellanPage(kIdeaDetailsRoute, QVariant::fromValue(idea)),
                QStringLiteral("IdeaDetailsWidget"));
  });
}

QCoro::Task<ShowItem> fetchTask(qint64 id) {
  TrellanService service;
  auto load = service.loadTaskById(id);
  TaskPtr task = co_await std::move(load);
  co_return ShowItem([task] {
    runDetached(pushTrellanPage(kTaskDetailsRoute, QVariant::fromValue(task)),
                QStringLiteral("TaskDetailsWidget"));
  });
}

QWidget* sectionHeader(const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* label = textLabel(text, theme.text.titleMedium(), QFont::Bold, theme.schemeOnSurface,
                          parent);
  label->setObjectName(QStringLiteral("sectionHeader"));
  label->setContentsMargins(0, 14, 0, 10);
  return label;
}
}  // namespace

TrellanDetailWidget::TrellanDetailWidget(TrellanDetailData data, QWidget* parent)
    : QWidget(parent), _presenter(new TrellanDetailPresenter(std::move(data), this)) {
  setObjectName(QStringLiteral("trellanDetailWidget"));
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
  _headerTitle->setGraphicsEffect(new QGraphicsOpacityEffect(_headerTitle));
  if (DeviceState::isNotTabletOrDesktop()) _pill = trellanBackPillButton(_header);
  _header->installEventFilter(this);

  buildSheet();
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    layoutHeader();
    _scheduleTitleMeasure();
  });
  connect(_presenter, &Presenter::rebuilt, this, [this] { drawTitles(); });
  QPointer<TrellanDetailWidget> self(this);
  FrameScheduler::instance().postBuild(this, [self] {
    if (self) self->_scheduleTitleMeasure();
  });
  drawTitles();
}

void TrellanDetailWidget::setData(TrellanDetailData data) {
  _presenter->setData(std::move(data));
  buildSheet();
}

void TrellanDetailWidget::buildSheet() {
  while (QLayoutItem* item = _contentLayout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  delete _headerBackground;
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const TrellanPtr& trellan = _presenter->data().trellan;
  const Trellan empty;
  const Trellan& t = trellan ? *trellan : empty;

  // The header's picture, shade and band move with the page (parallax).
  _headerBackground = new QWidget(_header);
  _headerBackground->setObjectName(QStringLiteral("headerBackground"));
  auto* image =
      new TrellanHeaderImage(TrellanService().normalizeImageUrl(t.categoryImageUrl), std::nullopt,
                             _headerBackground);
  auto* gradient = new TrellanHeaderGradient(_headerBackground);
  QWidget* band = surfaceBand(_headerBackground);
  auto* backgroundLayout = new QVBoxLayout(_headerBackground);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  backgroundLayout->setSpacing(0);
  backgroundLayout->addWidget(image, 1);
  band->setFixedHeight(kBand);
  backgroundLayout->addWidget(band);
  gradient->raise();
  _headerBackground->lower();
  _headerBackground->show();

  auto* spacer = new QWidget(_content);
  spacer->setFixedHeight(static_cast<int>(TrellanDetailPresenter::kExpandedHeight));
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
  titleLayout->setContentsMargins(0, 0, 0, 0);
  _pageTitle = textLabel(t.title, theme.text.headlineSmall(), QFont::ExtraBold,
                         theme.schemeOnSurface, _titleBox);
  _pageTitle->setObjectName(QStringLiteral("pageTitle"));
  _pageTitle->setWordWrap(true);
  _pageTitle->setGraphicsEffect(new QGraphicsOpacityEffect(_pageTitle));
  titleLayout->addWidget(_pageTitle);
  column->addWidget(_titleBox);
  if (!t.description.trimmed().isEmpty()) {
    column->addSpacing(8);
    auto* description = textLabel(t.description.trimmed(), theme.text.bodyMedium, QFont::Normal,
                                  theme.onSurfaceVariant, _sheet);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    column->addWidget(description);
  }
  const auto addRows = [&](const std::vector<TrellanDetailPresenter::RowGroup>& groups) {
    for (const auto& group : groups) {
      if (group.second) {
        for (QWidget* row : pairedRows(group.first, *group.second)) column->addWidget(row);
      } else if (group.first.hasValue()) {
        column->addWidget(new DetailDataRow(group.first, _sheet));
      }
    }
  };
  column->addWidget(sectionHeader(QStringLiteral("Details"), _sheet));
  addRows(_presenter->detailsRows());
  column->addWidget(sectionHeader(QStringLiteral("Zuordnung"), _sheet));
  addRows(_presenter->assignmentRows());

  std::vector<ChipItem> effects;
  for (const auto& effect : t.potentialEffects) effects.push_back(ChipItem::fromEffect(effect));
  std::vector<ChipItem> methods;
  for (const auto& method : t.methods) methods.push_back(ChipItem::fromMethod(method));
  if (!effects.empty()) {
    column->addWidget(chipSection(this, effects, QStringLiteral("Wirkungen")));
    column->addSpacing(10);
  }
  if (!methods.empty()) {
    column->addWidget(chipSection(this, methods, QStringLiteral("Methoden")));
    column->addSpacing(10);
  }
  QPointer<TrellanDetailWidget> self(this);
  if (!t.ideas.empty()) {
    column->addWidget(sectionHeader(QStringLiteral("Ideen"), _sheet));
    for (const auto& idea : t.ideas) {
      const StatusLook look = ideaSummaryStatus(idea.status);
      TrellanStatusCardData card{QStringLiteral("lightbulb"), idea.title, look.label, look.color,
                                 {}};
      if (idea.id) {
        const qint64 id = *idea.id;
        card.onTap = [self, id] {
          if (self) self->_openIdea(id);
        };
      }
      column->addWidget(trellanStatusCard(card, _sheet));
      column->addSpacing(8);
    }
  }
  if (!t.tasks.empty()) {
    column->addWidget(sectionHeader(QStringLiteral("Aufgaben"), _sheet));
    for (const auto& task : t.tasks) {
      const StatusLook look = taskSummaryStatus(task.status);
      TrellanStatusCardData card{QStringLiteral("check_circle"), task.title, look.label,
                                 look.color, {}};
      if (task.id) {
        const qint64 id = *task.id;
        card.onTap = [self, id] {
          if (self) self->_openTask(id);
        };
      }
      column->addWidget(trellanStatusCard(card, _sheet));
      column->addSpacing(8);
    }
  }
  if (!t.userProfiles.empty()) {
    column->addWidget(sectionHeader(QStringLiteral("Zugewiesene Nutzer"), _sheet));
    auto* users = new QWidget(_sheet);
    users->setObjectName(QStringLiteral("assignedUsers"));
    auto* flow = new FlowLayout(users, 8, 8);
    for (const auto& user : t.userProfiles) {
      auto* chip = new RoundedTile(theme.schemeSurface, 8, users);
      chip->setObjectName(QStringLiteral("userChip"));
      chip->setOutline(theme.dividerColor, 1);
      auto* chipLayout = new QVBoxLayout(chip);
      chipLayout->setContentsMargins(10, 5, 10, 5);
      chipLayout->addWidget(textLabel(user.displayName, theme.text.labelLarge(), QFont::Medium,
                                      theme.schemeOnSurface, chip));
      flow->addWidget(chip);
    }
    column->addWidget(users);
  }
  _sheet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  _contentLayout->addWidget(_sheet);
  _contentLayout->addStretch(1);
  _headerTitle->setText(t.title);
  fitContentHeight();
  layoutHeader();
  drawTitles();
}

bool TrellanDetailWidget::eventFilter(QObject* watched, QEvent* event) {
  // The header lies over the page: turning the wheel on it scrolls the page.
  if (watched == _header && event->type() == QEvent::Wheel) {
    QApplication::sendEvent(_scroll->viewport(), event);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TrellanDetailWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _scroll->setGeometry(rect());
  fitContentHeight();
  layoutHeader();
}

void TrellanDetailWidget::fitContentHeight() {
  // The scroll area sizes its page by its size hint, which wrapped texts understate: the page
  // is given the height its layout needs at the viewport's width.
  const int width = _scroll->viewport()->width();
  if (width <= 0) return;
  _content->setMinimumHeight(_contentLayout->totalHeightForWidth(width));
}

void TrellanDetailWidget::layoutHeader() {
  const int offset = _scroll->verticalScrollBar()->value();
  const double expanded = TrellanDetailPresenter::kExpandedHeight;
  const double collapsed = TrellanDetailPresenter::kCollapsedHeight;
  const int height = static_cast<int>(std::max(collapsed, expanded - offset));
  const int viewportWidth = _scroll->viewport()->width();
  _header->setGeometry(0, 0, viewportWidth, height);
  // The picture moves up at half the scroll speed while the header collapses.
  const int parallax = std::min(offset, static_cast<int>(expanded - collapsed)) / 2;
  if (_headerBackground) {
    _headerBackground->setGeometry(0, -parallax, viewportWidth, static_cast<int>(expanded));
    for (QObject* child : _headerBackground->children()) {
      if (auto* gradient = qobject_cast<TrellanHeaderGradient*>(child)) {
        gradient->setGeometry(_headerBackground->rect());
      }
    }
  }
  auto* front = static_cast<HeaderFront*>(_headerFront);
  front->ratio = TrellanDetailPresenter::expansionRatio(height);
  front->setGeometry(_header->rect());
  front->raise();
  const int bar = static_cast<int>(collapsed);
  if (_pill) {
    _pill->move(8, (bar - _pill->height()) / 2);
    _pill->raise();
    _pill->refreshBackdrop();
  }
  const int titleLeft = 64;
  _headerTitle->setGeometry(titleLeft, 0, std::max(0, viewportWidth - titleLeft - 16), bar);
  _headerTitle->raise();
  drawTitles();
  front->update();
}

void TrellanDetailWidget::drawTitles() {
  const double v = _presenter->titleOpacity();
  const int bar = static_cast<int>(TrellanDetailPresenter::kCollapsedHeight);
  const int titleLeft = 64;
  _headerTitle->move(titleLeft, static_cast<int>(std::lround((1 - v) * 6)));
  _headerTitle->resize(_headerTitle->width(), bar);
  static_cast<QGraphicsOpacityEffect*>(_headerTitle->graphicsEffect())->setOpacity(v);
  _headerTitle->setAttribute(Qt::WA_TransparentForMouseEvents, v <= 0);
  QPalette palette = _headerTitle->palette();
  palette.setColor(QPalette::WindowText, PlatformTheme::instance().themeOf(this).schemeOnSurface);
  _headerTitle->setPalette(palette);
  _headerTitle->setText(_headerTitle->fontMetrics().elidedText(
      _presenter->data().trellan ? _presenter->data().trellan->title : QString(), Qt::ElideRight,
      std::max(0, _headerTitle->width())));
  if (_pageTitle) {
    static_cast<QGraphicsOpacityEffect*>(_pageTitle->graphicsEffect())
        ->setOpacity(std::clamp(1 - v, 0.0, 1.0));
    _pageTitle->setContentsMargins(0, static_cast<int>(std::lround(v * 6)), 0, 0);
  }
}

void TrellanDetailWidget::_scheduleTitleMeasure() {
  if (_measurePending) return;
  _measurePending = true;
  QPointer<TrellanDetailWidget> self(this);
  FrameScheduler::instance().postBuild(this, [self] {
    if (!self) return;
    self->_measurePending = false;
    self->_updateTitleOpacityFromHeroTitle();
  });
}

void TrellanDetailWidget::_updateTitleOpacityFromHeroTitle() {
  if (!_titleBox || _titleBox->height() <= 0) return;
  const double top = _titleBox->mapTo(this, QPoint()).y();
  _presenter->updateTitleOpacity(top, _titleBox->height());
}

void TrellanDetailWidget::_openIdea(qint64 id) {
  runDetached(openItemBehindOverlay(QPointer<QWidget>(this),
                                    QStringLiteral("Idee konnte nicht geladen werden: "),
                                    [id] { return fetchIdea(id); }),
              QStringLiteral("TrellanDetailWidget._openIdea"));
}

void TrellanDetailWidget::_openTask(qint64 id) {
  runDetached(openItemBehindOverlay(QPointer<QWidget>(this),
                                    QStringLiteral("Aufgabe konnte nicht geladen werden: "),
                                    [id] { return fetchTask(id); }),
              QStringLiteral("TrellanDetailWidget._openTask"));
}

}  // namespace mervo::trellan
