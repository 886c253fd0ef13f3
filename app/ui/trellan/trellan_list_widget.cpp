/*
 * Shows the programme list as a stack of four pages and switches between them by the presenter's
 * view(). The constructor builds the pages once; after that the presenter's rebuilt signal leads
 * to draw(), which picks the page and, for the listing, lays out the cards that pass the search.
 * Cards are made on demand by makeCard(), cached by programme address and hidden rather than
 * deleted when the search leaves them out. Taps on a card or its add button go back to the
 * presenter, which does the loading and navigation.
 */
#include "ui/trellan/trellan_list_widget.h"

#include "api/trellan/trellan_service.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/flow_layout.h"
#include "ui/trellan/network_image_view.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_list_parts.h"
#include "ui/trellan/trellan_list_presenter.h"
#include "ui/widgets/custom_text_entry_widget.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
constexpr int kCardHeaderHeight = 160;

// Darkens the top of the picture so the capsules stay legible.
QWidget* cardShade(QWidget* parent) {
  // The black starts at alpha 0xB3, 179 of 255 or about 70 percent, falls to 20 percent at 35
  // percent of the height, and is gone at the bottom. In a header 160 high the second stop lies 56
  // from the top.
  return new PaintedLayer(
      [](QPainter& painter, const QWidget& shade) {
        QLinearGradient gradient(0, 0, 0, shade.height());
        gradient.setColorAt(0, QColor::fromRgba(0xB3000000));
        gradient.setColorAt(0.35, QColor::fromRgba(0x33000000));
        gradient.setColorAt(1, QColor::fromRgba(0x00000000));
        painter.fillRect(shade.rect(), gradient);
      },
      parent);
}

// The picture, the shade and the capsules stacked, clipped to the card's top corners.
class CardHeader : public QWidget {
 public:
  CardHeader(QWidget* picture, QWidget* capsules, QWidget* parent)
      : QWidget(parent), _picture(picture), _capsules(capsules) {
    setObjectName(QStringLiteral("cardHeader"));
    setFixedHeight(kCardHeaderHeight);
    // The order of these lines is the stacking order: the picture at the bottom, the shade made
    // next above it, the capsules on top. The header becomes the parent of both widgets passed in,
    // so they are deleted with it.
    _picture->setParent(this);
    _shade = cardShade(this);
    _capsules->setParent(this);
    // Mouse events go through the capsules to what lies beneath, so the capsules do not block a
    // tap on the card.
    _capsules->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    _picture->setGeometry(rect());
    _shade->setGeometry(rect());
    // The capsules keep 10 free on each side, so a header 300 wide gives them 280. Their height
    // follows from that width, since they may wrap to more lines. The lower bound of 0 covers a
    // header narrower than 20.
    const int width = std::max(0, this->width() - 20);
    _capsules->setGeometry(10, 10, width, _capsules->heightForWidth(width));
    QPainterPath path;
    // The box reaches 8 below the header, so the rounding of its lower corners falls outside. At a
    // height of 160 it ends at 168 and its lower curves begin at 160, which leaves the header's
    // bottom edge straight against the text below.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 8), 8, 8);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

 private:
  QWidget* _picture;
  QWidget* _shade;
  QWidget* _capsules;
};

QWidget* _staticImageFallback(QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* box = new FilledBox(theme.surfaceContainerHighest, QStringLiteral("eco"),
                            theme.onSurfaceVariant, 56, parent);
  box->setObjectName(QStringLiteral("staticImageFallback"));
  return box;
}

QWidget* _networkHeaderImage(const QString& url, QWidget* parent) {
  // The two builders differ in the glyph: the first gives a bare box, the second the eco box in
  // the same colour.
  return new NetworkImageView(
      url, NetworkImageView::Fit::cover,
      [](QWidget* parent) {
        return new FilledBox(PlatformTheme::instance().themeOf(parent).surfaceContainerHighest,
                             std::nullopt, {}, 24, parent);
      },
      [](QWidget* parent) { return _staticImageFallback(parent); }, parent);
}

// The "+" of a card: a 44 disc in the on-primary colour with a soft shadow.
class AddIdeaButton : public QToolButton {
 public:
  explicit AddIdeaButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("addIdeaButton"));
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(4);
    // The button takes ownership of the effect, and a widget has one graphics effect at a time, so
    // setting another here would delete the shadow.
    setGraphicsEffect(shadow);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    // The colours are the reverse of the floating button's. The inset of 0.5 leaves a disc 43 wide
    // in the button of 44.
    paintAddDisc(this, {theme.onPrimary, theme.schemePrimary, 0.5, 20});
  }
};
}  // namespace

