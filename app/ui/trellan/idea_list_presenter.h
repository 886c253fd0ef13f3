// The ideas tab: the drafts of this device merged with the server's ideas, filtered, searched
// and sorted by ownership first; a tap loads the full idea before handing it to the home shell.
#pragma once

#include "functions/change_notifier.h"
#include "model/trellan/idea.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/trellan_filtered_list.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QWidget;

namespace mervo::trellan {

class IdeaListPresenter : public FilteredListPresenter {
  Q_OBJECT

 public:
  explicit IdeaListPresenter(std::function<void(IdeaDetailData)> onIdeaSelected,
                             QObject* parent = nullptr);

  std::size_t loadedCount() const override { return _ideas.size(); }
  const std::vector<IdeaPtr>& ideas() const { return _ideas; }
  // The loaded list filtered, searched and sorted.
  std::vector<IdeaPtr> shownIdeas() const;
  std::vector<IdeaPtr> _filter(const std::vector<IdeaPtr>& ideas) const;
  bool _matchesSearch(const Idea& idea) const;
  std::vector<IdeaPtr> _sort(std::vector<IdeaPtr> ideas) const;
  static bool _isOwnIdea(const Idea& idea);
  static bool _isAssignedToIdea(const Idea& idea);
  std::vector<FilterMenuEntry> _buildFilterMenuItems() override;
  QString emptyResultText() const override;

  // `screen`: the list, whose life bounds the opening.
  void _openIdeaDetailsWithOverlay(IdeaPtr idea, QWidget* screen);

 protected:
  void load(int generation) override;

 private:
  static QCoro::Task<> runLoad(QPointer<IdeaListPresenter> self, int generation);
  static QCoro::Task<std::vector<IdeaPtr>> _loadIdeas(QPointer<IdeaListPresenter> self);

  std::function<void(IdeaDetailData)> _onIdeaSelected;
  std::vector<IdeaPtr> _ideas;
};

}  // namespace mervo::trellan
