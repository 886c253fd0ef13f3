/*
 * Lays out the home tab once and afterwards only updates its changing parts. The constructor
 * builds the summary card with three count chips and the scrolling feed from the fixed activity
 * list, then connects to the presenter, starts it and draws. Each rebuild of the presenter leads
 * to draw, which sets the company line and hands the counts to the chips. A pull on the feed goes
 * back to the presenter, whose new state returns by the same path.
 */
#include "ui/trellan/trellan_home_widget.h"

#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/refreshable_scroll_area.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/top_fade_overlay.h"
#include "ui/trellan/trellan_home_presenter.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_status_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// The colour comes by value, so the caller's own colour keeps its alpha.
QColor faded(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// A count on a tile of its colour; the progress circle while the value is absent.
class StatChip : public RoundedTile {
 public:
  StatChip(const QString& icon, const QString& label, QColor color, QWidget* parent)
      : RoundedTile(faded(color, 0.10), 12, parent) {
    setObjectName(QStringLiteral("statChip_") + label);
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(0);
    column->addWidget(outlinedIcon(icon, color, 24, this), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    // The texts in the colour made dark (or light) enough to read on its tint.
    const QColor ink = readableInk(color, tintOver(theme.cardBackground, color, 0.10));
    _value = textLabel(QString(), theme.text.titleMedium(), QFont::Bold, ink, this);
    _value->setObjectName(QStringLiteral("statValue"));
    _value->setAlignment(Qt::AlignCenter);
    column->addWidget(_value, 0, Qt::AlignHCenter);
    _progress = new CircularProgress(16, 2, this);
    _progress->setColor(color);
    column->addWidget(_progress, 0, Qt::AlignHCenter);
    auto* caption = textLabel(label, theme.text.bodySmall(), QFont::Normal, ink, this);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption, 0, Qt::AlignHCenter);
  }
  // Exactly one of the number and the circle is visible after each call. A value of 0 is still a
  // value and shows "0"; only an absent one brings the circle.
  void setValue(std::optional<int> value) {
    _value->setVisible(value.has_value());
    _value->setText(value ? QString::number(*value) : QString());
    _progress->setVisible(!value.has_value());
  }

 private:
  QLabel* _value;
  CircularProgress* _progress;
};
}  // namespace