QWidget* capsule(const QString& icon, const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  // The fill is black at alpha 0x59, about 35 percent, so the picture shows through; the thin
  // white outline, at about 18 percent, sets the pill off from dark pictures.
  auto* pill = new RoundedTile(QColor::fromRgba(0x59000000), 14, parent);
  pill->setObjectName(QStringLiteral("capsule"));
  pill->setAccessibleName(text);
  pill->setOutline(QColor::fromRgba(0x2EFFFFFF), 0.6);
  auto* row = new QHBoxLayout(pill);
  row->setContentsMargins(10, 5, 10, 5);
  row->setSpacing(5);
  row->addWidget(outlinedIcon(icon, Qt::white, 14, pill));
  auto* label = textLabel(text, theme.text.labelMedium(), QFont::DemiBold, Qt::white, pill);
  label->setObjectName(QStringLiteral("capsuleText"));
  row->addWidget(label);
  // The pill stays at the size its icon and text ask for instead of stretching with the space
  // around it.
  pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return pill;
}

QWidget* _cardHeaderImage(const Trellan& trellan, QWidget* parent) {
  const QString url = TrellanService().normalizeImageUrl(trellan.categoryImageUrl);
  // A blank address goes straight to the eco box, with no image view made. Both pictures are made
  // without a parent because CardHeader adopts them.
  QWidget* picture =
      url.trimmed().isEmpty() ? _staticImageFallback(nullptr) : _networkHeaderImage(url, nullptr);
  auto* capsules = new QWidget();
  capsules->setObjectName(QStringLiteral("capsules"));
  auto* flow = new FlowLayout(capsules, 6, 6);
  // Any state other than public_ is shown as internal, so a state added later would get the lock
  // too.
  if (trellan.state == TrellanState::public_) {
    flow->addWidget(capsule(QStringLiteral("public"), QStringLiteral("Öffentlich"), capsules));
  } else {
    flow->addWidget(capsule(QStringLiteral("lock"), QStringLiteral("Intern"), capsules));
  }
  // Empty titles get no capsule, so a card carries between one and three.
  if (!trellan.categoryTitle.isEmpty()) {
    flow->addWidget(capsule(QStringLiteral("category"), trellan.categoryTitle, capsules));
  }
  if (!trellan.targetGroupTitle.isEmpty()) {
    flow->addWidget(capsule(QStringLiteral("groups"), trellan.targetGroupTitle, capsules));
  }
  return new CardHeader(picture, capsules, parent);
}

