// Sharing the decrypted file of an attachment (honouring its share right), the share button of
// the viewers, and the jump from a list of messages to one message in its chat.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QWidget;

namespace mervo {

class FileData;

namespace widget_functions {

QCoro::Task<bool> ovShareOrSave(QWidget* context, std::shared_ptr<FileData> fileData);
// Null without context, record or decrypted copy; the lock icon when sharing is not allowed.
QWidget* ovShareButton(QWidget* context, std::shared_ptr<FileData> fileData, const QString& key);

// Selects the chats item of the bottom bar; the home shell installs it.
void setChatsTabSelector(std::function<void()> selector);
void goToMessage(const QString& messageGuid, const QString& chatGuid);

}  // namespace widget_functions
}  // namespace mervo
