/*
 * Answers the previews' format questions and opens the matching viewer by forwarding to the free
 * functions of the media area. The format checks return at once with the callee's answer. The
 * viewers are coroutines, so each one is handed to runDetached under its own name: the caller is
 * not held until the viewer ends and gets no result back. No state is kept between calls.
 */
#include "ui/media/media_area_viewers.h"

#include "functions/async.h"
#include "ui/media/attachment_preview_widget.h"
#include "ui/media/audio_player_dialog.h"
#include "ui/media/image_viewer.h"
#include "ui/media/markdown_viewer.h"
#include "ui/media/media_player_functions.h"
#include "ui/media/pdf_file_viewer.h"
#include "ui/media/unsupported_attachment_widget.h"

namespace mervo {

bool MediaAreaViewers::isSupportedAudioFormat(const QString& path) {
  return media_player_functions::isSupportedAudioFormat(path);
}

void MediaAreaViewers::showAudioPlayer(std::shared_ptr<ChatMessage> message, QString path) {
  // The mervo:: prefix is needed: inside the class the plain name finds this method first and
  // would not reach the free function. The arguments are moved on, so neither may be read after
  // this line.
  runDetached(mervo::showAudioPlayer(std::move(message), std::move(path)),
              QStringLiteral("showAudioPlayer"));
}

bool MediaAreaViewers::isSupportedImageFormat(const QString& path) {
  return media_player_functions::isSupportedImageFormat(path);
}

void MediaAreaViewers::presentSlideshow(std::shared_ptr<Chat> chat,
                                        std::shared_ptr<ChatMessage> message) {
  runDetached(mervo::presentSlideshow(std::move(chat), std::move(message)),
              QStringLiteral("presentSlideshow"));
}

bool MediaAreaViewers::isSupportedMDFileFormat(const QString& path) {
  return markdown_util::isSupportedMDFileFormat(path);
}

void MediaAreaViewers::showMarkdownViewer(std::shared_ptr<ChatMessage> message,
                                          std::shared_ptr<FileData> fileData) {
  // The coroutine takes both pointers by value, so its own frame keeps the message and file data
  // alive after this method has returned.
  runDetached(markdown_functions::showMarkdownViewer(std::move(message), std::move(fileData)),
              QStringLiteral("showMarkdownViewer"));
}

bool MediaAreaViewers::isSupportedPdfFileFormat(const QString& path) {
  return PdfFileViewer::isSupportedFileFormat(path);
}

void MediaAreaViewers::showPdfViewer(std::shared_ptr<ChatMessage> message,
                                     std::shared_ptr<FileData> fileData) {
  runDetached(mervo::showPdfViewer(std::move(message), std::move(fileData)),
              QStringLiteral("showPdfViewer"));
}

void MediaAreaViewers::showUnsupportedAttachment(std::shared_ptr<ChatMessage> message,
                                                 std::shared_ptr<FileData> fileData) {
  runDetached(mervo::showUnsupportedAttachment(std::move(message), std::move(fileData)),
              QStringLiteral("showUnsupportedAttachment"));
}

void MediaAreaViewers::showImageViewer(std::shared_ptr<ChatMessage> message, QString path,
                                       bool removeFileOnClose) {
  runDetached(mervo::showImageViewer(std::move(message), std::move(path), removeFileOnClose),
              QStringLiteral("showImageViewer"));
}

}  // namespace mervo
