/*
 * Builds the pages of a list tab once, stacks them so that one shows at a time, and chooses among
 * them from the presenter's state. The presenter's rebuilt signal runs draw(), which shows the
 * failure, the progress circle, the empty page or the listing, and replaces the cards with those
 * the subclass makes. Input runs the other way: pulling, scrolling and the "+" call the presenter.
 * The subclass has to finish its own setup before it calls begin(), since the first drawing
 * already needs its makeCards().
 */
#include "ui/trellan/filtered_list_screen.h"

#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/top_fade_overlay.h"
#include "ui/trellan/trellan_filtered_list.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_list_parts.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// A screen-filling pullable area with `content` centred.
RefreshableScrollArea* pullableCentre(QWidget* content, QWidget* parent) {
  // Equal stretches above and below hold the content in the middle. Setting the parent moves
  // `content` into the area's body, so the area owns it from here on.
  auto* area = new RefreshableScrollArea(parent);
  auto* body = new QWidget(area);
  auto* column = new QVBoxLayout(body);
  column->addStretch();
  content->setParent(body);
  column->addWidget(content, 0, Qt::AlignHCenter);
  column->addStretch();
  area->setWidget(body);
  return area;
}
}  // namespace

FilteredListScreen::FilteredListScreen(FilteredListPresenter* presenter, FilteredListLook look,
                                       QWidget* parent)
    : QWidget(parent), _base(presenter) {
  // As a child the presenter lives as long as the screen, so `_base` and the lambdas below can use
  // it without a null check.
  presenter->setParent(this);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _stack = new QStackedLayout(this);

  _progress = new QWidget(this);
  auto* progressColumn = new QVBoxLayout(_progress);
  progressColumn->addWidget(new CircularProgress(36, 4, _progress), 0, Qt::AlignCenter);
  // A stacked layout makes the first page added the current one, so the circle shows until draw()
  // chooses.
  _stack->addWidget(_progress);

  _failure = textLabel(QString(), theme.text.bodyMedium, QFont::Normal, theme.schemeOnSurface);
  _failure->setObjectName(QStringLiteral("failureText"));
  _failure->setAlignment(Qt::AlignCenter);
  _failure->setWordWrap(true);
  // `_failurePage` is what the stack switches to, `_failure` the label whose text draw() sets.
  // They are the same widget unless the look asks for a failure that can be pulled to refresh.
  if (look.pullableFailure) {
    auto* area = pullableCentre(_failure, this);
    area->setOnRefresh([this] { _base->_refresh(); });
    _failurePage = area;
  } else {
    _failure->setParent(this);
    _failurePage = _failure;
  }
  _stack->addWidget(_failurePage);

  _emptyPage = new QWidget(this);
  auto* emptyLayout = new QVBoxLayout(_emptyPage);
  emptyLayout->setContentsMargins(0, 0, 0, 0);
  // Without a parent only until pullableCentre() takes it over below.
  auto* emptyContent = new QWidget();
  auto* emptyColumn = new QVBoxLayout(emptyContent);
  emptyColumn->addWidget(outlinedIcon(look.emptyIcon, theme.hintColor, 48, emptyContent), 0,
                         Qt::AlignHCenter);
  emptyColumn->addSpacing(12);
  auto* emptyText = textLabel(look.emptyText, theme.text.titleMedium(), QFont::Normal,
                              theme.schemeOnSurface, emptyContent);
  emptyText->setObjectName(QStringLiteral("emptyText"));
  emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
  _empty = pullableCentre(emptyContent, _emptyPage);
  _empty->setObjectName(QStringLiteral("emptyView"));
  _empty->setOnRefresh([this] { _base->_refresh(); });
  emptyLayout->addWidget(_empty);
  _emptyAdd = new FloatingAddButton(_emptyPage);
  _stack->addWidget(_emptyPage);

  _listing = new QWidget(this);
  auto* listingColumn = new QVBoxLayout(_listing);
  listingColumn->setContentsMargins(12, 0, 12, 0);
  listingColumn->setSpacing(0);
  // The menu has no entries yet; draw() hands over the full options in the same pass that shows
  // the listing.
  _bar = new FilterSearchSortBar(presenter->barOptions({}), _listing);
  listingColumn->addWidget(_bar);
  auto* listArea = new QWidget(_listing);
  auto* listAreaLayout = new QStackedLayout(listArea);
  _list = new RefreshableScrollArea(listArea);
  _list->setObjectName(QStringLiteral("cardList"));
  auto* body = new QWidget(_list);
  auto* bodyColumn = new QVBoxLayout(body);
  // At rest the first card starts below the top fade, which only takes what scrolls under it.
  bodyColumn->setContentsMargins(0, TopFadeOverlay::kHeight, 0, 0);
  bodyColumn->setSpacing(0);
  _cardsHolder = new QWidget(body);
  // The cards keep their own heights; the room below a short list stays empty.
  _cardsHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  _cardsLayout = new QVBoxLayout(_cardsHolder);
  _cardsLayout->setContentsMargins(0, 0, 0, 0);
  _cardsLayout->setSpacing(10);
  bodyColumn->addWidget(_cardsHolder);
  _emptyResult = textLabel(QString(), theme.text.bodyMedium, QFont::Normal, theme.hintColor, body);
  _emptyResult->setObjectName(QStringLiteral("emptyResultText"));
  _emptyResult->setAlignment(Qt::AlignCenter);
  _emptyResult->setWordWrap(true);
  _emptyResult->setMinimumHeight(200);
  // Shown, it takes the list's spare height, so that its text stands in the middle of the area.
  _emptyResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  bodyColumn->addWidget(_emptyResult, 1);
  bodyColumn->addSpacing(look.bottomSpace);
  bodyColumn->addStretch(0);
  _list->setWidget(body);
  _list->setOnRefresh([this] { _base->_refresh(); });
  // Moving the list closes the search field.
  connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // The scroll bar reports each change of value, so scrolling with the search closed has to end
    // here.
    if (!_base->_searchExpanded) return;
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    _base->_collapseSearch();
  });
  listAreaLayout->addWidget(_list);
  new TopFadeOverlay(listArea);
  listingColumn->addWidget(listArea, 1);
  _listAdd = new FloatingAddButton(_listing);
  _stack->addWidget(_listing);

  for (FloatingAddButton* add : {_emptyAdd, _listAdd}) {
    connect(add, &QToolButton::clicked, this, [this] { _base->openForm(); });
  }
  // Connected before begin() runs, so a rebuild during start() is drawn too.
  connect(presenter, &Presenter::rebuilt, this, [this] { draw(); });
}

