// The module's first tab: the company and the counts on a summary card, the activity feed below.
#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QVBoxLayout;

namespace mervo::trellan {

class RefreshableScrollArea;
class TrellanHomePresenter;

class TrellanHomeWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanHomeWidget(QWidget* parent = nullptr);

  TrellanHomePresenter* presenter() const { return _presenter; }
  RefreshableScrollArea* feed() const { return _feed; }
  QLabel* companyLabel() const { return _company; }
  // The three chips: "Trellans", "Aufgaben", "Ideen".
  QWidget* chip(int index) const { return _chips.at(static_cast<std::size_t>(index)); }

 private:
  void draw();

  TrellanHomePresenter* _presenter;
  QLabel* _company;
  std::array<QWidget*, 3> _chips{};
  RefreshableScrollArea* _feed;
};

}  // namespace mervo::trellan
