// The media message views: image, video, GIF, vector animation, audio and file. One family on
// the message-view base: each finds its attachment's file record and preview through a
// MediaLookup, follows the message, the store and the file controller, and draws a bubble with
// the preview box, its texts and a citation box. What tells the members apart is a descriptor.
#pragma once

#include "functions/change_notifier.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/media_lookup.h"
#include "ui/messages/message_view_base.h"
#include "ui/messages/message_view_parts.h"

#include <QBoxLayout>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPointer>

namespace mervo {

class ChatBubble;

enum class MediaViewKind { image, video, gif, lottie, audio, file };

// What tells the members apart outside the drawing.
struct MediaMember {
  MediaViewKind kind = MediaViewKind::image;
  QString tag;  // "IMW", ...
  const Logger* logger = nullptr;
  // Desktop, then phone; empty: the preview keeps its own height.
  QList<int> previewHeights;
  bool keepsPlainText = false;
  bool keepsSizeText = false;
};
const MediaMember& mediaMember(MediaViewKind kind);

// The file view's placeholder and description line.
struct AttachmentPreviewImage {
  bool thumbnail = false;  // the thumbnail bytes cover the box, else an icon at 64 × 64
  QByteArray thumbnailBytes;
  QString iconLookupName;  // the name, else the kind name ("file.generic_document")
  QString descriptionLine;
  QMargins bubblePadding;

  friend bool operator==(const AttachmentPreviewImage&, const AttachmentPreviewImage&) = default;
};

struct MediaInputs {
  MediaViewKind kind = MediaViewKind::image;
  const Chat* chat = nullptr;
  const ChatMessage* message = nullptr;
  const ChatMessage* previous = nullptr;
  const ChatMessage* next = nullptr;
  MessagePreviewType previewType = MessagePreviewType::normal;
  bool hasBackgroundImage = false;
  bool hasCitationHandler = false;
  bool shown = false;  // the lookup holds record and preview and is not loading
  double width = 160;  // the box (the view's width and height)
  double height = 160;
  QString plainText;  // the kept texts
  QString sizeText;
  QString previousDescriptionLine;  // the file view keeps it over thumbnail redraws
};

// The pure drawing description of one redraw.
struct MediaLook {
  MediaViewKind kind = MediaViewKind::image;
  ChatMessageDirection direction = ChatMessageDirection::toMe;
  bool placeholder = true;
  double boxWidth = 160;
  double boxHeight = 160;
  BubbleFrame frame;
  bool transparent = false;
  std::optional<QMargins> padding;  // none: the shape's default
  std::optional<QString> caption;   // the image's caption block, the file's caption
  std::optional<QString> text;      // the video and GIF text block, the audio's second line
  std::optional<QString> label;     // the audio's "Audio recording"
  QString descriptionLine;          // the file view
  AttachmentPreviewImage fileImage;
  bool showsCitation = false;
  bool showsStrip = false;
  bool nameOverlay = false;  // the name on a label over the preview, else a line above it
  int maxLines = 0;          // 0: no limit
  double textWidth = 0;
  double wantedWidth = 0;
  double widthLimit = 0;
  QMargins aroundColumn;

  friend bool operator==(const MediaLook&, const MediaLook&) = default;
};

namespace media_view_rules {

// The kept plain text (description, or "Image", "Video", "Audio", a duration).
QString plainText(const ChatMessage& message);
// `_filesize` of the attachment's size, "-" without one.
QString sizeText(const ChatMessage& message);
// "name (type, size)", "name (size)", "type, size" or the size alone.
QString descriptionLine(const QString& name, const QString& typeDescription,
                        const QString& sizeText);
AttachmentPreviewImage attachmentPreviewImage(const ChatMessage& message, const QString& sizeText,
                                              const QString& previousDescriptionLine);
MediaLook describe(QWidget* context, const MediaInputs& inputs);
// The placeholder picture while there is no preview.
QImage noPreviewImage();

}  // namespace media_view_rules

class MediaMessageWidget : public MessageViewBase {
  Q_OBJECT

 public:
  MediaMessageWidget(MediaViewKind kind, const MessageViewArguments& arguments,
                     QWidget* parent = nullptr);
  ~MediaMessageWidget() override;

  const MediaLook& look() const { return _look; }
  const MediaLookup& lookup() const { return _lookup; }
  ChatBubble* bubble() const { return _bubble; }
  bool fileListenerRegistered() const { return _fileListener.listening(); }

  void _stateChanged() override;

 protected:
  QWidget* build() override;
  void listenersAdded() override;
  void afterItemChanged() override { _stateChanged(); }

 private:
  void recomputeTexts();
  // The texts and the lookup after a change of the message or its file.
  void takeState();
  // The look for the present state, as a build would draw it.
  MediaLook nextLook();
  void _loadDone();
  bool replacePreviewBox();
  QWidget* previewBox();
  QWidget* textBlock();
  QWidget* column();

  const MediaMember& _member;
  MessageViewInputs _in;
  std::optional<int> _index;
  std::optional<AttachmentTapHandler> _onAttachmentTap;
  std::shared_ptr<MediaFileLookups> _files;
  MediaLookup _lookup;
  QString _plainText;
  QString _sizeText;
  MediaLook _look;
  ChatBubble* _bubble = nullptr;
  // The preview box in the built column, and that column.
  QPointer<QWidget> _previewSlot;
  QPointer<QBoxLayout> _column;
  ChangeSubscription _fileListener;
};

class ImageMessageWidget final : public MediaMessageWidget {
  Q_OBJECT
 public:
  explicit ImageMessageWidget(const MessageViewArguments& a, QWidget* parent = nullptr)
      : MediaMessageWidget(MediaViewKind::image, a, parent) {}
};
class VideoMessageWidget final : public MediaMessageWidget {
  Q_OBJECT
 public:
  explicit VideoMessageWidget(const MessageViewArguments& a, QWidget* parent = nullptr)
      : MediaMessageWidget(MediaViewKind::video, a, parent) {}
};
class GifMessageWidget final : public MediaMessageWidget {
  Q_OBJECT
 public:
  explicit GifMessageWidget(const MessageViewArguments& a, QWidget* parent = nullptr)
      : MediaMessageWidget(MediaViewKind::gif, a, parent) {}
};
class LottieMessageWidget final : public MediaMessageWidget {
  Q_OBJECT
 public:
  explicit LottieMessageWidget(const MessageViewArguments& a, QWidget* parent = nullptr)
      : MediaMessageWidget(MediaViewKind::lottie, a, parent) {}
};
class AudioMessageWidget final : public MediaMessageWidget {
  Q_OBJECT
 public:
  explicit AudioMessageWidget(const MessageViewArguments& a, QWidget* parent = nullptr)
      : MediaMessageWidget(MediaViewKind::audio, a, parent) {}
};
class AttachmentMessageWidget final : public MediaMessageWidget {
  Q_OBJECT
 public:
  explicit AttachmentMessageWidget(const MessageViewArguments& a, QWidget* parent = nullptr)
      : MediaMessageWidget(MediaViewKind::file, a, parent) {}
};

}  // namespace mervo
