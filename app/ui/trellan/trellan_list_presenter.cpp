/*
 * Loads the programmes, keeps the last good list and derives from it what the screen shows. Each
 * load runs as a detached coroutine that stores its result, clears its own flag and calls
 * rebuild(); view() and _filter() are then worked out afresh from the stored state. Opening a
 * programme and the idea form run as coroutines too, holding guarded pointers because the screen
 * or the presenter may go away while they wait.
 */
#include "ui/trellan/trellan_list_presenter.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/kernel/snack_bar.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/trellan/item_list_presenter.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/trellan_routes.h"

#include <QWidget>

#include <chrono>

namespace mervo::trellan {

namespace {
QCoro::Task<std::vector<TrellanPtr>> _fetchTrellans(bool forceReload) {
  return fetchList(&TrellanService::loadTrellans, forceReload);
}

QCoro::Task<TrellanPtr> readTrellanById(TrellanService& service, qint64 id) {
  return service.loadTrellanById(id);
}
}  // namespace

TrellanListPresenter::TrellanListPresenter(std::function<void(TrellanDetailData)> onTrellanSelected,
                                           QObject* parent)
    : Presenter(parent), _onTrellanSelected(std::move(onTrellanSelected)) {
  // Typing starts no load; it only asks for a redraw, in which _filter() reads the new text.
  connect(&search, &TextEditingController::textChanged, this, [this] { rebuild(); });
}

void TrellanListPresenter::prepare() {
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::trellans);
}

void TrellanListPresenter::start() {
  runDetached(runLoad(QPointer<TrellanListPresenter>(this), false),
              QStringLiteral("TrellanListWidget._loadInitial"));
}

void TrellanListPresenter::takeResult(const std::optional<std::vector<TrellanPtr>>& list,
                                      const std::optional<QString>& failure) {
  if (list) {
    _trellans = *list;
    _failure.reset();
  } else {
    // A failed load leaves the earlier list in place, so a failed pull over a filled list still
    // shows the cards.
    _failure = failure;
  }
}

QCoro::Task<> TrellanListPresenter::runLoad(QPointer<TrellanListPresenter> self, bool refresh) {
  std::optional<std::vector<TrellanPtr>> list;
  std::optional<QString> failure;
  try {
    auto load = _fetchTrellans(refresh);
    list = co_await std::move(load);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  // The presenter may have been destroyed during the load, so it is checked before any member is
  // touched.
  if (!self) co_return;
  self->takeResult(list, failure);
  (refresh ? self->_refreshing : self->_initialLoading) = false;
  self->rebuild();
}

void TrellanListPresenter::_refresh() {
  if (_refreshing) return;
  _refreshing = true;
  rebuild();
  runDetached(runLoad(QPointer<TrellanListPresenter>(this), true),
              QStringLiteral("TrellanListWidget._refresh"));
}

TrellanListPresenter::View TrellanListPresenter::view() const {
  // The order matters: an empty list counts as loading first, then as failed, and as truly empty
  // only when neither applies.
  if (_initialLoading && _trellans.empty()) return View::initialLoading;
  if (_failure && _trellans.empty()) return View::failed;
  if (_trellans.empty()) return View::empty;
  return View::listing;
}

std::vector<TrellanPtr> TrellanListPresenter::_filter() const {
  // Blanks around the query and letter case do not count: "  Wald " looks for "wald". A query of
  // blanks alone gives the full list.
  const QString query = search.text().trimmed().toLower();
  if (query.isEmpty()) return _trellans;
  std::vector<TrellanPtr> matches;
  for (const TrellanPtr& trellan : _trellans) {
    if (trellan->title.toLower().contains(query) ||
        trellan->description.toLower().contains(query)) {
      matches.push_back(trellan);
    }
  }
  return matches;
}

void TrellanListPresenter::_selectTrellan(TrellanPtr trellan, QWidget* screen) {
  // A second tap is ignored until runSelect has ended and cleared the flag.
  if (_opening || !trellan) return;
  _opening = true;
  runDetached(runSelect(QPointer<TrellanListPresenter>(this), std::move(trellan),
                        QPointer<QWidget>(screen)),
              QStringLiteral("TrellanListWidget._selectTrellan"));
}

QCoro::Task<> TrellanListPresenter::runSelect(QPointer<TrellanListPresenter> self,
                                              TrellanPtr trellan, QPointer<QWidget> screen) {
  // Copied before the first suspension, so the opening can still finish with its own handler if
  // the presenter goes away.
  const std::function<void(TrellanDetailData)> onSelected = self->_onTrellanSelected;
  auto open = openItemBehindOverlay(
      screen, QStringLiteral("Trellan konnte nicht geladen werden: "), [trellan, onSelected] {
        return fetchFullItem<Trellan, TrellanDetailData>(trellan, onSelected, readTrellanById);
      });
  co_await std::move(open);
  if (self) self->_opening = false;
}

void TrellanListPresenter::openIdeaForm(TrellanPtr trellan, QWidget* screen) {
  if (!trellan) return;
  runDetached(runIdeaForm(std::move(trellan), QPointer<QWidget>(screen)),
              QStringLiteral("AddIdeaWidget"));
}

QCoro::Task<> TrellanListPresenter::runIdeaForm(TrellanPtr trellan, QPointer<QWidget> screen) {
  // A programme without an id opens the form with an invalid QVariant as its argument.
  const QVariant argument = trellan->id ? QVariant(*trellan->id) : QVariant();
  auto push = pushTrellanPage(kAddIdeaRoute, argument);
  const QVariant saved = co_await std::move(push);
  // Only a valid, non-null answer counts as saved, and the notice needs a screen that still
  // exists.
  if (saved.isValid() && !saved.isNull() && screen) {
    SnackBar::show(screen, QStringLiteral("Idee gespeichert"), std::chrono::seconds(4));
  }
}

}  // namespace mervo::trellan
