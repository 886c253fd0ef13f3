/*
 * Keeps the state behind the filter, search and sort bar and decides which load's result a list
 * shows. Setters change one part of the state and call rebuild. A load starts with beginLoad,
 * whose number goes to the subclass's load; its end passes through acceptLoad, and after storing
 * its list the subclass calls tookList. Results with an older number are dropped. Opening an item
 * or a form runs as a detached coroutine that reaches the presenter only through a QPointer.
 */
#include "ui/trellan/trellan_filtered_list.h"

#include "functions/async.h"
#include "ui/trellan/trellan_routes.h"

namespace mervo::trellan {

FilteredListPresenter::FilteredListPresenter(QString defaultSort, QStringList sortOptions,
                                             ChangeNotifier& notifier, QString formRoute,
                                             QObject* parent)
    : Presenter(parent),
      _sortBy(std::move(defaultSort)),
      _sortOptions(std::move(sortOptions)),
      _notifier(notifier),
      _formRoute(std::move(formRoute)) {}

// An entry is known by its text alone, so the same text in two groups of a menu would be one
// filter.
void FilteredListPresenter::_toggleFilter(const QString& entry) {
  if (_activeFilters.contains(entry)) {
    _activeFilters.removeAll(entry);
  } else {
    _activeFilters << entry;
  }
  rebuild();
}

void FilteredListPresenter::resetFilters() {
  _activeFilters.clear();
  rebuild();
}

void FilteredListPresenter::setSearchQuery(QString text) {
  _searchQuery = std::move(text);
  rebuild();
}

void FilteredListPresenter::openSearch() {
  _searchExpanded = true;
  rebuild();
}

void FilteredListPresenter::_collapseSearch() {
  if (!_searchExpanded) return;
  _searchExpanded = false;
  rebuild();
}

// The controller holds the field's text and _searchQuery the text used for the result; both are
// cleared so that they agree.
void FilteredListPresenter::_clearSearch() {
  _searchController.clear();
  _searchQuery.clear();
  rebuild();
}

void FilteredListPresenter::setSort(QString sort) {
  _sortBy = std::move(sort);
  rebuild();
}

// The options are a snapshot of the state, apart from the pointer to the controller. The callbacks
// capture `this`, so the options must not be used after the presenter is gone.
FilterSearchSortBarOptions FilteredListPresenter::barOptions(std::vector<FilterMenuEntry> menu) {
  FilterSearchSortBarOptions options;
  options.searchController = &_searchController;
  options.searchQuery = _searchQuery;
  options.isSearchExpanded = _searchExpanded;
  options.onSearchChanged = [this](QString text) { setSearchQuery(std::move(text)); };
  options.onSearchOpen = [this] { openSearch(); };
  options.onSearchCollapse = [this] { _collapseSearch(); };
  options.onSearchClear = [this] { _clearSearch(); };
  // Counts filters only: two filters and a search text give 2.
  options.activeFilterCount = static_cast<int>(_activeFilters.size());
  options.filterMenuItems = std::move(menu);
  options.sortOptions = _sortOptions;
  options.selectedSort = _sortBy;
  options.onSortChanged = [this](QString sort) { setSort(std::move(sort)); };
  return options;
}

// The search text wins even when filters are active too.
QString FilteredListPresenter::emptyResultTextFor(const QString& noneForFilter) const {
  if (_searchQuery.isEmpty()) return noneForFilter;
  return QStringLiteral("Keine Treffer für „") + _searchQuery + QLatin1Char('"');
}

FilterMenuEntry FilteredListPresenter::resetEntry() {
  FilterMenuEntry reset;
  reset.label = QStringLiteral("Zurücksetzen");
  reset.kind = FilterMenuEntry::Kind::action;
  // Fixed when the entry is made, so the menu has to be built again after a toggle.
  reset.enabled = !_activeFilters.isEmpty();
  reset.onToggle = [this] { resetFilters(); };
  return reset;
}

void FilteredListPresenter::addGroup(std::vector<FilterMenuEntry>& menu, const QString& heading,
                                     const QStringList& entries) {
  FilterMenuEntry title;
  title.label = heading;
  title.kind = FilterMenuEntry::Kind::heading;
  menu.push_back(title);
  for (const QString& text : entries) {
    FilterMenuEntry entry;
    entry.label = text;
    entry.checked = _activeFilters.contains(text);
    // `text` is captured by copy because the callback outlives the loop.
    entry.onToggle = [this, text] { _toggleFilter(text); };
    menu.push_back(entry);
  }
}

FilteredListPresenter::~FilteredListPresenter() {
  _listener.stop();
}

void FilteredListPresenter::start() {
  if (_started) return;
  _started = true;
  QPointer<FilteredListPresenter> self(this);
  // Subscribed before the first load, so a change during that load already starts a newer one.
  _listener.listen(&_notifier, [self] {
    if (self) self->_refresh();
  });
  load(beginLoad());
}

// The flag is set before load() so that the subclass can see it there. The old list or failure
// stays until the new load ends; the rebuild lets the loading state show meanwhile.
void FilteredListPresenter::_refresh() {
  _forceReload = true;
  load(beginLoad());
  rebuild();
}

bool FilteredListPresenter::acceptLoad(int generation, const std::optional<QString>& failure) {
  // Checked before the failure, so that an outdated load cannot replace a newer result with its
  // error.
  if (!isLatest(generation)) return false;
  if (failure) {
    takeFailure(generation, *failure);
    return false;
  }
  return true;
}

void FilteredListPresenter::openBehindOverlay(QWidget* screen, QString failurePrefix,
                                              ItemFetch fetch, const QString& caller) {
  if (_opening) return;
  _opening = true;
  runDetached(runOpen(QPointer<FilteredListPresenter>(this), QPointer<QWidget>(screen),
                      std::move(failurePrefix), std::move(fetch)),
              caller);
}

// Static, with its arguments by value: they live in the coroutine's frame, and the presenter may
// be destroyed while the item loads.
QCoro::Task<> FilteredListPresenter::runOpen(QPointer<FilteredListPresenter> self,
                                             QPointer<QWidget> screen, QString failurePrefix,
                                             ItemFetch fetch) {
  auto open = openItemBehindOverlay(screen, std::move(failurePrefix), std::move(fetch));
  co_await std::move(open);
  if (self) self->_opening = false;
}

void FilteredListPresenter::openForm() {
  runDetached(runForm(QPointer<FilteredListPresenter>(this), _formRoute), _formRoute);
}

QCoro::Task<> FilteredListPresenter::runForm(QPointer<FilteredListPresenter> self, QString route) {
  auto push = pushTrellanPage(route, QVariant());
  const QVariant saved = co_await std::move(push);
  // A form that closes without a result gives an invalid or null value, and then the list is not
  // read again.
  if (saved.isValid() && !saved.isNull() && self) self->_refresh();
}

// A reload over a shown list keeps its view, since beginLoad touches neither _failure nor
// _hasList. A list that only the filters empty still counts as listing.
FilteredListPresenter::View FilteredListPresenter::view() const {
  if (_failure) return View::failed;
  if (!_hasList) return View::loading;
  return loadedCount() == 0 ? View::empty : View::listing;
}

// If load 1 is running and a refresh starts load 2, the end of load 1 fails isLatest (1 against 2)
// and _loading stays true until load 2 ends.
int FilteredListPresenter::beginLoad() {
  _loading = true;
  return ++_generation;
}

void FilteredListPresenter::takeFailure(int generation, QString failure) {
  if (!isLatest(generation)) return;
  _loading = false;
  _hasList = false;
  _failure = std::move(failure);
  rebuild();
}

// The list must be stored before this call, because after the rebuild view() asks loadedCount().
void FilteredListPresenter::tookList(int generation) {
  if (!isLatest(generation)) return;
  _loading = false;
  _hasList = true;
  _failure.reset();
  rebuild();
}

}  // namespace mervo::trellan
