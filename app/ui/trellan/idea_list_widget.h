// The ideas tab: the bar, the idea cards (drafts first), pull-to-refresh and the "+" button.
#pragma once

#include "model/trellan/idea.h"
#include "ui/trellan/filtered_list_screen.h"
#include "ui/trellan/idea_detail_data.h"

#include <functional>

namespace mervo::trellan {

class IdeaListPresenter;

class IdeaListWidget : public FilteredListScreen {
  Q_OBJECT

 public:
  explicit IdeaListWidget(std::function<void(IdeaDetailData)> onIdeaSelected,
                          QWidget* parent = nullptr);

  IdeaListPresenter* presenter() const;
  static QColor statusColor(IdeaStatus status);

 protected:
  std::vector<QWidget*> makeCards(QWidget* holder) override;

 private:
  QWidget* makeCard(const IdeaPtr& idea, QWidget* parent);
};

}  // namespace mervo::trellan
