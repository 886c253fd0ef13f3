/*
 * Carries the loading, selecting and opening shared by the idea and task lists. A load runs
 * detached, waits briefly, fetches through the subclass's fetchItems and stores the result if
 * acceptLoad agrees; shownItems then derives the visible list from the stored one. Opening fetches
 * the full record behind the overlay and returns a handler that hands it on. What differs between
 * the two lists sits in the setup() specialisations. The templates are defined here and not in the
 * header, so a further record type needs its instantiation at the end.
 */
#include "ui/trellan/item_list_presenter.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "model/trellan/trellan.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/trellan_detail_data.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/trellan/trellan_routes.h"

#include <QWidget>

namespace mervo::trellan {

template <class T>
QCoro::Task<std::vector<std::shared_ptr<const T>>> fetchList(
    QCoro::Task<SharedList<T>> (TrellanService::*load)(bool), bool forceReload) {
  // The service lives in the coroutine's frame and so stays alive until the awaited load has
  // finished.
  TrellanService service;
  auto answer = (service.*load)(forceReload);
  const SharedList<T> list = co_await std::move(answer);
  std::vector<std::shared_ptr<const T>> result;
  // A null list becomes an empty one. The pointers are copied, not the records behind them.
  if (list) result.assign(list->begin(), list->end());
  co_return result;
}

template <class T, class Data>
QCoro::Task<ShowItem> fetchFullItem(
    std::shared_ptr<const T> item, std::function<void(Data)> onSelected,
    QCoro::Task<std::shared_ptr<const T>> (*loadById)(TrellanService&, qint64)) {
  // A record without an id cannot be read again, so the handler gets it as the list holds it.
  std::shared_ptr<const T> full = item;
  if (item->id) {
    TrellanService service;
    auto load = loadById(service, *item->id);
    full = co_await std::move(load);
  }
  // The selection is returned as a handler instead of being made here, which lets the caller close
  // its overlay first.
  co_return ShowItem([full, onSelected] {
    if (onSelected) onSelected(Data{full});
  });
}

// There is no general definition of setup(), so each record type needs a specialisation, placed
// before the class is instantiated.
template <>
ItemListPresenter<Idea, IdeaDetailData>::Setup ItemListPresenter<Idea, IdeaDetailData>::setup() {
  // The values are matched to Setup's fields by position. The lambda has to stay without captures,
  // or it no longer converts to the plain function pointer LoadById.
  return {{QStringLiteral("Erstellt am"), QStringLiteral("Geändert am"), QStringLiteral("Status"),
           QStringLiteral("Budget")},
          &IdeaListNotifier::instance(),
          kAddIdeaRoute,
          [](TrellanService& service, qint64 id) { return service.loadIdeaById(id); },
          QStringLiteral("Idee konnte nicht geladen werden: "),
          QStringLiteral("Keine Ideen für diesen Filter"),
          QStringLiteral("IdeaListWidget._loadIdeas"),
          QStringLiteral("IdeaListWidget._openIdeaDetailsWithOverlay")};
}

template <>
ItemListPresenter<Task, TaskDetailData>::Setup ItemListPresenter<Task, TaskDetailData>::setup() {
  return {{QStringLiteral("Erstellt am"), QStringLiteral("Geändert am"),
           QStringLiteral("Fälligkeitsdatum"), QStringLiteral("Budget")},
          &TaskListNotifier::instance(),
          kAddTaskRoute,
          [](TrellanService& service, qint64 id) { return service.loadTaskById(id); },
          QStringLiteral("Aufgabe konnte nicht geladen werden: "),
          QStringLiteral("Keine Aufgaben für diesen Filter"),
          QStringLiteral("TaskListWidget._loadTasks"),
          QStringLiteral("TaskListWidget._openTaskDetailsWithOverlay")};
}

// The setup is built once here, because the private constructor needs it both for the base class
// and for its own field.
template <class T, class Data>
ItemListPresenter<T, Data>::ItemListPresenter(std::function<void(Data)> onSelected, QObject* parent)
    : ItemListPresenter(std::move(onSelected), setup(), parent) {}

// Base classes are initialised before fields, so the base still reads a filled setup, and the move
// into _setup comes last.
template <class T, class Data>
ItemListPresenter<T, Data>::ItemListPresenter(std::function<void(Data)> onSelected, Setup setup,
                                              QObject* parent)
    : FilteredListPresenter(QStringLiteral("Erstellt am"), setup.sortOptions, *setup.notifier,
                            setup.formRoute, parent),
      _onSelected(std::move(onSelected)),
      _setup(std::move(setup)) {}

template <class T, class Data>
std::vector<std::shared_ptr<const T>> ItemListPresenter<T, Data>::shownItems() const {
  // Sorting comes last and handles just the records that passed filter and search. The loaded list
  // itself is not changed, so another filter can start from it again.
  std::vector<ItemPtr> searched;
  for (const ItemPtr& item : _filter(_items)) {
    if (_matchesSearch(*item)) searched.push_back(item);
  }
  return _sort(std::move(searched));
}

template <class T, class Data>
void ItemListPresenter<T, Data>::openItem(ItemPtr item, QWidget* screen) {
  if (!item) return;
  // Callback and loader are copied so that the lambda does not capture this; the opening can then
  // finish even if the presenter is gone.
  const std::function<void(Data)> onSelected = _onSelected;
  const LoadById loadById = _setup.loadById;
  openBehindOverlay(
      screen, _setup.openFailurePrefix,
      [item, onSelected, loadById] { return fetchFullItem<T, Data>(item, onSelected, loadById); },
      _setup.openCaller);
}

template <class T, class Data>
void ItemListPresenter<T, Data>::load(int generation) {
  runDetached(runLoad(QPointer<ItemListPresenter>(this), generation), _setup.loadCaller);
}

template <class T, class Data>
QCoro::Task<> ItemListPresenter<T, Data>::runLoad(QPointer<ItemListPresenter> self,
                                                  int generation) {
  if (!self) co_return;
  std::vector<ItemPtr> items;
  std::optional<QString> failure;
  try {
    auto wait = Clock::instance().sleep(std::chrono::milliseconds(100));
    co_await std::move(wait);
    // A presenter destroyed during the wait sends no request.
    if (!self) co_return;
    // The flag is read after the wait.
    auto load = self->fetchItems(self->_forceReload);
    items = co_await std::move(load);
    // The flag is cleared only after a successful fetch; after a failure it stays set, so the next
    // load is forced as well.
    if (self) self->_forceReload = false;
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  // If the load is refused, the previous list stays in _items.
  if (!self || !self->acceptLoad(generation, failure)) co_return;
  // The list has to be in place before tookList, so that whatever reads shownItems from there on
  // sees the new records.
  self->_items = std::move(items);
  self->tookList(generation);
}

// Other source files can link only to the versions instantiated here. Programmes have no
// ItemListPresenter in this list, so their two fetch functions are named on their own.
template QCoro::Task<std::vector<TrellanPtr>> fetchList<Trellan>(
    QCoro::Task<SharedList<Trellan>> (TrellanService::*)(bool), bool);
template QCoro::Task<std::vector<IdeaPtr>> fetchList<Idea>(
    QCoro::Task<SharedList<Idea>> (TrellanService::*)(bool), bool);
template QCoro::Task<std::vector<TaskPtr>> fetchList<Task>(
    QCoro::Task<SharedList<Task>> (TrellanService::*)(bool), bool);
template QCoro::Task<ShowItem> fetchFullItem<Trellan, TrellanDetailData>(
    TrellanPtr, std::function<void(TrellanDetailData)>,
    QCoro::Task<TrellanPtr> (*)(TrellanService&, qint64));
template class ItemListPresenter<Idea, IdeaDetailData>;
template class ItemListPresenter<Task, TaskDetailData>;

}  // namespace mervo::trellan
