// The chip above each day's (and within today each part of the day's) run of messages, and the
// separator above the first unread message.
#pragma once

#include "functions/date_time.h"
#include "middleware/providers/chat_message_provider.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace mervo {

class RoundedTextLabel;
namespace l10n {
class S;
}

namespace date_chip_rules {

// The chip's text at `now`: the section's name, or the formatted time for the current section,
// `now`, `none` and no section.
QString chipText(const DateTime& time, std::optional<DaySection> section, const DateTime& now,
                 const l10n::S& s);

struct ChipColors {
  QColor background;
  QColor text;
};
// Inverted against the theme: a light chip in the dark theme.
ChipColors chipColors(bool dark);

}  // namespace date_chip_rules

class DateChipWidget : public QWidget {
  Q_OBJECT

 public:
  DateChipWidget(DateTime time, std::optional<DaySection> section, QWidget* parent = nullptr);
  RoundedTextLabel* label() const { return _label; }

 private:
  RoundedTextLabel* _label = nullptr;
};

class LastReadSeparatorWidget : public QWidget {
  Q_OBJECT

 public:
  explicit LastReadSeparatorWidget(QWidget* parent = nullptr);
  RoundedTextLabel* label() const { return _label; }

 private:
  RoundedTextLabel* _label = nullptr;
};

}  // namespace mervo
