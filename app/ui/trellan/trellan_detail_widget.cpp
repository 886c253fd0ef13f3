/*
 * Builds the page of one programme from the data its presenter holds. The constructor and setData
 * both end up in buildSheet, which reads the presenter, opens a sheet with beginSheet, appends the
 * parts from top to bottom and closes it with endSheet, so the presenter must hold the data first.
 * Optional parts without content leave out their heading as well. A tap on an idea or task card
 * comes back through a guarded pointer and hands the record's id to openLinkedItem.
 */
#include "ui/trellan/trellan_detail_widget.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/flow_layout.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_chips.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_detail_presenter.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/trellan/trellan_status_card.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// The theme is looked up from `parent`, so pass the widget the header will stand in. The gaps of
// 14 above and 10 below are the label's own margins and go with it.
QWidget* sectionHeader(const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* label =
      textLabel(text, theme.text.titleMedium(), QFont::Bold, theme.schemeOnSurface, parent);
  label->setObjectName(QStringLiteral("sectionHeader"));
  label->setContentsMargins(0, 14, 0, 10);
  return label;
}
}  // namespace

// The presenter is a child of the page and is destroyed with it. It exists before the body runs
// because buildSheet reads its data at once.
TrellanDetailWidget::TrellanDetailWidget(TrellanDetailData data, QWidget* parent)
    : CollapsingDetailPage(TrellanDetailPresenter::kExpandedHeight, parent),
      _presenter(new TrellanDetailPresenter(std::move(data), this)) {
  setStretches(true);
  setObjectName(QStringLiteral("trellanDetailWidget"));
  watchPresenter(_presenter);
  buildSheet();
  drawTitles();
}

// The presenter takes the data before the sheet is built again, since buildSheet reads only from
// the presenter.
void TrellanDetailWidget::setData(TrellanDetailData data) {
  _presenter->setData(std::move(data));
  buildSheet();
}

void TrellanDetailWidget::buildSheet() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const TrellanPtr& trellan = _presenter->data().trellan;
  // A null programme is drawn as a default one. `t` may refer to `empty`, which therefore has to
  // live as long as the function.
  const Trellan empty;
  const Trellan& t = trellan ? *trellan : empty;
  QVBoxLayout* column = beginSheet(TrellanService().normalizeImageUrl(t.categoryImageUrl), t.title);
  QWidget* page = sheet();
  // A description of blanks only adds neither the label nor the gap above it.
  if (!t.description.trimmed().isEmpty()) {
    column->addSpacing(8);
    auto* description = textLabel(t.description.trimmed(), theme.text.bodyMedium, QFont::Normal,
                                  theme.onSurfaceVariant, page);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    column->addWidget(description);
  }
  // A single entry without a value leaves no row. A pair goes to pairedRows whatever its halves
  // hold, and the widgets that come back get their parent from the column.
  const auto addRows = [&](const std::vector<TrellanDetailPresenter::RowGroup>& groups) {
    for (const auto& group : groups) {
      if (group.second) {
        for (QWidget* row : pairedRows(group.first, *group.second)) column->addWidget(row);
      } else if (group.first.hasValue()) {
        column->addWidget(new DetailDataRow(group.first, page));
      }
    }
  };
  column->addWidget(sectionHeader(QStringLiteral("Details"), page));
  addRows(_presenter->detailsRows());
  column->addWidget(sectionHeader(QStringLiteral("Zuordnung"), page));
  addRows(_presenter->assignmentRows());

  std::vector<ChipItem> effects;
  for (const auto& effect : t.potentialEffects) effects.push_back(ChipItem::fromEffect(effect));
  std::vector<ChipItem> methods;
  for (const auto& method : t.methods) methods.push_back(ChipItem::fromMethod(method));
  if (!effects.empty()) {
    column->addWidget(chipSection(this, effects, QStringLiteral("Wirkungen")));
    column->addSpacing(10);
  }
  if (!methods.empty()) {
    column->addWidget(chipSection(this, methods, QStringLiteral("Methoden")));
    column->addSpacing(10);
  }
  // The card callbacks run later, so they hold a QPointer: once the page is gone, a tap does
  // nothing.
  QPointer<TrellanDetailWidget> self(this);
  // The programme's ideas and tasks: one status card each, a tap opens the full record.
  const auto addSummaries = [&](const QString& heading, const QString& icon, const auto& summaries,
                                const auto& statusOf, void (TrellanDetailWidget::*open)(qint64)) {
    if (summaries.empty()) return;
    column->addWidget(sectionHeader(heading, page));
    for (const auto& summary : summaries) {
      const StatusLook look = statusOf(summary.status);
      TrellanStatusCardData card{icon, summary.title, look.label, look.color, {}};
      // A summary without an id still gets its card, but no tap action.
      if (summary.id) {
        // Copied out, because the callback runs after the loop and setData may have replaced the
        // summaries by then.
        const qint64 id = *summary.id;
        card.onTap = [self, id, open] {
          // QPointer has no ->* operator, so the member function is called on the raw pointer.
          if (self) (self.data()->*open)(id);
        };
      }
      column->addWidget(trellanStatusCard(card, page));
      column->addSpacing(8);
    }
  };
  // Ideas and tasks have their own status functions and open methods; the generic lambda takes
  // both as arguments, so the cards are built the same way.
  addSummaries(QStringLiteral("Ideen"), QStringLiteral("lightbulb"), t.ideas, ideaSummaryStatus,
               &TrellanDetailWidget::_openIdea);
  addSummaries(QStringLiteral("Aufgaben"), QStringLiteral("check_circle"), t.tasks,
               taskSummaryStatus, &TrellanDetailWidget::_openTask);
  if (!t.userProfiles.empty()) {
    column->addWidget(sectionHeader(QStringLiteral("Zugewiesene Nutzer"), page));
    column->addWidget(userChipsRow(t.userProfiles, page));
  }
  endSheet();
}

void TrellanDetailWidget::_openIdea(qint64 id) {
  openLinkedItem(this, LinkedItem::idea, id, QStringLiteral("TrellanDetailWidget._openIdea"));
}

void TrellanDetailWidget::_openTask(qint64 id) {
  openLinkedItem(this, LinkedItem::task, id, QStringLiteral("TrellanDetailWidget._openTask"));
}

}  // namespace mervo::trellan