TrellanListWidget::TrellanListWidget(std::function<void(TrellanDetailData)> onTrellanSelected,
                                     QWidget* parent)
    : QWidget(parent), _presenter(new TrellanListPresenter(std::move(onTrellanSelected), this)) {
  setObjectName(QStringLiteral("trellanListWidget"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  // The stack shows one page at a time. All four pages exist from the start, so draw() only has to
  // choose and the scroll areas survive a change of page.
  _stack = new QStackedLayout(this);

  _progress = new QWidget(this);
  auto* progressColumn = new QVBoxLayout(_progress);
  progressColumn->addWidget(new CircularProgress(36, 4, _progress), 0, Qt::AlignCenter);
  _stack->addWidget(_progress);

  _failure =
      textLabel(QString(), theme.text.bodyMedium, QFont::Normal, theme.schemeOnSurface, this);
  _failure->setObjectName(QStringLiteral("failureText"));
  _failure->setAlignment(Qt::AlignCenter);
  _failure->setWordWrap(true);
  _stack->addWidget(_failure);

  _empty = new RefreshableScrollArea(this);
  _empty->setObjectName(QStringLiteral("emptyView"));
  auto* emptyBody = new QWidget(_empty);
  auto* emptyColumn = new QVBoxLayout(emptyBody);
  emptyColumn->addStretch();
  emptyColumn->addWidget(outlinedIcon(QStringLiteral("eco"), theme.hintColor, 48, emptyBody), 0,
                         Qt::AlignHCenter);
  emptyColumn->addSpacing(12);
  auto* emptyText = textLabel(QStringLiteral("Keine Trellans vorhanden"), theme.text.titleMedium(),
                              QFont::Normal, theme.schemeOnSurface, emptyBody);
  emptyText->setObjectName(QStringLiteral("emptyText"));
  emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
  emptyColumn->addStretch();
  _empty->setWidget(emptyBody);
  // The empty page can be pulled as well, so programmes added since then can appear without
  // leaving the tab.
  _empty->setOnRefresh([this] { _presenter->_refresh(); });
  _stack->addWidget(_empty);

  _list = new RefreshableScrollArea(this);
  _list->setObjectName(QStringLiteral("trellanList"));
  auto* body = new QWidget(_list);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 12);
  bodyColumn->setSpacing(0);
  // The search row lies inside the scrolled body, so it moves away with the cards and is seen only
  // on the listing page. A search without matches stays on that page, because view() goes by the
  // unfiltered list.
  _searchRow = new QWidget(body);
  _searchRow->setObjectName(QStringLiteral("searchRow"));
  auto* searchLayout = new QVBoxLayout(_searchRow);
  searchLayout->setContentsMargins(8, 6, 8, 6);
  CustomTextEntryOptions options;
  // The field edits the presenter's own controller, so typed text reaches _filter() without being
  // copied here. The presenter is created in the initializer list and thus exists by now.
  options.controller = &_presenter->search;
  options.hintText = QStringLiteral("Trellans suchen…");
  options.prefixIcon = outlinedIcon(QStringLiteral("search"), theme.hintColor, 20);
  _searchField = new CustomTextEntryWidget(options, _searchRow);
  _searchField->setObjectName(QStringLiteral("searchField"));
  _searchField->setFixedHeight(42);
  searchLayout->addWidget(_searchField);
  auto* line = new QFrame(body);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                          .arg(theme.dividerColor.name(QColor::HexArgb)));
  bodyColumn->addWidget(_searchRow);
  bodyColumn->addWidget(line);
  _cardsHolder = new QWidget(body);
  _cardsLayout = new QVBoxLayout(_cardsHolder);
  _cardsLayout->setContentsMargins(10, 10, 10, 0);
  _cardsLayout->setSpacing(12);
  bodyColumn->addWidget(_cardsHolder);
  // Takes up the height left over, so that a few cards stay at the top.
  bodyColumn->addStretch();
  _list->setWidget(body);
  _list->setOnRefresh([this] { _presenter->_refresh(); });
  _stack->addWidget(_list);

  // The connection is made before the load starts, so no signal from the load is missed. start()
  // announces nothing until the load has ended, so the rebuild() after it is what asks for the
  // first drawing.
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  _presenter->start();
  _presenter->rebuild();
}

// Reads the layout, not the cache: cached cards that the search has left out are not in the layout
// and so not in the result.
QList<QWidget*> TrellanListWidget::cards() const {
  QList<QWidget*> result;
  for (int i = 0; i < _cardsLayout->count(); ++i) {
    if (QWidget* card = _cardsLayout->itemAt(i)->widget()) result << card;
  }
  return result;
}

// Builds one card: the picture header on top, below it the texts and the add button. The handlers
// capture the programme pointer, so they act on the programme the card was built for, and the
// texts and colours stay as they were at creation while the card is cached.
QWidget* TrellanListWidget::makeCard(const TrellanPtr& trellan, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* card = new RoundedTile(theme.cardBackground, 8, parent);
  card->setObjectName(QStringLiteral("trellanCard"));
  card->setAccessibleName(trellan->title);
  card->setElevated(true);
  // Guards both handlers: a tap does nothing once the list widget is gone.
  QPointer<TrellanListWidget> self(this);
  card->setOnTap([self, trellan] {
    if (self) self->_presenter->_selectTrellan(trellan, self);
  });
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(_cardHeaderImage(*trellan, card));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(12, 10, 12, 12);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title =
      textLabel(trellan->title, theme.text.titleLarge(), QFont::Bold, theme.schemeOnSurface, card);
  title->setObjectName(QStringLiteral("cardTitle"));
  // With its width ignored, a long title takes what the row leaves it instead of forcing the card
  // wider.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title->setText(title->fontMetrics().elidedText(trellan->title, Qt::ElideRight, 10000));
  texts->addWidget(title);
  if (!trellan->description.isEmpty()) {
    auto* description = textLabel(trellan->description, theme.text.bodyMedium, QFont::Normal,
                                  theme.hintColor, card);
    description->setObjectName(QStringLiteral("cardDescription"));
    description->setWordWrap(true);
    texts->addWidget(description);
  }
  row->addLayout(texts, 1);
  auto* add = new AddIdeaButton(card);
  // A tool button accepts its own mouse press, so a tap on it opens the idea form without also
  // reaching the card's tap handler.
  connect(add, &QToolButton::clicked, this, [self, trellan] {
    if (self) self->_presenter->openIdeaForm(trellan, self);
  });
  row->addWidget(add, 0, Qt::AlignVCenter);
  column->addLayout(row);
  return card;
}

