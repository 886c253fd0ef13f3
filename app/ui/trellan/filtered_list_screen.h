// The frame of the idea and task tabs: a progress circle, the failure text, the empty view with
// its "+", and the listing (the bar, the pullable cards under the top fade, the text of an
// empty result, the "+"). The tab supplies its cards and texts.
#pragma once

#include "ui/trellan/filter_search_sort_bar.h"

#include <QWidget>

#include <vector>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace mervo::trellan {

class FilteredListPresenter;
class FloatingAddButton;
class RefreshableScrollArea;

struct FilteredListLook {
  const char* objectName;
  QString emptyIcon;
  QString emptyText;
  int bottomSpace = 80;  // room under the last card for the "+"
  bool pullableFailure = false;
};

class FilteredListScreen : public QWidget {
  Q_OBJECT

 public:
  FilterSearchSortBar* bar() const { return _bar; }
  RefreshableScrollArea* list() const { return _list; }
  RefreshableScrollArea* emptyView() const { return _empty; }
  QLabel* failureLabel() const { return _failure; }
  QLabel* emptyResultLabel() const { return _emptyResult; }
  // The cards shown now, in order.
  QList<QWidget*> cards() const;
  // The "+" of the state shown now; null while loading or failed.
  QWidget* addButton() const;

 protected:
  // Takes `presenter` as its child.
  FilteredListScreen(FilteredListPresenter* presenter, FilteredListLook look, QWidget* parent);

  // Starts the presenter and draws its first state; the end of a tab's constructor.
  void begin();
  FilteredListPresenter* base() const { return _base; }
  virtual std::vector<QWidget*> makeCards(QWidget* holder) = 0;
  void draw();

 private:
  FilteredListPresenter* _base;
  QStackedLayout* _stack;
  QWidget* _progress;
  QLabel* _failure;
  QWidget* _failurePage;
  RefreshableScrollArea* _empty;
  QWidget* _emptyPage;
  QWidget* _listing;
  FilterSearchSortBar* _bar;
  RefreshableScrollArea* _list;
  QWidget* _cardsHolder;
  QVBoxLayout* _cardsLayout;
  QLabel* _emptyResult;
  FloatingAddButton* _emptyAdd;
  FloatingAddButton* _listAdd;
};

}  // namespace mervo::trellan
