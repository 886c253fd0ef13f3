// The viewer pages of the media area behind the previews' AttachmentViewers port.
#pragma once

#include "ui/messages/preview_functions.h"

namespace mervo {

// Adds no fields of its own, so nothing carries over from one call to the next. The format checks
// borrow the path only for the call, while the show methods take their arguments by value, because
// the viewer they start goes on after the method has returned.
class MediaAreaViewers final : public AttachmentViewers {
 public:
  bool isSupportedAudioFormat(const QString& path) override;
  void showAudioPlayer(std::shared_ptr<ChatMessage> message, QString path) override;
  bool isSupportedImageFormat(const QString& path) override;
  void presentSlideshow(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message) override;
  bool isSupportedMDFileFormat(const QString& path) override;
  void showMarkdownViewer(std::shared_ptr<ChatMessage> message,
                          std::shared_ptr<FileData> fileData) override;
  bool isSupportedPdfFileFormat(const QString& path) override;
  void showPdfViewer(std::shared_ptr<ChatMessage> message,
                     std::shared_ptr<FileData> fileData) override;
  void showUnsupportedAttachment(std::shared_ptr<ChatMessage> message,
                                 std::shared_ptr<FileData> fileData) override;
  // removeFileOnClose is passed on unchanged; this class does not touch the file itself.
  void showImageViewer(std::shared_ptr<ChatMessage> message, QString path,
                       bool removeFileOnClose) override;
};

}  // namespace mervo
