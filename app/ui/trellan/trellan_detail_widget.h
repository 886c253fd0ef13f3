// One programme: a collapsing picture header over a sheet with its data, chips, idea and task
// cards and assigned users. It only reads.
#pragma once

#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/trellan_detail_data.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mervo::trellan {

class TrellanDetailPresenter;

class TrellanDetailWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanDetailWidget(TrellanDetailData data, QWidget* parent = nullptr);

  TrellanDetailPresenter* presenter() const { return _presenter; }
  QScrollArea* scrollArea() const { return _scroll; }
  QWidget* header() const { return _header; }
  QWidget* pageTitle() const { return _titleBox; }
  QLabel* headerTitle() const { return _headerTitle; }
  OvBlurIconButton* backPill() const { return _pill; }
  QWidget* sheet() const { return _sheet; }
  // Hands the screen another programme; scroll position and title opacity stay.
  void setData(TrellanDetailData data);

  void _scheduleTitleMeasure();
  void _updateTitleOpacityFromHeroTitle();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildSheet();
  void layoutHeader();
  void fitContentHeight();
  void drawTitles();
  void _openIdea(qint64 id);
  void _openTask(qint64 id);

  TrellanDetailPresenter* _presenter;
  QScrollArea* _scroll;
  QWidget* _content;
  QWidget* _sheet = nullptr;
  QVBoxLayout* _contentLayout;
  QWidget* _header;
  QWidget* _headerBackground = nullptr;
  QWidget* _headerFront;
  QLabel* _headerTitle;
  QPointer<OvBlurIconButton> _pill;
  QPointer<QWidget> _titleBox;
  QLabel* _pageTitle = nullptr;
  bool _measurePending = false;
};

}  // namespace mervo::trellan
