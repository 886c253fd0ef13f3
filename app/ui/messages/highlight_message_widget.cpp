/*
 * Builds the page once, in the constructor: a title row, then a scroll area holding one grouped
 * entry with the message view. The view comes from the same factory as other message views, asked
 * for the complete preview, and attachment taps go to the handler passed in.
 */
#include "ui/messages/highlight_message_widget.h"

#include "model/chat.h"
#include "ui/messages/sheet_page.h"
#include "ui/widgets/containers.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {

HighlightMessageWidget::HighlightMessageWidget(std::shared_ptr<Chat> chat,
                                               std::shared_ptr<ChatMessage> message,
                                               AttachmentTapHandler onAttachmentTap,
                                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("highlightMessage"));
  // Sets _title through the pointer, so the title's text can be set only after this call.
  QVBoxLayout* column = sheetPageColumn(this, &_title);
  _title->setText(chat ? chat->title() : QString());

  MessageViewOptions options;
  options.messagePreviewType = MessagePreviewType::complete;
  options.onAttachmentTap = std::move(onAttachmentTap);
  _messageView = chat_stream_functions::messageWidget(chat, message, 0, options);

  auto* padded = new QWidget();
  auto* paddedLayout = new QVBoxLayout(padded);
  paddedLayout->setContentsMargins(4, 12, 4, 12);
  paddedLayout->addWidget(_messageView);
  auto* group = new GroupedWidget({padded});
  auto* entry = new QWidget();
  auto* entryLayout = new QVBoxLayout(entry);
  entryLayout->setContentsMargins(0, 12, 0, 12);
  entryLayout->addWidget(group);
  // The scroll area stretches the entry to at least the viewport's height; the stretch takes the
  // surplus and keeps a short message at the top.
  entryLayout->addStretch(1);

  _list = new QScrollArea();
  _list->setObjectName(QStringLiteral("highlightList"));
  _list->setWidgetResizable(true);
  _list->setFrameShape(QFrame::NoFrame);
  // Always scrollable, also when the one entry fits.
  _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _list->setWidget(entry);
  column->addWidget(_list, 1);
}

}  // namespace mervo
