// One idea in full under the collapsing header of its programme's picture; the edit button when
// it may be edited, and the linked programme, idea and tasks opened behind the loading overlay.
#pragma once

#include "ui/trellan/collapsing_detail_page.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/idea_details_presenter.h"

namespace mervo::trellan {

class IdeaDetailsWidget : public DetailPageOf<IdeaDetailsPresenter, IdeaDetailData> {
  Q_OBJECT

 public:
  explicit IdeaDetailsWidget(IdeaDetailData data, QWidget* parent = nullptr);

  QWidget* editButton() const { return editAction(); }

  void _editIdea();
  void _openTask(qint64 id);
  void _openIdea(qint64 id);
  void _openTrellan(qint64 id);

 protected:
  // Rebuilds the page for new data; a title fade only repaints the titles.
  void presenterRebuilt() override;
};

}  // namespace mervo::trellan
