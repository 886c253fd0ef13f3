/*
 * Shares the decrypted copy of an attachment and jumps to a message in its chat. A share goes
 * ahead only when the record exists, has a decrypted path and grants the share right; both entry
 * points then hand copies of path and name to shareFile. The jump relies on one process-wide
 * callback, which setChatsTabSelector stores and goToMessage runs before it selects the chat.
 */
#include "ui/messages/widget_functions.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "model/files.h"
#include "state/application_state.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_icons.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace mervo::widget_functions {
namespace {

const Logger widgetFunctionsLogger(QStringLiteral("WidgetFunctions"));

// Held in a function-local static, so it is built on first use and stays empty until
// setChatsTabSelector fills it.
std::function<void()>& chatsTabSelector() {
  static std::function<void()> selector;
  return selector;
}

QString logShareTarget(const QString& prefix, const FileData* record) {
  return prefix + QStringLiteral("fileToShare = ") +
         (record && record->decryptedPath ? *record->decryptedPath : QStringLiteral("null")) +
         QStringLiteral(", shareName = ") +
         (record && record->name ? *record->name : QStringLiteral("null"));
}

}  // namespace

QCoro::Task<bool> ovShareOrSave(QWidget* /*context*/, std::shared_ptr<FileData> fileData) {
  widgetFunctionsLogger.fine(logShareTarget(QStringLiteral("ovShareOrSave: "), fileData.get()));
  if (!fileData || !fileData->decryptedPath || !fileData->shareable()) {
    widgetFunctionsLogger.warning(QStringLiteral("ovShareOrSave: Failed"));
    co_return false;
  }
  // Path and name are copied out before the wait, so a change to the record while the coroutine is
  // suspended cannot alter what is shared.
  const QString path = *fileData->decryptedPath;
  const std::optional<QString> name = fileData->name;
  const bool shared = co_await shareFile(path, name);
  co_return shared;
}

QWidget* ovShareButton(QWidget* context, std::shared_ptr<FileData> fileData, const QString& key) {
  widgetFunctionsLogger.fine(logShareTarget(QStringLiteral("ovShareButton: "), fileData.get()));
  if (!context || !fileData || !fileData->decryptedPath) return nullptr;
  if (!fileData->shareable()) {
    auto* locked = new QWidget();
    locked->setObjectName(QStringLiteral("lock_solid"));
    auto* layout = new QHBoxLayout(locked);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->addWidget(PlatformIcons::icon(QStringLiteral("lock_solid")));
    return locked;
  }
  auto* button = new QToolButton();
  button->setObjectName(key);
  button->setProperty("icon", QStringLiteral("share"));
  button->setIcon(PlatformIcons::qicon(QStringLiteral("share"),
                                       context->palette().color(QPalette::WindowText)));
  button->setAutoRaise(true);
  const QString path = *fileData->decryptedPath;
  const std::optional<QString> name = fileData->name;
  // The lambda owns its copies, so a click works after the record is gone; with the button as
  // receiver, the connection ends when the button is destroyed.
  QObject::connect(button, &QToolButton::clicked, button, [path, name] {
    runDetached(shareFile(path, name), QStringLiteral("ovShareButton: shareFile"));
  });
  return button;
}

void setChatsTabSelector(std::function<void()> selector) {
  chatsTabSelector() = std::move(selector);
}

void goToMessage(const QString& messageGuid, const QString& chatGuid) {
  widgetFunctionsLogger.fine(QStringLiteral("_messageTapped: ") + chatGuid + QStringLiteral(", ") +
                             messageGuid);
  // Without an installed selector the tab stays as it is and the chat is still selected.
  if (chatsTabSelector()) chatsTabSelector()();
  ApplicationState& state = ApplicationState::instance();
  state.selectChat(chatGuid, QStringLiteral("goToMessage"), messageGuid);
}

}  // namespace mervo::widget_functions
