/*
 * Holds one idea and turns it into the rows, links, chips, photos and task cards of its details
 * page. The builders read `_idea` afresh at each call, so the page has to ask again after a
 * rebuild. The header's image and title are not part of the idea: a coroutine loads the trellans,
 * looks for the idea's one and stores its data together with its id. setData() and replaceIdea()
 * swap the idea, refresh the header and rebuild; a successful load rebuilds once more.
 */
#include "ui/trellan/idea_details_presenter.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/trellan/collapsing_detail_page.h"
#include "ui/trellan/trellan_form_utils.h"

namespace mervo::trellan {

namespace {
// Keeps a missing value apart from zero: no value stays none, 0 becomes "0".
std::optional<QString> ideaWhole(const std::optional<qint64>& value) {
  if (!value) return std::nullopt;
  return QString::number(*value);
}

// An empty title falls back to the prefix and the id: "Barriere #" with id 7 gives "Barriere #7",
// without an id "Barriere #null". The prefix is read as UTF-8 because one of them has an umlaut.
QString titleOrNumbered(const QString& title, const char* prefix, const std::optional<qint64>& id) {
  if (!title.isEmpty()) return title;
  return QString::fromUtf8(prefix) + (id ? QString::number(*id) : QStringLiteral("null"));
}

// Fits any relation with a title, an id and a description, so barriers and supporters share it.
template <typename Relation>
std::vector<ChipItem> relationChips(const std::vector<Relation>& relations, const char* prefix) {
  std::vector<ChipItem> chips;
  for (const Relation& relation : relations) {
    ChipItem chip;
    chip.label = titleOrNumbered(relation.title, prefix, relation.id);
    chip.description = relation.description;
    chips.push_back(chip);
  }
  return chips;
}

// Two drafts without server id are told apart by their local guid.
bool sameShownIdea(const Idea& shown, const Idea& given) {
  if (shown.id && given.id) return *shown.id == *given.id;
  if (!shown.id && !given.id) {
    return !shown.localGuid.isEmpty() && shown.localGuid == given.localGuid;
  }
  return false;
}
}  // namespace

DetailDataRowData detailRow(const QString& label, std::optional<QString> value,
                            const QString& icon) {
  DetailDataRowData data;
  data.label = label;
  data.value = std::move(value);
  data.icon = icon;
  return data;
}

std::optional<QString> momentText(const std::optional<DateTime>& moment) {
  if (!moment) return std::nullopt;
  return formatDate(*moment);
}

// Without a default case the compiler can warn when a new status is not handled. The last value
// breaks out to the final return, so that each path returns a text.
QString ideaStatusText(IdeaStatus status) {
  switch (status) {
    case IdeaStatus::active:
      return QStringLiteral("Aktiv");
    case IdeaStatus::parked:
      return QStringLiteral("Geparkt");
    case IdeaStatus::obsolete:
      break;
  }
  return QStringLiteral("Obsolet");
}

QString ideaStateText(IdeaState state) {
  switch (state) {
    case IdeaState::public_:
      return QStringLiteral("Öffentlich");
    case IdeaState::intern:
      return QStringLiteral("Intern");
    case IdeaState::local_:
      break;
  }
  return QStringLiteral("Lokaler Entwurf");
}

// fromRgba() reads the value as alpha, red, green, blue; the leading FF makes each colour opaque.
StatusLook taskStatusLook(TaskStatus status) {
  switch (status) {
    case TaskStatus::planned:
      return {QStringLiteral("Geplant"), QColor::fromRgba(0xFF2196F3)};
    case TaskStatus::inProgress:
      return {QStringLiteral("In Arbeit"), QColor::fromRgba(0xFFFF9800)};
    case TaskStatus::done:
      return {QStringLiteral("Erledigt"), QColor::fromRgba(0xFF4CAF50)};
    case TaskStatus::cancelled:
      return {QStringLiteral("Abgebrochen"), QColor::fromRgba(0xFFF44336)};
    case TaskStatus::none:
      break;
  }
  return {QStringLiteral("Keine"), QColor::fromRgba(0xFF9E9E9E)};
}

// A missing idea becomes an empty one. As setData() and replaceIdea() turn null away too, `_idea`
// is never null and the other methods read it unchecked.
IdeaDetailsPresenter::IdeaDetailsPresenter(IdeaDetailData data, QObject* parent)
    : DetailPagePresenter(parent), _idea(data.idea ? data.idea : std::make_shared<const Idea>()) {
  _refreshHeaderImage();
}

// Compares identity, not content: a newer copy of the shown idea, with the same server id, is
// refused here and has to come through replaceIdea().
bool IdeaDetailsPresenter::setData(IdeaDetailData data) {
  if (!data.idea || sameShownIdea(*_idea, *data.idea)) return false;
  _idea = data.idea;
  _refreshHeaderImage();
  rebuild();
  return true;
}

// Has no identity check, because an edited idea normally keeps its id and setData() would drop it.
void IdeaDetailsPresenter::replaceIdea(IdeaPtr idea) {
  if (!idea) return;
  _idea = std::move(idea);
  _refreshHeaderImage();
  rebuild();
}

bool IdeaDetailsPresenter::_canEdit() const {
  return _idea->ideaState == IdeaState::local_ || _idea->hasWritePermissions;
}

void IdeaDetailsPresenter::_refreshHeaderImage() {
  const std::optional<qint64> trellanId = _idea->trellan;
  if (trellanId) {
    // Nothing to load if an image for this very trellan is held. One found without an image does
    // not count, so it is looked up again at the next refresh.
    if (_headerTrellanId == trellanId && _headerImageUrl && !_headerImageUrl->isEmpty()) return;
    if (_loadingHeaderImage) return;
    // Set before the call, because the coroutine starts running at once and clears the flag
    // itself. Set afterwards, it could stay true for good after a load that never had to wait.
    _loadingHeaderImage = true;
    runDetached(runHeaderLoad(QPointer<IdeaDetailsPresenter>(this), *trellanId),
                QStringLiteral("IdeaDetailsWidget._refreshHeaderImage"));
    return;
  }
  // The idea has no trellan, so the header of the previous one must go. The page is rebuilt only
  // if there was something to drop.
  if (_headerImageUrl || _headerTrellanId) {
    _headerImageUrl.reset();
    _headerTrellanId.reset();
    _headerTrellanTitle.reset();
    rebuild();
  }
}

// Static and with a QPointer, because the presenter can be destroyed while the load waits. Up to
// the check of `self` the body uses only its parameters and locals, which live in the coroutine's
// own frame.
QCoro::Task<> IdeaDetailsPresenter::runHeaderLoad(QPointer<IdeaDetailsPresenter> self,
                                                  qint64 trellanId) {
  TrellanPtr found;
  QString url;
  try {
    TrellanService service;
    auto load = service.loadTrellans(false);
    const SharedList<Trellan> trellans = co_await std::move(load);
    if (trellans) {
      for (const TrellanPtr& trellan : *trellans) {
        if (trellan && trellan->id == trellanId) {
          found = trellan;
          break;
        }
      }
    }
    if (found) url = service.normalizeImageUrl(found->categoryImageUrl).trimmed();
  } catch (...) {
    // An exception counts as "not found", so both cases take the same way out below.
    found.reset();
  }
  if (!self) co_return;
  // Cleared before the result is looked at: if it stayed set after a failed load, no later refresh
  // could start another.
  self->_loadingHeaderImage = false;
  // Until a load succeeds, the header data held before stays.
  if (!found) co_return;
  self->_headerTrellanId = trellanId;
  // An address that is blank after trimming is stored as none, while the title is still taken, so
  // a trellan without an image keeps its name in the header.
  self->_headerImageUrl = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
  self->_headerTrellanTitle = found->title;
  self->rebuild();
}

// Rows come in pairs; std::nullopt marks a missing second one. A missing budget or scale still
// gets its row, only without a value.
std::vector<TrellanDetailPresenter::RowGroup> IdeaDetailsPresenter::overviewRows() const {
  const Idea& idea = *_idea;
  // The icon for a local draft; the two checks below replace it for the other states.
  QString stateIcon = QStringLiteral("smartphone");
  if (idea.ideaState == IdeaState::public_) stateIcon = QStringLiteral("public");
  if (idea.ideaState == IdeaState::intern) stateIcon = QStringLiteral("lock");
  std::vector<TrellanDetailPresenter::RowGroup> rows;
  rows.push_back(
      {detailRow(QStringLiteral("Status"), ideaStatusText(idea.status), QStringLiteral("flag")),
       detailRow(QStringLiteral("Sichtbarkeit"), ideaStateText(idea.ideaState), stateIcon)});
  rows.push_back({detailRow(QStringLiteral("Handlungsfeld"), idea.scope, QStringLiteral("map")),
                  std::nullopt});
  rows.push_back(
      {detailRow(QStringLiteral("Budget"),
                 idea.budget ? std::optional<QString>(formatBudget(*idea.budget)) : std::nullopt,
                 QStringLiteral("euro")),
       std::nullopt});
  rows.push_back({detailRow(QStringLiteral("Wirksamkeit"), ideaWhole(idea.scaleEffectivity),
                            QStringLiteral("trending_up")),
                  detailRow(QStringLiteral("Machbarkeit"), ideaWhole(idea.scaleDoability),
                            QStringLiteral("check_circle"))});
  appendAuthorshipRows(rows, idea);
  return rows;
}

std::vector<DetailDataRowData> IdeaDetailsPresenter::linkRows(
    std::function<void(qint64)> openTrellan, std::function<void(qint64)> openIdea) const {
  const Idea& idea = *_idea;
  std::vector<DetailDataRowData> rows;
  // The loaded title comes first. Until it is there the number stands in: trellan 12 shows as
  // "Trellan #12" and takes its title with the rebuild after the load.
  std::optional<QString> trellanValue = _headerTrellanTitle;
  if (!trellanValue && idea.trellan) {
    trellanValue = QStringLiteral("Trellan #") + QString::number(*idea.trellan);
  }
  if (trellanValue) {
    DetailDataRowData row =
        detailRow(QStringLiteral("Trellan"), trellanValue, QStringLiteral("route"));
    if (idea.trellan) {
      // Copied for the tap, which can come after this call and after `_idea` was replaced; `idea`
      // is only a reference into it.
      const qint64 id = *idea.trellan;
      row.onTap = [openTrellan, id] { openTrellan(id); };
    }
    rows.push_back(row);
  }
  if (idea.originatingIdea) {
    const qint64 id = *idea.originatingIdea;
    // The title of the originating idea comes with the idea itself, so this row needs no load; an
    // empty one becomes "#" and the id.
    const QString value = idea.originatingIdeaTitle.isEmpty()
                              ? QStringLiteral("#") + QString::number(id)
                              : idea.originatingIdeaTitle;
    DetailDataRowData row =
        detailRow(QStringLiteral("Ursprungsidee"), value, QStringLiteral("call_split"));
    row.onTap = [openIdea, id] { openIdea(id); };
    rows.push_back(row);
  }
  return rows;
}

std::vector<ChipItem> IdeaDetailsPresenter::effectChips() const {
  std::vector<ChipItem> chips;
  for (const PotentialEffect& effect : _idea->potentialEffects) {
    chips.push_back(ChipItem::fromEffect(effect));
  }
  return chips;
}

std::vector<ChipItem> IdeaDetailsPresenter::barrierChips() const {
  return relationChips(_idea->barriers, "Barriere #");
}

std::vector<ChipItem> IdeaDetailsPresenter::supporterChips() const {
  return relationChips(_idea->supporters, "Unterstützer #");
}

std::vector<ChipItem> IdeaDetailsPresenter::methodChips() const {
  std::vector<ChipItem> chips;
  for (const Method& method : _idea->methods) chips.push_back(ChipItem::fromMethod(method));
  return chips;
}

std::vector<PhotoEntry> IdeaDetailsPresenter::photos() const {
  std::vector<PhotoEntry> photos;
  TrellanService service;
  for (const IdeaImage& image : _idea->images) {
    const QString url = service.normalizeImageUrl(image.image);
    // The trimming is only for the test; the address is passed on as normalised.
    if (!url.trimmed().isEmpty()) photos.push_back(PhotoEntry::network(url));
  }
  for (const QString& path : _idea->localPhotoPaths) photos.push_back(PhotoEntry::local(path));
  return photos;
}

std::vector<TrellanStatusCardData> IdeaDetailsPresenter::taskCards(
    std::function<void(qint64)> openTask) const {
  std::vector<TrellanStatusCardData> cards;
  for (const Task& task : _idea->tasks) {
    const StatusLook look = taskStatusLook(task.status);
    TrellanStatusCardData card{
        QStringLiteral("check_circle"), task.title, look.label, look.color, {}};
    if (task.id) {
      // The id is copied because `task` refers into the current idea, which may be gone when the
      // card is tapped.
      const qint64 id = *task.id;
      card.onTap = [openTask, id] { openTask(id); };
    }
    cards.push_back(card);
  }
  return cards;
}

}  // namespace mervo::trellan
