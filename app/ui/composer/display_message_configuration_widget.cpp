/*
 * Turns the message options into a list of rows, builds one widget per row, and paints them over a
 * blurred, tinted copy of the parent's background. The rows are computed and built once, in the
 * constructor, so changed options need a new widget. The backdrop follows a separate path: showing
 * or resizing the strip queues a grab, the grab renders and blurs the parent's background, and the
 * repaint it asks for draws the result under the tint. _grabPending keeps at most one grab queued.
 */
#include "ui/composer/display_message_configuration_widget.h"

#include "functions/date_texts.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "model/chat_list_rep.h"
#include "ui/kernel/blur.h"
#include "ui/messages/citation_message_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

namespace message_summary_rules {

// The order of the pushes is the order on screen. Editing excludes everything else: with an edited
// message the result is the edit row alone, or nothing if the chat is missing. Otherwise each part
// adds its own row, so a destruction info plus a citation with its chat gives two rows, the
// destruction first.
std::vector<SummaryRow> rows(const MessageSummaryOptions& options) {
  std::vector<SummaryRow> result;
  if (options.editedMessage) {
    // While a message is edited only the edit row is shown.
    if (options.chat)
      result.push_back({RowKind::edit, QStringLiteral("edit"), false,
                        static_cast<bool>(options.onCancelEditing), QString()});
    return result;
  }
  if (const auto& info = options.destructionInfo) {
    // userDefined decides two opposite things: when true the row can be removed, when false it
    // carries the settings icon and has no remove button.
    result.push_back({RowKind::selfDestruction, QStringLiteral("self_destructing"),
                      !info->userDefined, info->userDefined,
                      displayDestructionInfo(info->ttl, info->destructionTime)});
  }
  if (options.shippingDate) {
    result.push_back({RowKind::schedule, QStringLiteral("waiting"), false, true,
                      displayShippingInfo(*options.shippingDate)});
  }
  // A citation without a chat is left out, because makeRow hands the chat to the citation box. The
  // row can be removed only if there is a callback to do it.
  if (options.citation && options.chat) {
    result.push_back({RowKind::answer, QStringLiteral("reply"), false,
                      static_cast<bool>(options.onRemoveCitation), QString()});
  }
  return result;
}

}  // namespace message_summary_rules

namespace {

using message_summary_rules::RowKind;

// The names become part of the widgets' object names, such as summarySchedule and
// summaryRemoveSchedule, so changing one breaks any lookup or style that uses it.
QString summaryRowName(RowKind kind) {
  switch (kind) {
    case RowKind::selfDestruction:
      return QStringLiteral("SelfDestruction");
    case RowKind::schedule:
      return QStringLiteral("Schedule");
    case RowKind::answer:
      return QStringLiteral("Answer");
    case RowKind::edit:
      return QStringLiteral("Edit");
  }
  return {};
}

}  // namespace

DisplayMessageConfigurationWidget::DisplayMessageConfigurationWidget(MessageSummaryOptions options,
                                                                     QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("displayMessageConfigurationWidget"));
  // From here on only _options may be read; the parameter `options` has been moved from.
  _tint = QColor::fromRgba(AppearanceSettingsManager::instance().backgroundColorForChatBubble(
      message_view_parts::bubbleColorContext(this), ChatMessageDirection::fromMe,
      _options.chat.get()));
  // About half opaque (128 of 255), so the blurred backdrop shows through the tint.
  _tint.setAlpha(128);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 0, 8, 0);
  column->setSpacing(0);
  const auto rows = message_summary_rules::rows(_options);
  for (const auto& row : rows) column->addWidget(makeRow(row));
  // With no row the strip takes no room.
  if (rows.empty()) setFixedHeight(0);
  // The height of the content is the upper limit, so a layout with room to spare does not stretch
  // the strip.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Builds one row from left to right: an optional settings icon, the row's icon, then a text or a