TrellanHomeWidget::TrellanHomeWidget(QWidget* parent)
    : QWidget(parent), _presenter(new TrellanHomePresenter(this)) {
  setObjectName(QStringLiteral("trellanHomeWidget"));
  // Read once for the widgets built here; draw reads the theme again, but only for the colour of
  // the company line.
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 0);
  column->setSpacing(12);

  auto* card = new RoundedTile(theme.cardBackground, 16, this);
  card->setObjectName(QStringLiteral("summaryCard"));
  card->setElevated(true);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(16, 16, 16, 18);
  cardColumn->setSpacing(14);
  _company = textLabel(QString(), theme.text.titleLarge(), QFont::Bold, {}, card);
  _company->setObjectName(QStringLiteral("companyName"));
  cardColumn->addWidget(_company);
  auto* chips = new QHBoxLayout();
  chips->setSpacing(10);
  // The order of the three chips is fixed: draw addresses them by index, with programmes at 0,
  // tasks at 1 and ideas at 2.
  _chips[0] = new StatChip(QStringLiteral("eco"), QStringLiteral("Trellans"),
                           QColor::fromRgba(0xFF17B796), card);
  _chips[1] = new StatChip(QStringLiteral("list"), QStringLiteral("Aufgaben"),
                           QColor::fromRgba(0xFFFF9800), card);
  _chips[2] = new StatChip(QStringLiteral("lightbulb"), QStringLiteral("Ideen"),
                           QColor::fromRgba(0xFFFFA000), card);
  // The same stretch factor for each chip shares out the width of the row evenly, as far as their
  // minimum widths allow.
  for (QWidget* chip : _chips) chips->addWidget(chip, 1);
  cardColumn->addLayout(chips);
  column->addWidget(card);

  auto* feedHolder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(feedHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  _feed = new RefreshableScrollArea(feedHolder);
  _feed->setObjectName(QStringLiteral("activityFeed"));
  // Without its own fill the viewport lets the page's background show between the entries.
  _feed->viewport()->setAutoFillBackground(false);
  auto* entries = new QWidget(_feed);
  entries->setObjectName(QStringLiteral("activityEntries"));
  auto* list = new QVBoxLayout(entries);
  // At rest the first entry starts below the top fade.
  list->setContentsMargins(0, TopFadeOverlay::kHeight, 0, 12);
  list->setSpacing(8);
  for (const _ActivityItem& item : _activities()) {
    auto* entry = new RoundedTile(theme.cardBackground, 12, entries);
    entry->setObjectName(QStringLiteral("activityEntry"));
    entry->setElevated(true);
    entry->setOnTap([] {});
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(0);
    auto* circle = new RoundedTile(faded(item.color, 0.15), 20, entry);
    // A side of 40 with the corner radius 20 makes the tile a full circle.
    circle->setFixedSize(40, 40);
    auto* inCircle = new QVBoxLayout(circle);
    inCircle->setContentsMargins(0, 0, 0, 0);
    inCircle->addWidget(outlinedIcon(item.icon, item.color, 22, circle), 0, Qt::AlignCenter);
    row->addWidget(circle);
    row->addSpacing(12);
    auto* text =
        textLabel(item.text, theme.text.bodyMedium, QFont::Normal, theme.schemeOnSurface, entry);
    text->setObjectName(QStringLiteral("activityText"));
    // Wrapping together with the stretch of 1 below lets a long text grow downwards in the space
    // left over, while the time label beside it gets no stretch.
    text->setWordWrap(true);
    row->addWidget(text, 1);
    row->addSpacing(8);
    auto* time =
        textLabel(item.timeLabel, theme.text.bodySmall(), QFont::Normal, theme.hintColor, entry);
    time->setObjectName(QStringLiteral("activityTime"));
    row->addWidget(time);
    list->addWidget(entry);
  }
  // Takes up spare height when the entries don't fill the view, so they stay packed at the top.
  list->addStretch();
  _feed->setWidget(entries);
  _feed->setOnRefresh([this] { _presenter->_refresh(); });
  holderLayout->addWidget(_feed);
  // Made after the feed on the same parent, so Qt stacks it above the feed. The parent owns it,
  // which is why no pointer is kept.
  new TopFadeOverlay(feedHolder);
  column->addWidget(feedHolder, 1);

  // Connected before start, so a rebuild caused by the first load can't be missed. The direct draw
  // at the end sets the texts and chips without waiting for one.
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  _presenter->start();
  draw();
}

void TrellanHomeWidget::draw() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  // Asked anew at each draw instead of being kept, so the line follows the signed-in user at the
  // next rebuild.
  const std::optional<QString> company = TrellanHomePresenter::companyName();
  _company->setText(company.value_or(QStringLiteral("Keine Firma zugeordnet")));
  // Changes a copy of the label's own palette, so its other colours stay as they are.
  QPalette palette = _company->palette();
  palette.setColor(QPalette::WindowText, company ? theme.schemeOnSurface : theme.hintColor);
  _company->setPalette(palette);
  const std::optional<_HomeData>& data = _presenter->shownData();
  // The array holds plain QWidget pointers because StatChip is known only in this source file. The
  // casts are valid as long as the constructor puts nothing but StatChips into it.
  static_cast<StatChip*>(_chips[0])->setValue(data ? std::optional<int>(data->trellanCount)
                                                   : std::nullopt);
  static_cast<StatChip*>(_chips[1])->setValue(data ? std::optional<int>(data->taskCount)
                                                   : std::nullopt);
  static_cast<StatChip*>(_chips[2])->setValue(data ? std::optional<int>(data->ideaCount)
                                                   : std::nullopt);
}

}  // namespace mervo::trellan
