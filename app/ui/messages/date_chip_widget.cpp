#include "ui/messages/date_chip_widget.h"

#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/status_message_widget.h"
#include "ui/theme/platform_theme.h"

#include <QVBoxLayout>

namespace mervo {
namespace date_chip_rules {

QString chipText(const DateTime& time, std::optional<DaySection> section, const DateTime& now,
                 const l10n::S& s) {
  if (section && *section == daySectionFromDateTime(now)) section = DaySection::now;
  switch (section.value_or(DaySection::none)) {
    case DaySection::earlyMorning:
      return s.earlyMorning();
    case DaySection::morning:
      return s.morning();
    case DaySection::noonish:
      return s.noonish();
    case DaySection::earlyAfternoon:
      return s.earlyAfternoon();
    case DaySection::afternoon:
      return s.afternoon();
    case DaySection::earlyEvening:
      return s.earlyEvening();
    case DaySection::none:
    case DaySection::now:
      break;
  }
  return nicelyFormattedDateTime(time);
}

ChipColors chipColors(bool dark) {
  if (dark) return {QColor::fromRgba(0xFFD2D5D9), QColor::fromRgba(0xFF0F0F0F)};
  return {QColor::fromRgba(0xFF393C40), QColor::fromRgba(0xFFF9FAFB)};
}

}  // namespace date_chip_rules

namespace {

void fillChipOwner(QWidget* owner, QWidget* child) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

}  // namespace

DateChipWidget::DateChipWidget(DateTime time, std::optional<DaySection> section, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("dateChip"));
  const QString text =
      date_chip_rules::chipText(time, section, DateTime::now(), *l10n::S::current());
  const auto colors = date_chip_rules::chipColors(PlatformTheme::instance().isDarkMode(this));
  _label = new RoundedTextLabel(text, colors.background, colors.text, 12, QMargins(16, 4, 16, 4));
  _label->setObjectName(QStringLiteral("dateChipLabel"));
  _label->setFont(message_view_parts::labelMediumFont(this));
  fillChipOwner(this, message_view_parts::centredInRow(_label, QMargins(0, 2, 0, 2)));
}

LastReadSeparatorWidget::LastReadSeparatorWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lastReadSeparator"));
  // The status line's colours, without its opaque rule.
  const auto colors =
      status_message_rules::statusLabelColors(PlatformTheme::instance().isDarkMode(this), false);
  _label = new RoundedTextLabel(l10n::S::current()->unreadMessages(), colors.background,
                                colors.text, 12, QMargins(16, 8, 16, 8));
  _label->setObjectName(QStringLiteral("lastReadLabel"));
  _label->setFont(message_view_parts::labelMediumFont(this));
  auto* row = new QWidget();
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->addWidget(_label);
  fillChipOwner(this, row);
}

}  // namespace mervo
