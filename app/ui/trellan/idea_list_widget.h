// The ideas tab: the bar, the idea cards (drafts first), pull-to-refresh and the "+" button.
#pragma once

#include "model/trellan/idea.h"
#include "ui/trellan/idea_list_presenter.h"
#include "ui/trellan/item_list_screen.h"

#include <functional>

namespace mervo::trellan {

class IdeaListWidget : public ItemListScreen<IdeaListPresenter> {
  Q_OBJECT

 public:
  explicit IdeaListWidget(std::function<void(IdeaDetailData)> onIdeaSelected,
                          QWidget* parent = nullptr);

  static QColor statusColor(IdeaStatus status);

 protected:
  QWidget* makeCard(const IdeaPtr& idea, QWidget* parent) override;
};

}  // namespace mervo::trellan