// Kept out of this class's constructor, where the virtual call to makeCards() would not reach the
// subclass. At the end of the tab's constructor the override and the members it uses are ready.
void FilteredListScreen::begin() {
  _base->start();
  _base->rebuild();
}

// Reads the layout, not the children of `_cardsHolder`: cards replaced by draw() remain children
// until their deferred deletion, but have already left the layout.
QList<QWidget*> FilteredListScreen::cards() const {
  QList<QWidget*> result;
  for (int i = 0; i < _cardsLayout->count(); ++i) {
    if (QWidget* card = _cardsLayout->itemAt(i)->widget()) result << card;
  }
  return result;
}

QWidget* FilteredListScreen::addButton() const {
  if (_stack->currentWidget() == _listing) return _listAdd;
  if (_stack->currentWidget() == _emptyPage) return _emptyAdd;
  return nullptr;
}

// The order of the checks is the priority: a failure hides even a list that is already loaded, and
// without a list there is nothing to make cards from. Both early returns leave the old cards in
// the hidden listing.
void FilteredListScreen::draw() {
  if (_base->failure()) {
    _failure->setText(QStringLiteral("Fehler: ") + *_base->failure());
    _stack->setCurrentWidget(_failurePage);
    return;
  }
  if (!_base->hasList()) {
    _stack->setCurrentWidget(_progress);
    return;
  }
  while (QLayoutItem* item = _cardsLayout->takeAt(0)) {
    if (item->widget()) {
      // deleteLater() acts only back in the event loop, so the old card is hidden now to keep it
      // from showing among the new ones. The delay also lets a card whose own click caused this
      // drawing finish its handler.
      item->widget()->hide();
      item->widget()->deleteLater();
    }
    // takeAt() gives up ownership of the layout item, which is separate from the card it held.
    delete item;
  }
  const std::vector<QWidget*> made = makeCards(_cardsHolder);
  // No cards alone is not enough for the empty page. With 0 cards and View::empty the empty page
  // shows; with 0 cards in another view the listing stays, so that the bar remains within reach
  // and `_emptyResult` gives the reason.
  if (made.empty() && _base->view() == FilteredListPresenter::View::empty) {
    _stack->setCurrentWidget(_emptyPage);
    return;
  }
  _stack->setCurrentWidget(_listing);
  _bar->setOptions(_base->barOptions(_base->_buildFilterMenuItems()));
  for (QWidget* card : made) _cardsLayout->addWidget(card);
  _emptyResult->setVisible(made.empty());
  _emptyResult->setText(_base->emptyResultText());
}

}  // namespace mervo::trellan
