/*
 * Hands out the process-wide maker of the app bar title, with a plain label as its built-in
 * version while nothing is installed.
 */
#include "ui/chat_stream/chat_title_parts.h"

#include "model/chat.h"

#include <QLabel>

namespace mervo {
namespace {

ChatTitleParts*& installedTitleParts() {
  static ChatTitleParts* parts = nullptr;
  return parts;
}

}  // namespace

ChatTitleParts::~ChatTitleParts() = default;

ChatTitleParts& ChatTitleParts::current() {
  static ChatTitleParts standIn;
  return installedTitleParts() ? *installedTitleParts() : standIn;
}

void ChatTitleParts::install(ChatTitleParts* parts) {
  installedTitleParts() = parts;
}

// A null chat gives an empty label and a call line without a guid. The label has no parent, so the
// caller takes ownership.
QWidget* ChatTitleParts::chatTitle(ChatTitleOptions options) {
  _calls << QStringLiteral("chatTitle ") + (options.chat ? options.chat->guid() : QString());
  auto* title = new QLabel(options.chat ? options.chat->title() : QString());
  title->setObjectName(QStringLiteral("chatStreamTitleWidget"));
  title->setAlignment(Qt::AlignCenter);
  return title;
}

}  // namespace mervo
