// What the idea and task lists share: the bar's state (filters, search, sort), the loaded list
// with its failure, and the reload that forces the service to read the server again.
#pragma once

#include "functions/change_notifier.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/trellan/filter_search_sort_bar.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mervo::trellan {

class FilteredListPresenter : public Presenter {
  Q_OBJECT

 public:
  enum class View { loading, failed, empty, listing };

  // `notifier` reloads the list; `formRoute` is the form the "+" opens.
  FilteredListPresenter(QString defaultSort, QStringList sortOptions, ChangeNotifier& notifier,
                        QString formRoute, QObject* parent = nullptr);
  ~FilteredListPresenter() override;

  // Listens to the list's notifier and starts the first load (the service may answer from its
  // cache); once.
  void start();
  // Forces a fresh server read and returns at once; the list changes when the load ends.
  void _refresh();
  // The list's filter menu, and the text of an empty result of filters and search.
  virtual std::vector<FilterMenuEntry> _buildFilterMenuItems() = 0;
  virtual QString emptyResultText() const = 0;
  // Pushes the list's form; a saved record reloads the list.
  void openForm();
  // An item is being opened behind the overlay (a second tap meanwhile does nothing).
  bool opening() const { return _opening; }

  TextEditingController _searchController;
  QString _sortBy;
  QStringList _activeFilters;  // insertion-ordered
  QString _searchQuery;
  bool _searchExpanded = false;
  bool _forceReload = false;

  void _toggleFilter(const QString& entry);
  void resetFilters();
  void setSearchQuery(QString text);
  void openSearch();
  void _collapseSearch();
  void _clearSearch();
  void setSort(QString sort);

  // The bar's parameters for this state; `menu` is the list's own filter menu.
  FilterSearchSortBarOptions barOptions(std::vector<FilterMenuEntry> menu);
  // The text of an empty result: the search text not found, else `noneForFilter`.
  QString emptyResultTextFor(const QString& noneForFilter) const;
  // The reset entry, enabled while a filter is active.
  FilterMenuEntry resetEntry();
  // A heading and one checkable entry per text.
  void addGroup(std::vector<FilterMenuEntry>& menu, const QString& heading,
                const QStringList& entries);

  // A list (possibly the one shown before) or a failure, never both; neither before the first
  // load ends.
  bool hasList() const { return _hasList; }
  const std::optional<QString>& failure() const { return _failure; }
  bool loading() const { return _loading; }
  View view() const;
  // The size of the loaded list (before filters and search).
  virtual std::size_t loadedCount() const = 0;

 protected:
  // Starts the load of `generation` as a detached task.
  virtual void load(int generation) = 0;
  // The end of a load: true when its list is to be stored (then call tookList); false when a
  // newer load replaced it or it failed (the failure is then shown).
  bool acceptLoad(int generation, const std::optional<QString>& failure);
  // Opens an item behind the loading overlay unless one is being opened; `screen` bounds it.
  void openBehindOverlay(QWidget* screen, QString failurePrefix, ItemFetch fetch,
                         const QString& caller);

  // A new load replaces the one whose result is shown; returns its generation.
  int beginLoad();
  // True when `generation` is still the latest load (its result is then taken).
  bool isLatest(int generation) const { return generation == _generation; }
  void takeFailure(int generation, QString failure);
  // Called by the subclass once it has stored its list.
  void tookList(int generation);

 private:
  static QCoro::Task<> runOpen(QPointer<FilteredListPresenter> self, QPointer<QWidget> screen,
                               QString failurePrefix, ItemFetch fetch);
  static QCoro::Task<> runForm(QPointer<FilteredListPresenter> self, QString route);

  QStringList _sortOptions;
  ChangeNotifier& _notifier;
  QString _formRoute;
  bool _started = false;
  ChangeSubscription _listener;
  bool _opening = false;
  int _generation = 0;
  bool _loading = false;
  bool _hasList = false;
  std::optional<QString> _failure;
};

}  // namespace mervo::trellan
