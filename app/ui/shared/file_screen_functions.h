// The file functions that reach the screens: links, saving a file through the save dialog,
// help pages, asset images and chat backgrounds.
#pragma once

#include "model/group_settings.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace mervo {

class Chat;
class ChatMessage;

// markdown_functions.previewMarkdownContent: shows the text as Markdown under the title.
class MarkdownPreview {
 public:
  virtual ~MarkdownPreview() = default;
  virtual void previewMarkdownContent(QWidget* context, const QString& markdown,
                                      const QString& title) = 0;
  static MarkdownPreview* current();
  static void install(MarkdownPreview* preview);
};

// Links come from peers' messages: only http, https, mailto and tel are opened, in the web view
// inside the client when kOpenLinks says so and the call does not force the external browser.
void openUrl(const QString& text, const std::optional<QString>& target, const QString& title,
             bool forceExternalBrowser = false);

// The save dialog for a copy of the file, suggested under `shareName` when it holds a ".",
// else under the file's own name; false when the file is missing, the dialog is cancelled or
// the copy fails.
QCoro::Task<bool> shareFile(QString path, std::optional<QString> shareName = std::nullopt);

// The attachment's name, else the message's plain text; nothing when that is empty.
std::optional<QString> pickAttachmentFilename(const ChatMessage& message);

// The help page of the server (whatever the resource name), else the local text.
void showAppHelp(QWidget* context, const QString& resourceName, const QString& title);
QCoro::Task<> showAppHelpLocalVersion(QWidget* context, QString resourceName, QString title);

// "rsrc/images/<name>" at size × size (a size of 0 or less: as stored), tinted with 0xFFEEEEEE; a
// null image when missing.
QImage ovAssetImageNamed(const QString& name, Qt::AspectRatioMode fit = Qt::KeepAspectRatio,
                         int size = 32);
QImage backgroundImageNamed(const QString& name, const Chat* chat = nullptr,
                            BackgroundImageType type = BackgroundImageType::system);
QImage backgroundImageForChat(const Chat* chat);
// Raises when the file cannot be written.
QCoro::Task<bool> setCustomBackgroundImageForChat(const Chat* chat, QByteArray bytes);

}  // namespace mervo
