// One programme: a collapsing picture header over a sheet with its data, chips, idea and task
// cards and assigned users. It only reads.
#pragma once

#include "ui/trellan/collapsing_detail_page.h"
#include "ui/trellan/trellan_detail_data.h"

namespace mervo::trellan {

class TrellanDetailPresenter;

class TrellanDetailWidget : public CollapsingDetailPage {
  Q_OBJECT

 public:
  explicit TrellanDetailWidget(TrellanDetailData data, QWidget* parent = nullptr);

  TrellanDetailPresenter* presenter() const { return _presenter; }
  // Hands the screen another programme; scroll position and title opacity stay.
  void setData(TrellanDetailData data);

 private:
  void buildSheet();
  void _openIdea(qint64 id);
  void _openTask(qint64 id);

  TrellanDetailPresenter* _presenter;
};

}  // namespace mervo::trellan
