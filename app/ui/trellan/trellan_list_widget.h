// The programme tab: a searchable, pullable list of programme cards with a picture header.
#pragma once

#include "model/trellan/trellan.h"
#include "ui/trellan/trellan_detail_data.h"

#include <QWidget>

#include <QPointer>

#include <functional>
#include <map>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace mervo {
class CustomTextEntryWidget;
}

namespace mervo::trellan {

class RefreshableScrollArea;
class TrellanListPresenter;

class TrellanListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanListWidget(std::function<void(TrellanDetailData)> onTrellanSelected,
                             QWidget* parent = nullptr);

  TrellanListPresenter* presenter() const { return _presenter; }
  CustomTextEntryWidget* searchField() const { return _searchField; }
  RefreshableScrollArea* list() const { return _list; }
  RefreshableScrollArea* emptyView() const { return _empty; }
  QLabel* failureLabel() const { return _failure; }
  // The cards shown now, in order.
  QList<QWidget*> cards() const;

 private:
  void draw();
  QWidget* makeCard(const TrellanPtr& trellan, QWidget* parent);

  TrellanListPresenter* _presenter;
  QStackedLayout* _stack;
  QWidget* _progress;
  QLabel* _failure;
  RefreshableScrollArea* _empty;
  RefreshableScrollArea* _list;
  QWidget* _searchRow;
  CustomTextEntryWidget* _searchField;
  QWidget* _clearButton = nullptr;
  QWidget* _cardsHolder;
  QVBoxLayout* _cardsLayout;
  // Cards are kept while their programme is listed, so a search does not reload the pictures.
  std::map<const Trellan*, QPointer<QWidget>> _cardCache;
  std::vector<TrellanPtr> _cachedFor;
};

// The picture of a programme card (or the eco box), its shade and its capsules, 160 high.
QWidget* _cardHeaderImage(const Trellan& trellan, QWidget* parent);
// A dark capsule with a white icon and text over the picture.
QWidget* capsule(const QString& icon, const QString& text, QWidget* parent = nullptr);

}  // namespace mervo::trellan
