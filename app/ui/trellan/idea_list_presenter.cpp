/*
 * Supplies the ideas tab with its list and the rules for narrowing and ordering it. Loading reads
 * the stored drafts first, then the server's ideas, and puts the drafts in front, filling in
 * missing programme pictures on the way. The base presenter then passes the loaded list through
 * _filter, _matchesSearch and _sort. Ownership is decided by _isOwnIdea and _isAssignedToIdea,
 * which both the filter and the sort order use. The filter entries are compared as text, so the
 * menu and _filter have to use the same words.
 */
#include "ui/trellan/idea_list_presenter.h"

#include "api/trellan/trellan_auth_state.h"
#include "api/trellan/trellan_service.h"
#include "database/providers/trellan_db_provider.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "ui/trellan/modal_loading_overlay.h"

#include <QWidget>

#include <algorithm>
#include <map>
#include <set>

namespace mervo::trellan {

namespace {

// Ownership is tested first, so an idea that is both the user's own and assigned to them ranks 0,
// not 1.
int ideaOwnershipRank(const Idea& idea) {
  if (IdeaListPresenter::_isOwnIdea(idea)) return 0;
  if (IdeaListPresenter::_isAssignedToIdea(idea)) return 1;
  return 2;
}

// A missing moment counts as the start of 1970 UTC.
qint64 ideaMoment(const std::optional<DateTime>& moment) {
  // In a newest-first order, an idea without the moment therefore falls behind those dated after
  // 1970.
  return moment ? moment->microsecondsSinceEpoch() : 0;
}

int ideaStatusRank(IdeaStatus status) {
  switch (status) {
    case IdeaStatus::active:
      return 0;
    case IdeaStatus::parked:
      return 1;
    case IdeaStatus::obsolete:
      return 2;
  }
  // Reached for a value outside the enumerators, which then ranks like an obsolete idea.
  return 2;
}

// Programme id to its normalised category picture; what was read before a failure stays.
QCoro::Task<std::map<qint64, QString>> programmeImages() {
  std::map<qint64, QString> images;
  // Pictures are an extra: a failure here must not cost the user the list, so it ends in a shorter
  // map instead of an exception.
  try {
    TrellanService service;
    // The programmes are asked for without a forced reload, even when the ideas themselves are
    // being read afresh.
    auto load = service.loadTrellans(false);
    const SharedList<Trellan> trellans = co_await std::move(load);
    if (trellans) {
      for (const TrellanPtr& trellan : *trellans) {
        if (!trellan || !trellan->id || trellan->categoryImageUrl.isEmpty()) continue;
        images[*trellan->id] = service.normalizeImageUrl(trellan->categoryImageUrl);
      }
    }
  } catch (...) {
  }
  co_return images;
}

}  // namespace

// The work is done in a static coroutine that gets a guarded pointer, so it does not depend on
// this object living until the end.
QCoro::Task<std::vector<IdeaPtr>> IdeaListPresenter::fetchItems(bool forceReload) {
  return _loadIdeas(QPointer<IdeaListPresenter>(this), forceReload);
}

QCoro::Task<std::vector<IdeaPtr>> IdeaListPresenter::_loadIdeas(QPointer<IdeaListPresenter> self,
                                                                bool forceReload) {
  auto drafts = TrellanDbProvider::instance().loadIdeas();
  const std::optional<std::vector<IdeaPtr>> stored = co_await std::move(drafts);
  // The presenter may have been destroyed during the wait; no server request is started then.
  if (!self) co_return std::vector<IdeaPtr>();
  auto serverLoad = fetchList(&TrellanService::loadIdeas, forceReload);
  const std::vector<IdeaPtr> serverIdeas = co_await std::move(serverLoad);
  // Without drafts there is nothing to merge, and the programme pictures are not loaded at all.
  if (!stored || stored->empty()) co_return serverIdeas;

  auto imagesLoad = programmeImages();
  const std::map<qint64, QString> images = co_await std::move(imagesLoad);
  std::vector<IdeaPtr> result;
  std::set<qint64> draftIds;
  for (const IdeaPtr& draft : *stored) {
    IdeaPtr shown = draft;
    if (draft->trellanCategoryImageUrl.isEmpty() && draft->trellan) {
      auto found = images.find(*draft->trellan);
      if (found != images.end()) {
        // Ideas are shared as const, so the picture goes into a copy and the stored draft stays as
        // it was.
        IdeaChanges changes;
        changes.trellanCategoryImageUrl = found->second;
        shown = std::make_shared<const Idea>(draft->copyWith(changes));
      }
    }
    if (draft->id) draftIds.insert(*draft->id);
    result.push_back(shown);
  }
  // A draft that carries a server id hides the server's version of the same idea.
  for (const IdeaPtr& idea : serverIdeas) {
    // With a draft of id 7 and server ideas 7 and 9, the result is draft 7 followed by server idea
    // 9. An idea without an id cannot be matched and is kept.
    if (idea->id && draftIds.count(*idea->id)) continue;
    result.push_back(idea);
  }
  co_return result;
}

bool IdeaListPresenter::_isOwnIdea(const Idea& idea) {
  // An unpublished idea counts as own even when no user is signed in; a published one needs a
  // signed-in user who is its creator.
  if (!idea.isPublished()) return true;
  const auto& user = TrellanAuthState::instance().user();
  return user && idea.createdBy && idea.createdBy->id == user->id;
}

bool IdeaListPresenter::_isAssignedToIdea(const Idea& idea) {
  const auto& user = TrellanAuthState::instance().user();
  if (!user) return false;
  const std::vector<qint64> ids = idea.userProfileIds();
  return std::find(ids.begin(), ids.end(), user->id) != ids.end();
}

// Entries of one group widen the choice, and the groups narrow each other; a group without an
// active entry does not restrict anything. For example, "Nur meine" with "Intern" and "Öffentlich"
// keeps the user's own ideas that are either internal or public.
std::vector<IdeaPtr> IdeaListPresenter::_filter(const std::vector<IdeaPtr>& ideas) const {
  if (_activeFilters.isEmpty()) return ideas;
  const auto active = [this](const char* entry) {
    // The entries are decoded as UTF-8 because "Öffentlich" is not plain ASCII.
    return _activeFilters.contains(QString::fromUtf8(entry));
  };
  const bool mine = active("Nur meine");
  const bool assigned = active("Mir zugewiesene");
  const bool local = active("Lokale");
  const bool intern = active("Intern");
  const bool open = active("Öffentlich");
  const bool activeStatus = active("Aktiv");
  const bool parked = active("Geparkt");
  std::vector<IdeaPtr> kept;
  for (const IdeaPtr& idea : ideas) {
    if ((mine || assigned) &&
        !((mine && _isOwnIdea(*idea)) || (assigned && _isAssignedToIdea(*idea)))) {
      continue;
    }
    if ((local || intern || open) && !((local && idea->ideaState == IdeaState::local_) ||
                                       (intern && idea->ideaState == IdeaState::intern) ||
                                       (open && idea->ideaState == IdeaState::public_))) {
      continue;
    }
    // No entry for obsolete ideas: any status entry hides them.
    if ((activeStatus || parked) && !((activeStatus && idea->status == IdeaStatus::active) ||
                                      (parked && idea->status == IdeaStatus::parked))) {
      continue;
    }
    kept.push_back(idea);
  }
  return kept;
}

bool IdeaListPresenter::_matchesSearch(const Idea& idea) const {
  if (_searchQuery.isEmpty()) return true;
  // Both sides are lowered, so case does not matter, and a hit in either title or description is
  // enough.
  const QString query = _searchQuery.toLower();
  return idea.title.toLower().contains(query) || idea.description.toLower().contains(query);
}

std::vector<IdeaPtr> IdeaListPresenter::_sort(std::vector<IdeaPtr> ideas) const {
  const QString sortBy = _sortBy;
  // The chosen order works only inside an ownership rank: an own parked idea stands before a
  // foreign active one even under "Status". The sort is stable, so equal ideas keep their loaded
  // order, drafts ahead of server ideas.
  std::stable_sort(ideas.begin(), ideas.end(), [&sortBy](const IdeaPtr& a, const IdeaPtr& b) {
    const int rankA = ideaOwnershipRank(*a);
    const int rankB = ideaOwnershipRank(*b);
    if (rankA != rankB) return rankA < rankB;
    if (sortBy == QLatin1String("Status")) {
      return ideaStatusRank(a->status) < ideaStatusRank(b->status);
    }
    return comesFirst(sortBy, *a, *b, ideaMoment);
  });
  return ideas;
}

std::vector<FilterMenuEntry> IdeaListPresenter::_buildFilterMenuItems() {
  std::vector<FilterMenuEntry> menu{resetEntry()};
  FilterMenuEntry divider;
  divider.kind = FilterMenuEntry::Kind::divider;
  menu.push_back(divider);
  // These texts are the ones _filter looks up; changing a word in one place alone makes its entry
  // ineffective.
  addGroup(menu, QStringLiteral("Zugehörigkeit"),
           {QStringLiteral("Nur meine"), QStringLiteral("Mir zugewiesene")});
  menu.push_back(divider);
  addGroup(menu, QStringLiteral("Sichtbarkeit"),
           {QStringLiteral("Lokale"), QStringLiteral("Intern"), QStringLiteral("Öffentlich")});
  menu.push_back(divider);
  addGroup(menu, QStringLiteral("Status"), {QStringLiteral("Aktiv"), QStringLiteral("Geparkt")});
  return menu;
}

}  // namespace mervo::trellan
