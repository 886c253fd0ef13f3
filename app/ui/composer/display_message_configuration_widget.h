// The strip above the composer: what the next message carries (its self-destruction, its
// scheduled time, the message answered, the message edited), each row with a remove button.
// Drawn from its inputs alone.
#pragma once

#include "ui/chat_stream/composer_parts.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace mervo {

namespace message_summary_rules {
enum class RowKind { selfDestruction, schedule, answer, edit };
struct SummaryRow {
  RowKind kind;
  QString icon;
  // The self-destruction comes from the chat's settings: a dimmed settings icon before it.
  bool fromChatSettings = false;
  bool removable = false;
  // The text of the self-destruction and schedule rows.
  QString text;
};
// Top to bottom.
std::vector<SummaryRow> rows(const MessageSummaryOptions& options);
}  // namespace message_summary_rules

class DisplayMessageConfigurationWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kBlurSigma = 12;

  explicit DisplayMessageConfigurationWidget(MessageSummaryOptions options,
                                             QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeRow(const message_summary_rules::SummaryRow& row);
  void grabBackdrop();

  MessageSummaryOptions _options;
  QColor _tint;
  QImage _backdrop;
  bool _grabPending = false;
};

}  // namespace mervo
