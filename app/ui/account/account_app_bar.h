// The bar at the top of the account pages: a leading element, the title and the actions.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace mervo {

class AccountAppBar : public QWidget {
  Q_OBJECT

 public:
  AccountAppBar(QWidget* leading, const QString& title, const QList<QWidget*>& actions,
                QWidget* parent = nullptr);
  QLabel* titleLabel() const { return _title; }

 private:
  QLabel* _title;
};

// Pops the route that shows `page` when it is the top one (the page's sheet).
void closeRouteOf(QWidget* page);

}  // namespace mervo
