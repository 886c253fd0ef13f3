// The idea and task tabs' common widget: the frame of FilteredListScreen over an
// ItemListPresenter, with one card per shown record that opens the record when tapped.
#pragma once

#include "ui/trellan/filtered_list_screen.h"
#include "ui/trellan/trellan_list_parts.h"

#include <QPointer>

#include <functional>
#include <utility>

namespace mervo::trellan {

template <class ListPresenter>
class ItemListScreen : public FilteredListScreen {
 public:
  using ItemPtr = typename ListPresenter::ItemPtr;
  using Selection = typename ListPresenter::Selection;

  ListPresenter* presenter() const { return static_cast<ListPresenter*>(base()); }

 protected:
  // The tab's constructor ends with begin(), once its cards can be made.
  ItemListScreen(std::function<void(Selection)> onSelected, const FilteredListLook& look,
                 QWidget* parent)
      : FilteredListScreen(new ListPresenter(std::move(onSelected)), look, parent) {
    setObjectName(QString::fromLatin1(look.objectName));
  }

  std::vector<QWidget*> makeCards(QWidget* holder) override {
    std::vector<QWidget*> cards;
    for (const ItemPtr& item : presenter()->shownItems()) cards.push_back(makeCard(item, holder));
    return cards;
  }
  virtual QWidget* makeCard(const ItemPtr& item, QWidget* parent) = 0;

  // The empty card named `name` that opens `item` on a tap.
  RoundedTile* openingCard(const char* name, const ItemPtr& item, QWidget* parent) {
    QPointer<ItemListScreen> self(this);
    return listCard(
        QString::fromLatin1(name), item->title,
        [self, item] {
          if (self) self->presenter()->openItem(item, self);
        },
        parent);
  }
};

}  // namespace mervo::trellan
