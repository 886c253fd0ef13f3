// The ideas tab: the drafts of this device merged with the server's ideas, filtered, searched
// and sorted by ownership first; a tap loads the full idea before handing it to the home shell.
#pragma once

#include "model/trellan/idea.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/item_list_presenter.h"

namespace mervo::trellan {

class IdeaListPresenter : public ItemListPresenter<Idea, IdeaDetailData> {
  Q_OBJECT

 public:
  using ItemListPresenter::ItemListPresenter;

  std::vector<IdeaPtr> _filter(const std::vector<IdeaPtr>& ideas) const override;
  bool _matchesSearch(const Idea& idea) const override;
  std::vector<IdeaPtr> _sort(std::vector<IdeaPtr> ideas) const override;
  static bool _isOwnIdea(const Idea& idea);
  static bool _isAssignedToIdea(const Idea& idea);
  std::vector<FilterMenuEntry> _buildFilterMenuItems() override;

  void _openIdeaDetailsWithOverlay(IdeaPtr idea, QWidget* screen) { openItem(idea, screen); }

 protected:
  QCoro::Task<std::vector<IdeaPtr>> fetchItems(bool forceReload) override;

 private:
  static QCoro::Task<std::vector<IdeaPtr>> _loadIdeas(QPointer<IdeaListPresenter> self,
                                                      bool forceReload);
};

}  // namespace mervo::trellan
