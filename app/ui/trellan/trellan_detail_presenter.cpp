/*
 * Prepares what a programme's details page displays, without building widgets. The presenter holds
 * one `TrellanDetailData`; the row methods compute their groups anew from it on each call, so
 * `setData` only has to replace it and rebuild. The free functions map status numbers to a label
 * and colour and compute an easing curve. The header's expansion and the title's fade are passed
 * on to shared helpers.
 */
#include "ui/trellan/trellan_detail_presenter.h"

#include "ui/trellan/collapsing_detail_page.h"
#include "ui/trellan/trellan_form_utils.h"

#include <algorithm>
#include <cmath>

namespace mervo::trellan {

// Numbers outside 1 to 3 get "Unbekannt" in the same grey as "Obsolet", so only the label tells
// these two apart.
StatusLook ideaSummaryStatus(qint64 status) {
  switch (status) {
    case 1:
      return {QStringLiteral("Aktiv"), QColor::fromRgba(0xFF4CAF50)};
    case 2:
      return {QStringLiteral("Geparkt"), QColor::fromRgba(0xFFFF9800)};
    case 3:
      return {QStringLiteral("Obsolet"), QColor::fromRgba(0xFF9E9E9E)};
    default:
      return {QStringLiteral("Unbekannt"), QColor::fromRgba(0xFF9E9E9E)};
  }
}

// The numbers mean something else than in `ideaSummaryStatus`: 1 is "Geplant" here and "Aktiv"
// there, so the two functions are not interchangeable. Other numbers, 0 included, give "Keine".
StatusLook taskSummaryStatus(qint64 status) {
  switch (status) {
    case 1:
      return {QStringLiteral("Geplant"), QColor::fromRgba(0xFF2196F3)};
    case 2:
      return {QStringLiteral("In Arbeit"), QColor::fromRgba(0xFFFF9800)};
    case 3:
      return {QStringLiteral("Erledigt"), QColor::fromRgba(0xFF4CAF50)};
    case 4:
      return {QStringLiteral("Abgebrochen"), QColor::fromRgba(0xFFF44336)};
    default:
      return {QStringLiteral("Keine"), QColor::fromRgba(0xFF9E9E9E)};
  }
}

// The cubic Bézier ease-out with control points (0, 0) and (0.58, 1). The curve gives x and y for
// a parameter s, so s is first searched for x = t and then put into y. For t = 0.5, s is about
// 0.626 and the result about 0.68.
double easeOut(double t) {
  // The search below covers s from 0 to 1 only, which matches x from 0 to 1.
  t = std::clamp(t, 0.0, 1.0);
  // One coordinate of the curve, with the end points fixed at 0 and 1 and `a` and `b` as the inner
  // control values.
  const auto bezier = [](double a, double b, double s) {
    return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
  };
  double low = 0;
  double high = 1;
  // Halving works because x rises steadily with s. After 60 rounds the interval is at the limit of
  // double precision, so no tolerance test is needed.
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    if (bezier(0.0, 0.58, mid) < t) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return bezier(0.0, 1.0, (low + high) / 2);
}

TrellanDetailPresenter::TrellanDetailPresenter(TrellanDetailData data, QObject* parent)
    : DetailPagePresenter(parent), _data(std::move(data)) {}

void TrellanDetailPresenter::setData(TrellanDetailData data) {
  _data = std::move(data);
  rebuild();
}

namespace {
DetailDataRowData row(const QString& label, std::optional<QString> value, const QString& icon) {
  DetailDataRowData data;
  data.label = label;
  data.value = std::move(value);
  data.icon = icon;
  return data;
}
// The category and target group titles are plain strings; an empty one becomes none, so that rows
// have a single form for a missing value.
std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}
}  // namespace

// Without a programme the list is empty. With one it has the same four groups, as a missing value
// leaves its row in place with none. A group whose second part is `nullopt` holds a single row.
std::vector<TrellanDetailPresenter::RowGroup> TrellanDetailPresenter::detailsRows() const {
  std::vector<RowGroup> rows;
  if (!_data.trellan) return rows;
  const Trellan& t = *_data.trellan;
  // Every state other than `public_` is shown as "Intern" with the lock.
  const bool isPublic = t.state == TrellanState::public_;
  rows.push_back({row(QStringLiteral("Trellan-ID"),
                      t.id ? std::optional<QString>(QString::number(*t.id)) : std::nullopt,
                      QStringLiteral("confirmation_number")),
                  row(QStringLiteral("Sichtbarkeit"),
                      isPublic ? QStringLiteral("Öffentlich") : QStringLiteral("Intern"),
                      isPublic ? QStringLiteral("public") : QStringLiteral("lock"))});
  rows.push_back({row(QStringLiteral("Ziel"), t.goal, QStringLiteral("flag")), std::nullopt});
  rows.push_back(
      {row(QStringLiteral("Kategorie"), nonEmpty(t.categoryTitle), QStringLiteral("category")),
       row(QStringLiteral("Zielgruppe"), nonEmpty(t.targetGroupTitle), QStringLiteral("groups"))});
  rows.push_back({row(QStringLiteral("Budget"),
                      t.budget ? std::optional<QString>(formatBudget(*t.budget)) : std::nullopt,
                      QStringLiteral("euro")),
                  std::nullopt});
  return rows;
}

// Follows the same rule as `detailsRows`: an empty list without a programme, otherwise four
// groups, with none for an absent company, creator or date.
std::vector<TrellanDetailPresenter::RowGroup> TrellanDetailPresenter::assignmentRows() const {
  std::vector<RowGroup> rows;
  if (!_data.trellan) return rows;
  const Trellan& t = *_data.trellan;
  rows.push_back({row(QStringLiteral("Unternehmen"),
                      t.company ? std::optional<QString>(t.company->companyName) : std::nullopt,
                      QStringLiteral("business")),
                  std::nullopt});
  rows.push_back({row(QStringLiteral("Erstellt von"),
                      t.createdBy ? std::optional<QString>(t.createdBy->displayName) : std::nullopt,
                      QStringLiteral("person_add")),
                  std::nullopt});
  rows.push_back({row(QStringLiteral("Erstellt am"),
                      t.createdAt ? std::optional<QString>(formatDate(*t.createdAt)) : std::nullopt,
                      QStringLiteral("calendar_today")),
                  row(QStringLiteral("Geändert am"),
                      t.updatedAt ? std::optional<QString>(formatDate(*t.updatedAt)) : std::nullopt,
                      QStringLiteral("edit_calendar"))});
  // The value is none in two cases: there is no current step, or the step has no title.
  rows.push_back(
      {row(QStringLiteral("Aktueller Arbeitsschritt"),
           t.currentWorkstep ? t.currentWorkstep->title : std::nullopt, QStringLiteral("timeline")),
       std::nullopt});
  return rows;
}

double TrellanDetailPresenter::expansionRatio(double height) {
  return headerExpansion(height, kExpandedHeight);
}

// `titleFade` gets the current opacity and returns none when there is nothing to apply. The page
// is then not rebuilt, which spares work on scroll steps without effect; true tells the caller
// that a new opacity was set.
bool DetailPagePresenter::updateTitleOpacity(double top, double height) {
  const std::optional<double> v = titleFade(top, height, _titleOpacity);
  if (!v) return false;
  _titleOpacity = *v;
  rebuild();
  return true;
}

}  // namespace mervo::trellan
