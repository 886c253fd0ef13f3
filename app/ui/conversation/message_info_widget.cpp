/*
 * Turns one message into a scrolling page of sections, built once in the constructor.
 * message_info::sections first reduces the chat and the message to plain data, then buildSection
 * picks a widget by each section's kind, and messageInfoRowWidget draws the rows of the kinds
 * without a widget of their own. The builders return widgets that have no place yet; the
 * constructor's column layout takes them over. The bar and the body are kept as members because
 * sizeHint measures them.
 */
#include "ui/conversation/message_info_widget.h"

#include "model/chat.h"
#include "model/contact.h"
#include "ui/account/account_app_bar.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kInfoSectionGap = 12;

// The context only supplies theme and font. A row has one trailing place, which its text takes
// before its icon; a leading icon stays beside the text.
QWidget* messageInfoRowWidget(const MessageInfoRow& row, QWidget* context, bool wholeTitle) {
  CustomListTileOptions options;
  options.title = row.title;
  if (wholeTitle) options.titleOverflow = Qt::ElideNone;
  if (!row.icon.isEmpty()) {
    QWidget* icon = PlatformIcons::icon(
        row.icon, row.iconColor.isValid() ? std::optional<QColor>(row.iconColor) : std::nullopt);
    icon->setObjectName(QStringLiteral("messageInfoIcon"));
    icon->setProperty("iconName", row.icon);
    if (row.leadingIcon)
      options.leading = icon;
    else
      options.trailing = icon;
  }
  if (!row.trailingText.isEmpty()) {
    // A trailing icon already made for this row would be lost when the label takes its place, so
    // it is deleted here, and the exchange leaves no stale pointer in the options.
    if (options.trailing) delete std::exchange(options.trailing, nullptr);
    auto* trailing = new QLabel(row.trailingText);
    trailing->setObjectName(QStringLiteral("messageInfoTrailing"));
    const MervoTheme theme = PlatformTheme::instance().themeOf(context);
    trailing->setFont(PlatformTheme::instance().fontOf(context, theme.text.labelMedium()));
    trailing->setWordWrap(true);
    // Room for two wrapped lines plus 2 pixels: a line spacing of 16 gives 34. Longer text does
    // not make the row higher.
    trailing->setMaximumHeight(2 * trailing->fontMetrics().lineSpacing() + 2);
    options.trailing = trailing;
  }
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(QStringLiteral("messageInfoRow"));
  return tile;
}

}  // namespace

MessageInfoWidget::MessageInfoWidget(std::shared_ptr<Chat> chat,
                                     std::shared_ptr<ChatMessage> message, QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _message(std::move(message)) {
  setObjectName(QStringLiteral("MessageInfoWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new AccountAppBar(ui_functions::backButton(this, true),
                                _chat ? _chat->title() : QString(), {});
  bar->setObjectName(QStringLiteral("messageInfoAppBar"));
  _bar = bar;
  layout->addWidget(bar);

  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("messageInfoList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* body = new QWidget();
  _body = body;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, kInfoSectionGap);
  column->setSpacing(0);
  // sections() is given references, so both pointers must be set. Otherwise _sections stays empty
  // and the page is a bar over an empty list.
  if (_chat && _message) {
    _sections = message_info::sections(*_chat, *_message, MessageInfoInputs::current(*_chat));
  }
  for (const auto& section : _sections) {
    // The gap comes before each section; the column's bottom margin puts the same gap after the
    // last one.
    column->addSpacing(kInfoSectionGap);
    column->addWidget(buildSection(section));
  }
  // Takes the spare height when the list is shorter than the page, so the sections keep to the
  // top.
  column->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
}

QSize MessageInfoWidget::sizeHint() const {
  // Asks the body itself, since a QScrollArea's own hint is bounded and would not grow with the
  // list. A bar of 50 and a body of 700 give 750.
  return {_body->sizeHint().width(), _bar->sizeHint().height() + _body->sizeHint().height()};
}

// Reached only for sections built from a set _chat and _message, so both can be handed to the
// message widget unchecked. The sent and received lines are optional, and each label is left out
// when its text is.
QWidget* MessageInfoWidget::messageSection(const MessageInfoSection& section) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("messageInfoMessage"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 12, 0, 12);
  layout->setSpacing(0);
  MessageViewOptions options;
  options.messagePreviewType = MessagePreviewType::limited;
  options.autoMarkAsRead = false;
  layout->addWidget(chat_stream_functions::messageWidget(_chat, _message, 0, options));
  const QFont font = PlatformTheme::instance().fontOf(this, theme.text.labelMedium());
  if (section.sentLine) {
    auto* sent = new QLabel(*section.sentLine);
    sent->setObjectName(QStringLiteral("messageInfoSentLine"));
    sent->setFont(font);
    sent->setContentsMargins(12, 12, 0, 3);
    layout->addWidget(sent, 0, Qt::AlignLeft);
  }
  if (section.receivedLine) {
    auto* received = new QLabel(*section.receivedLine);
    received->setObjectName(QStringLiteral("messageInfoReceivedLine"));
    received->setFont(font);
    received->setContentsMargins(12, 0, 0, 0);
    layout->addWidget(received, 0, Qt::AlignLeft);
  }
  return box;
}

QWidget* MessageInfoWidget::buildSection(const MessageInfoSection& section) {
  QWidget* built = nullptr;
  switch (section.kind) {
    case MessageInfoSectionKind::message:
      built = messageSection(section);
      break;
    // The sender must be set, as the row builder reads its GUID at once. Without a send date the
    // row ends in "?".
    case MessageInfoSectionKind::sender:
      built = new GroupedWidget(
          {message_participants_widget::messageParticipantEntryWithDate(
              section.sender, this, _message ? _message->sendDate : std::nullopt)},
          section.caption);
      break;
    // One list widget serves all three kinds; participantType, not the kind, decides which date
    // its rows show.
    case MessageInfoSectionKind::readers:
    case MessageInfoSectionKind::recipients:
    case MessageInfoSectionKind::noInfo:
      built = new MessageParticipantsListWidget(section.participants, section.participantType,
                                                section.caption.value_or(QString()));
      break;
    case MessageInfoSectionKind::attachmentGuid: {
      CustomListTileOptions options;
      // Only the first row's title is used, so this kind must come with at least one row.
      options.title = section.rows.front().title;
      options.isSelectable = true;
      auto* row = new CustomListTile(std::move(options));
      row->setObjectName(QStringLiteral("messageInfoRow"));
      built = new GroupedWidget({row}, section.caption);
      break;
    }
    default: {
      QList<QWidget*> rows;
      // Only the send status rows show their titles unshortened; the other kinds that end up here
      // keep the tile's default overflow.
      const bool whole = section.kind == MessageInfoSectionKind::sendStatus;
      for (const auto& row : section.rows) rows << messageInfoRowWidget(row, this, whole);
      built = new GroupedWidget(rows, section.caption);
      break;
    }
  }
  // Every branch has set built by now, the default one included, so it can be used without a
  // check.
  built->setProperty("sectionKind", int(section.kind));
  return built;
}

}  // namespace mervo