// citation box, and an optional remove button. It reads _options besides the row, so the row must
// come from rows() called on those same options.
QWidget* DisplayMessageConfigurationWidget::makeRow(const message_summary_rules::SummaryRow& row) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* widget = new QWidget(this);
  widget->setObjectName(QStringLiteral("summary") + summaryRowName(row.kind));
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(4, 4, 0, 4);
  line->setSpacing(8);
  if (row.fromChatSettings) {
    QColor dimmed = theme.schemeOnSurface;
    dimmed.setAlpha(128);
    QWidget* settings = PlatformIcons::icon(QStringLiteral("settings"), dimmed, false, 24);
    settings->setObjectName(QStringLiteral("summaryChatSettingsIcon"));
    line->addWidget(settings);
  }
  line->addWidget(PlatformIcons::icon(row.icon, theme.schemeOnSurface, false, 32));
  // These two kinds carry their text in the row and have a fixed height; the others show a
  // citation box and take their height from it.
  if (row.kind == RowKind::selfDestruction || row.kind == RowKind::schedule) {
    widget->setFixedHeight(48);
    auto* text = new QLabel(row.text, widget);
    text->setObjectName(QStringLiteral("summaryText"));
    line->addWidget(text, 1);
  } else {
    CitationContent citation;
    ChatMessageDirection direction = ChatMessageDirection::fromMe;
    // The optional can be dereferenced because rows() makes an answer row only when a citation is
    // set; the edit row below relies on editedMessage in the same way.
    if (row.kind == RowKind::answer) {
      citation = *_options.citation;
      direction = _options.citationDirection;
    } else {
      // An edited message is shown like a citation that has only its plain text, with the
      // direction left at fromMe.
      citation.content = ChatListRep::chatMessagePlainTextContent(*_options.editedMessage);
    }
    auto* box = new CitationMessageWidget(_options.chat, citation, std::nullopt, direction, widget);
    box->setObjectName(QStringLiteral("summaryCitation"));
    line->addWidget(box, 1);
  }
  if (row.removable) {
    std::function<void()> remove;
    switch (row.kind) {
      case RowKind::selfDestruction:
        remove = _options.onRemoveSelfDestruction;
        break;
      case RowKind::schedule:
        remove = _options.onRemoveScheduledTime;
        break;
      case RowKind::answer:
        remove = _options.onRemoveCitation;
        break;
      case RowKind::edit:
        remove = _options.onCancelEditing;
        break;
    }
    auto* button = new QToolButton(widget);
    button->setObjectName(QStringLiteral("summaryRemove") + summaryRowName(row.kind));
    button->setAutoRaise(true);
    button->setFixedSize(30, 30);
    auto* mark = new ColorIcon(QStringLiteral("close_x"), CustomColors::instance().accentColor(),
                               22, button);
    // The icon lies on top of the button as its child and would otherwise take the clicks meant
    // for it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->move(0, 0);
    // The schedule row is removable even without a callback, so the click has to allow for an
    // empty one.
    connect(button, &QToolButton::clicked, this, [remove] {
      if (remove) remove();
    });
    line->addWidget(button, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
  return widget;
}

// Takes a fresh picture of what lies behind the strip and blurs it. The flag is cleared before the
// early return, so a grab that finds no parent or no height does not block later ones.
void DisplayMessageConfigurationWidget::grabBackdrop() {
  _grabPending = false;
  QWidget* under = parentWidget();
  if (!under || height() == 0) return;
  // What lies behind the strip is its parent's own surface; the rows stay out of the blur.
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels: at a ratio of 2, a strip of 400 by 48 gives an image of 800 by 96,
  // which keeps the backdrop sharp enough for the screen.
  QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  // The region is in the parent's coordinates, and its top left corner lands at the image's
  // origin. Without the DrawChildren flag the strip itself is not rendered into its own backdrop.
  under->render(&image, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
  _backdrop = gaussianBlur(image, kBlurSigma);
  update();
}

void DisplayMessageConfigurationWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!_grabPending) {
    _grabPending = true;
    // Run from the event loop, so a burst of resize and show events ends in one grab with the
    // final geometry. With `this` as context the call is dropped if the strip is destroyed first.
    QTimer::singleShot(0, this, &DisplayMessageConfigurationWidget::grabBackdrop);
  }
}

void DisplayMessageConfigurationWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!_grabPending) {
    _grabPending = true;
    QTimer::singleShot(0, this, &DisplayMessageConfigurationWidget::grabBackdrop);
  }
}

// Draws a shape with rounded upper corners and a square lower edge. The left corner, for example,
// curves from (0, 6) to (6, 0) with its control point at (0, 0).
void DisplayMessageConfigurationWidget::paintEvent(QPaintEvent*) {
  if (height() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF r = rect();
  const double radius = 6;
  path.moveTo(r.bottomLeft());
  path.lineTo(r.left(), r.top() + radius);
  path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
  path.lineTo(r.right() - radius, r.top());
  path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
  path.lineTo(r.bottomRight());
  path.closeSubpath();
  painter.setClipPath(path);
  // Until the first grab has run there is only the tint. After a resize the old image is stretched
  // to the new size until the next grab replaces it.
  if (!_backdrop.isNull()) painter.drawImage(rect(), _backdrop);
  painter.fillPath(path, _tint);
}

}  // namespace mervo
