// The idea and task lists' common part: the loaded records, the filtered, searched and sorted
// list the cards show, the load with its failure, and opening a record with its full data.
#pragma once

#include "api/trellan/trellan_service.h"
#include "functions/date_time.h"
#include "ui/trellan/trellan_filtered_list.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace mervo::trellan {

// The orders both lists offer: "Budget" largest first, "Geändert am" and else "Erstellt am"
// newest first; `moment` values a missing moment.
template <class T>
bool comesFirst(const QString& sortBy, const T& a, const T& b,
                qint64 (*moment)(const std::optional<DateTime>&)) {
  if (sortBy == QLatin1String("Budget")) {
    const double budgetA = a.budget ? a.budget->toDouble() : 0;
    const double budgetB = b.budget ? b.budget->toDouble() : 0;
    return budgetA > budgetB;
  }
  if (sortBy == QStringLiteral("Geändert am")) return moment(a.updatedAt) > moment(b.updatedAt);
  return moment(a.createdAt) > moment(b.createdAt);
}

// A fresh read of `item` by its id (one without id is shown as the list holds it), then a
// handler that gives `onSelected` the record as `Data`.
// One of the service's list loads as a plain list (empty when the service has none).
template <class T>
QCoro::Task<std::vector<std::shared_ptr<const T>>> fetchList(
    QCoro::Task<SharedList<T>> (TrellanService::*load)(bool), bool forceReload);

template <class T, class Data>
QCoro::Task<ShowItem> fetchFullItem(
    std::shared_ptr<const T> item, std::function<void(Data)> onSelected,
    QCoro::Task<std::shared_ptr<const T>> (*loadById)(TrellanService&, qint64));

template <class T, class Data>
class ItemListPresenter : public FilteredListPresenter {
 public:
  using ItemPtr = std::shared_ptr<const T>;
  using Selection = Data;
  using LoadById = QCoro::Task<ItemPtr> (*)(TrellanService&, qint64);

  // What the two lists differ in beyond their filters and their load.
  struct Setup {
    QStringList sortOptions;
    ChangeNotifier* notifier;
    QString formRoute;
    LoadById loadById;
    QString openFailurePrefix;  // before the error's text in the snack bar
    QString noneForFilter;      // an empty result of the filters alone
    QString loadCaller;         // the detached tasks' names in the log
    QString openCaller;
  };

  std::size_t loadedCount() const override { return _items.size(); }
  const std::vector<ItemPtr>& items() const { return _items; }
  // The loaded list filtered, searched and sorted.
  std::vector<ItemPtr> shownItems() const;
  virtual std::vector<ItemPtr> _filter(const std::vector<ItemPtr>& items) const = 0;
  virtual bool _matchesSearch(const T& item) const = 0;
  virtual std::vector<ItemPtr> _sort(std::vector<ItemPtr> items) const = 0;

  // The full record behind the overlay, then handed to the home shell; `screen`, the list,
  // bounds the opening.
  void openItem(ItemPtr item, QWidget* screen);

  explicit ItemListPresenter(std::function<void(Data)> onSelected, QObject* parent = nullptr);
  QString emptyResultText() const override { return emptyResultTextFor(_setup.noneForFilter); }

 protected:
  void load(int generation) override;
  // The list to show, read again from the server when `forceReload`; may throw.
  virtual QCoro::Task<std::vector<ItemPtr>> fetchItems(bool forceReload) = 0;

 private:
  ItemListPresenter(std::function<void(Data)> onSelected, Setup setup, QObject* parent);
  static Setup setup();
  static QCoro::Task<> runLoad(QPointer<ItemListPresenter> self, int generation);

  std::function<void(Data)> _onSelected;
  Setup _setup;
  std::vector<ItemPtr> _items;
};

}  // namespace mervo::trellan