// Brings the page in line with the presenter. The first three views only switch the page and
// return; the listing goes on to update the clear button, empty the layout, prune the cache and
// lay out the matching cards in list order.
void TrellanListWidget::draw() {
  switch (_presenter->view()) {
    case TrellanListPresenter::View::initialLoading:
      _stack->setCurrentWidget(_progress);
      return;
    case TrellanListPresenter::View::failed:
      _failure->setText(QStringLiteral("Fehler: ") + _presenter->failure().value_or(QString()));
      _stack->setCurrentWidget(_failure);
      return;
    case TrellanListPresenter::View::empty:
      _stack->setCurrentWidget(_empty);
      return;
    case TrellanListPresenter::View::listing:
      break;
  }
  _stack->setCurrentWidget(_list);
  const bool hasText = !_presenter->search.text().isEmpty();
  // The clear button exists only while there is text. _clearButton records that, so further typing
  // leaves the button in place and only the change between empty and filled text sets or removes
  // it.
  if (hasText && !_clearButton) {
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    auto* clear = new QToolButton();
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setAutoRaise(true);
    clear->setIcon(PlatformIcons::qicon(QStringLiteral("clear"), theme.hintColor, 20));
    clear->setFixedSize(24, 24);
    connect(clear, &QToolButton::clicked, this, [this] { _presenter->search.clear(); });
    _clearButton = clear;
    _searchField->setSuffix(clear);
  } else if (!hasText && _clearButton) {
    _searchField->setSuffix(nullptr);
    _clearButton = nullptr;
  }
  // Deleting a layout item does not delete its widget, so the cards live on in the cache. They are
  // hidden because they stay children of the holder and would otherwise remain visible at their
  // old place.
  while (QLayoutItem* item = _cardsLayout->takeAt(0)) {
    if (item->widget()) item->widget()->hide();
    delete item;
  }
  // A new list drops the cards of programmes it no longer holds.
  if (_cachedFor != _presenter->trellans()) {
    // If the list goes from A, B to B, C, then B's card is kept, A's is deleted and C's is made in
    // the loop below. The keys are addresses, so a programme read again as a new object gets a new
    // card.
    std::map<const Trellan*, QPointer<QWidget>> kept;
    for (const TrellanPtr& trellan : _presenter->trellans()) {
      auto found = _cardCache.find(trellan.get());
      if (found != _cardCache.end() && found->second) kept[trellan.get()] = found->second;
    }
    for (auto& [key, card] : _cardCache) {
      // The deletion waits for the event loop, so a handler of this card that is still running can
      // finish.
      if (card && !kept.count(key)) card->deleteLater();
    }
    _cardCache = std::move(kept);
    _cachedFor = _presenter->trellans();
  }
  for (const TrellanPtr& trellan : _presenter->_filter()) {
    // The reference is to the cache slot itself, so a new card is stored by the assignment. The
    // slot is null for a programme not shown before and also when its card has been destroyed, and
    // both cases lead to a new card.
    QPointer<QWidget>& card = _cardCache[trellan.get()];
    if (!card) card = makeCard(trellan, _cardsHolder);
    _cardsLayout->addWidget(card);
    // A card taken from the cache was hidden when the layout was emptied.
    card->show();
  }
}

}  // namespace mervo::trellan
