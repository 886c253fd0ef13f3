// The programme details' rules: what the sheet lists, the cards' statuses, the header's
// expansion ratio and the title cross-fade as the page title slides under the collapsed header.
#pragma once

#include "model/trellan/trellan.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/trellan_detail_data.h"

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

namespace mervo::trellan {

struct StatusLook {
  QString label;
  QColor color;
};
StatusLook ideaSummaryStatus(qint64 status);
StatusLook taskSummaryStatus(qint64 status);

// The ease-out curve: a cubic Bézier with control points (0, 0) and (0.58, 1).
double easeOut(double t);

// What the three details pages' presenters share: the small title's opacity as the page title
// slides under the bar.
class DetailPagePresenter : public Presenter {
  Q_OBJECT

 public:
  using Presenter::Presenter;

  double titleOpacity() const { return _titleOpacity; }
  // The page title's top (in the page's coordinates) and height: the new title opacity, stored
  // when it moves by more than 0.01 (then a rebuild). True when it was stored.
  bool updateTitleOpacity(double top, double height);

 private:
  double _titleOpacity = 0;
};

class TrellanDetailPresenter : public DetailPagePresenter {
  Q_OBJECT

 public:
  static constexpr double kExpandedHeight = 240;
  static constexpr double kCollapsedHeight = 56;
  static constexpr double kTopInset = 0;  // no status bar on the desktop

  explicit TrellanDetailPresenter(TrellanDetailData data, QObject* parent = nullptr);

  const TrellanDetailData& data() const { return _data; }
  void setData(TrellanDetailData data);

  // The rows of the sheet's data part, in order (pairs as two entries of one group).
  struct RowGroup {
    DetailDataRowData first;
    std::optional<DetailDataRowData> second;  // a pair when present
  };
  std::vector<RowGroup> detailsRows() const;
  std::vector<RowGroup> assignmentRows() const;

  // r for a header `height` high.
  static double expansionRatio(double height);

 private:
  TrellanDetailData _data;
};

}  // namespace mervo::trellan
