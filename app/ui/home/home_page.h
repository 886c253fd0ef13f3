// The home page, route "/": the start-up view until an account is open, then the working view
// with the app bar, the list column, the details column and the bottom bar. Its rules live in
// HomePresenter; this widget only places what the presenter decided.
#pragma once

#include "ui/home/home_presenter.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QStackedLayout;

namespace mervo {

class DynamicAppBar;
class DynamicBottomBar;

// The placeholder of an empty details column.
class EmptyScaffold : public QWidget {
  Q_OBJECT

 public:
  EmptyScaffold(std::optional<QString> title, std::optional<QString> message, bool showAppBar,
                QWidget* parent = nullptr);
  QString message() const { return _message; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _message;
};

class HomePage : public QWidget {
  Q_OBJECT

 public:
  // Starts initApp unless `startSteps` is false (a page shown only to be looked at).
  explicit HomePage(QWidget* parent = nullptr, bool startSteps = true);
  ~HomePage() override;

  HomePresenter* presenter() const { return _presenter; }
  DynamicAppBar* appBar() const { return _appBar; }
  DynamicBottomBar* bottomBar() const { return _bottomBar; }
  // Null when not shown.
  QWidget* listColumn() const { return _listWidget; }
  QWidget* detailsColumn() const { return _detailsWidget; }
  QWidget* listCell() const { return _listCell; }
  QWidget* detailsCell() const { return _detailsCell; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();
  void drawWorking();
  QWidget* makeListWidget(BottomBarItem item);

  HomePresenter* _presenter;
  QStackedLayout* _views;
  QWidget* _nothing;
  QWidget* _startUp;
  QWidget* _working;
  DynamicAppBar* _appBar = nullptr;
  DynamicBottomBar* _bottomBar = nullptr;
  QBoxLayout* _workingColumn;
  QHBoxLayout* _columns;
  QWidget* _listCell;
  QWidget* _detailsCell;
  QPointer<QWidget> _listWidget;
  quint64 _listKey = 0;
  QPointer<QWidget> _detailsWidget;
  QString _detailsSignature;
};

}  // namespace mervo
