// One idea in full: the header data of its programme, the rows, links and chips the page shows,
// whether it may be edited, and which newly given idea replaces the shown one.
#pragma once

#include "model/trellan/idea.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/trellan_detail_chips.h"
#include "ui/trellan/trellan_detail_presenter.h"
#include "ui/trellan/trellan_photo_grid.h"
#include "ui/trellan/trellan_status_card.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace mervo::trellan {

class IdeaDetailsPresenter : public DetailPagePresenter {
  Q_OBJECT

 public:
  static constexpr double kExpandedHeight = 220;

  explicit IdeaDetailsPresenter(IdeaDetailData data, QObject* parent = nullptr);

  const IdeaPtr& idea() const { return _idea; }
  // Another idea for the same screen: taken only when it is not the one shown (same server id,
  // or both without id and of the same draft). True when it was taken.
  bool setData(IdeaDetailData data);
  // The form's answer after an edit.
  void replaceIdea(IdeaPtr idea);
  bool _canEdit() const;

  void _refreshHeaderImage();
  const std::optional<QString>& headerImageUrl() const { return _headerImageUrl; }
  const std::optional<QString>& headerTrellanTitle() const { return _headerTrellanTitle; }
  bool loadingHeaderImage() const { return _loadingHeaderImage; }

  std::vector<TrellanDetailPresenter::RowGroup> overviewRows() const;
  // "Trellan" and "Ursprungsidee", each only when the idea has the link; taps call the hooks.
  std::vector<DetailDataRowData> linkRows(std::function<void(qint64)> openTrellan,
                                          std::function<void(qint64)> openIdea) const;
  std::vector<ChipItem> effectChips() const;
  std::vector<ChipItem> barrierChips() const;
  std::vector<ChipItem> supporterChips() const;
  std::vector<ChipItem> methodChips() const;
  // Network photos first (blank addresses dropped), then the local ones.
  std::vector<PhotoEntry> photos() const;
  // One card per task; a task without id has no tap.
  std::vector<TrellanStatusCardData> taskCards(std::function<void(qint64)> openTask) const;

 private:
  static QCoro::Task<> runHeaderLoad(QPointer<IdeaDetailsPresenter> self, qint64 trellanId);

  IdeaPtr _idea;
  std::optional<QString> _headerImageUrl;
  std::optional<QString> _headerTrellanTitle;
  std::optional<qint64> _headerTrellanId;
  bool _loadingHeaderImage = false;
};

// A row of the details pages, and a moment as its value (none without one).
DetailDataRowData detailRow(const QString& label, std::optional<QString> value,
                            const QString& icon);
std::optional<QString> momentText(const std::optional<DateTime>& moment);
// The last rows of an idea's or a task's overview: who made it, when, and its last change.
template <class Record>
void appendAuthorshipRows(std::vector<TrellanDetailPresenter::RowGroup>& rows,
                          const Record& record) {
  rows.push_back({detailRow(QStringLiteral("Erstellt von"),
                            record.createdBy ? std::optional<QString>(record.createdBy->displayName)
                                             : std::nullopt,
                            QStringLiteral("person_add")),
                  std::nullopt});
  rows.push_back({detailRow(QStringLiteral("Erstellt am"), momentText(record.createdAt),
                            QStringLiteral("calendar_today")),
                  detailRow(QStringLiteral("Geändert am"), momentText(record.updatedAt),
                            QStringLiteral("edit_calendar"))});
}

// The rows' and cards' texts.
QString ideaStatusText(IdeaStatus status);
QString ideaStateText(IdeaState state);
StatusLook taskStatusLook(TaskStatus status);

}  // namespace mervo::trellan
