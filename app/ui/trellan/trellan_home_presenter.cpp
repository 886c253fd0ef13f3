/*
 * Loads the three counts of the home tab and supplies its fixed feed entries. The first load and
 * each pull go through startLoad, which numbers the load and runs it as a detached coroutine. Only
 * the load with the latest number may publish its counts and end the loading state; older ones
 * finish unseen. A failure in any step publishes an empty result instead of counts.
 */
#include "ui/trellan/trellan_home_presenter.h"

#include "api/trellan/trellan_auth_state.h"
#include "api/trellan/trellan_service.h"
#include "functions/async.h"

namespace mervo::trellan {

const std::array<_ActivityItem, 9>& _activities() {
  static const std::array<_ActivityItem, 9> items = {{
      {QStringLiteral("lightbulb"), QColor::fromRgba(0xFFFFC107),
       QStringLiteral("Jorin hat eine neue Idee veröffentlicht"), QStringLiteral("vor 2 Std.")},
      {QStringLiteral("check_circle"), QColor::fromRgba(0xFF4CAF50),
       QStringLiteral("Fenja hat 3 Aufgaben abgeschlossen"), QStringLiteral("vor 4 Std.")},
      {QStringLiteral("eco"), QColor::fromRgba(0xFF17B796),
       QStringLiteral("Büro-Trellan 1 ist jetzt in Phase Workshop"), QStringLiteral("gestern")},
      {QStringLiteral("person_add"), QColor::fromRgba(0xFF2196F3),
       QStringLiteral("Wiebke wurde dem Trellan zugewiesen"), QStringLiteral("gestern")},
      {QStringLiteral("emoji_events"), QColor::fromRgba(0xFFFFA000),
       QStringLiteral("Trellan 1 hat das Ziel erreicht"), QStringLiteral("vor 3 Tagen")},
      {QStringLiteral("lightbulb"), QColor::fromRgba(0xFFFFC107),
       QStringLiteral("Greta hat eine Idee als erledigt markiert"), QStringLiteral("vor 3 Tagen")},
      {QStringLiteral("eco"), QColor::fromRgba(0xFF17B796),
       QStringLiteral("Neuer Trellan \"Produktion\" wurde erstellt"),
       QStringLiteral("vor 5 Tagen")},
      {QStringLiteral("check_circle"), QColor::fromRgba(0xFF4CAF50),
       QStringLiteral("Jorin hat eine Aufgabe abgeschlossen"), QStringLiteral("vor 1 Woche")},
      {QStringLiteral("person_add"), QColor::fromRgba(0xFF2196F3),
       QStringLiteral("Hauke wurde als Teammitglied hinzugefügt"), QStringLiteral("vor 1 Woche")},
  }};
  return items;
}

TrellanHomePresenter::TrellanHomePresenter(QObject* parent) : Presenter(parent) {}

void TrellanHomePresenter::start() {
  startLoad();
}

void TrellanHomePresenter::_refresh() {
  // startLoad hands this flag to the coroutine by value, so a later change doesn't affect a load
  // already running. A load that fails leaves it set.
  _forceReload = true;
  startLoad();
}

void TrellanHomePresenter::startLoad() {
  _loading = true;
  // If a pull starts while the first load runs, the first holds 1 and the pull 2; when the first
  // ends, 1 no longer matches and its counts are dropped.
  const quint64 generation = ++_generation;
  runDetached(_loadData(QPointer<TrellanHomePresenter>(this), generation, _forceReload),
              QStringLiteral("TrellanHomeWidget._loadData"));
  rebuild();
}

std::optional<QString> TrellanHomePresenter::companyName() {
  // The order of the tests matters: each one makes the next access valid.
  const auto& user = TrellanAuthState::instance().user();
  if (!user || !user->company || user->company->companyName.isEmpty()) return std::nullopt;
  return user->company->companyName;
}

QCoro::Task<> TrellanHomePresenter::_loadData(QPointer<TrellanHomePresenter> self,
                                              quint64 generation, bool force) {
  // Stays empty unless every awaited step succeeds, so a failed reload also takes away counts
  // shown before.
  std::optional<_HomeData> data;
  try {
    TrellanService service;
    // Awaited before the lists are requested; if the refresh throws, none of them is loaded.
    if (force) {
      auto refresh = service.refreshUserProfile();
      co_await std::move(refresh);
    }
    // The three loads run side by side.
    auto trellans = service.loadTrellans(force);
    auto tasks = service.loadTasks(force);
    auto ideas = service.loadIdeas(force);
    const SharedList<Trellan> trellanList = co_await std::move(trellans);
    const SharedList<Task> taskList = co_await std::move(tasks);
    const SharedList<Idea> ideaList = co_await std::move(ideas);
    if (self) self->_forceReload = false;
    // A null list counts as 0 and shows as a number, unlike a failure, which leaves no counts. The
    // struct is filled only after all three answers are in, so partial counts are not published.
    _HomeData counts;
    counts.trellanCount = trellanList ? static_cast<int>(trellanList->size()) : 0;
    counts.taskCount = taskList ? static_cast<int>(taskList->size()) : 0;
    counts.ideaCount = ideaList ? static_cast<int>(ideaList->size()) : 0;
    data = counts;
  } catch (...) {
    // The chips show their progress circles until a load succeeds.
  }
  // The presenter may have been destroyed during the awaits, so the pointer is tested before its
  // generation is read.
  if (!self || generation != self->_generation) co_return;
  self->_loading = false;
  self->_shown = data;
  self->rebuild();
}

}  // namespace mervo::trellan
