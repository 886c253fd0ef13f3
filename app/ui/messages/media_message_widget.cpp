/*
 * Shows a message with an attachment as a chat bubble; one widget class serves six kinds that
 * differ by a table entry and a few switches. The message's texts and the cache lookup flow
 * through nextLook into MediaInputs, describe turns these into a MediaLook, and column, previewBox
 * and textBlock make widgets from the stored _look, which must therefore be set first. File
 * changes and finished loads both enter through takeState; a finished load then tries to swap just
 * the preview box, while a file change refreshes the view. Until record and preview are both
 * found, a placeholder takes the preview's place.
 */
#include "ui/messages/media_message_widget.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/file_functions.h"
#include "functions/file_types.h"
#include "functions/image_functions.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "state/device_state.h"
#include "ui/messages/citation_message_widget.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/self_destructing_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

// These live as long as the program: the table in mediaMember keeps pointers to them and the
// view's MediaLookup holds a plain reference, so a logger with a shorter life would dangle.
const Logger imageViewLogger(QStringLiteral("ImageMessageWidget"));
const Logger videoViewLogger(QStringLiteral("VideoMessageWidget"));
const Logger gifViewLogger(QStringLiteral("GifMessageWidget"));
const Logger lottieViewLogger(QStringLiteral("LottieMessageWidget"));
const Logger audioViewLogger(QStringLiteral("AudioMessageWidget"));
const Logger attachmentViewLogger(QStringLiteral("AttachmentMessageWidget"));

// A picture scaled to cover its box (cropped, never distorted), or centred inside it at most
// `share` of the box: a placeholder filling the box reached into the bubble's rounded corners.
class MediaPlaceholderBox final : public QWidget {
 public:
  MediaPlaceholderBox(QImage image, bool cover, double share = 1)
      : _image(std::move(image)), _cover(cover), _share(share) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // A file without a thumbnail passes a null image: nothing is painted and the icon laid out
    // inside the box is all that shows.
    if (_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    const QSizeF room = _cover ? box : box * _share;
    const QSizeF scaled =
        QSizeF(_image.size())
            .scaled(room, _cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // In a 160 by 160 box a covering picture of 320 by 160 keeps its size and starts at x = -80,
    // losing 80 on both sides. With cover off and a share of 0.5 it has 80 by 80 of room, becomes
    // 80 by 40 and starts at (40, 60).
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    painter.setClipRect(rect());
    painter.drawImage(target, _image);
  }

 private:
  QImage _image;
  bool _cover;
  double _share;
};

QVBoxLayout* columnLayout(QWidget* box, QMargins margins = {}) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  return layout;
}

// The returned box has no parent yet; the caller has to put it into a layout, which gives it an
// owner.
QWidget* wrapped(QWidget* child, QMargins margins) {
  auto* box = new QWidget();
  columnLayout(box, margins)->addWidget(child);
  return box;
}

QLabel* selectableText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                       const QString& name) {
  auto* label = new WrappingLabel(text);
  label->setObjectName(name);
  // Message text is shown literally; with the label's automatic format, text that looks like HTML
  // would be rendered as markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
  // HexArgb keeps the alpha of the colour, which the default form of name() would drop.
  label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  // Zero means no limit. With a line spacing of 18 and two lines the label can grow to 36 pixels.
  if (maxLines > 0) label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines);
  return label;
}

}  // namespace

// The enumerator's value is the index, so entries must stand in the order of MediaViewKind and a
// new kind needs its entry at the matching position; otherwise a view gets another kind's tag,
// logger and flags. The image entry keeps neither plain text nor size text, because describe reads
// the caption from the message itself; the file entry keeps both.
const MediaMember& mediaMember(MediaViewKind kind) {
  static const MediaMember members[] = {
      {MediaViewKind::image, QStringLiteral("IMW"), &imageViewLogger, {}, false, false},
      {MediaViewKind::video, QStringLiteral("VMW"), &videoViewLogger, {96}, true, false},
      {MediaViewKind::gif, QStringLiteral("GiMW"), &gifViewLogger, {96, 64}, true, false},
      {MediaViewKind::lottie, QStringLiteral("LoMW"), &lottieViewLogger, {96, 64}, true, false},
      {MediaViewKind::audio, QStringLiteral("AuMW"), &audioViewLogger, {}, true, false},
      {MediaViewKind::file, QStringLiteral("AtMW"), &attachmentViewLogger, {}, true, true},
  };
  return members[static_cast<int>(kind)];
}

namespace media_view_rules {

QString plainText(const ChatMessage& message) {
  return chat_list_rep::chatMessagePlainTextContent(message);
}

// A dash stands for an unknown size, whether the attachment or only its size is absent.
QString sizeText(const ChatMessage& message) {
  const std::shared_ptr<Attachment> attachment = message.attachment();
  if (!attachment || !attachment->size) return QStringLiteral("-");
  return _filesize(*attachment->size);
}

// With name "a.pdf", type "PDF" and size "2 MB" the line is "a.pdf (PDF, 2 MB)"; without the type
// "a.pdf (2 MB)", without the name "PDF, 2 MB", and with neither just "2 MB".
QString descriptionLine(const QString& name, const QString& typeDescription,
                        const QString& sizeText) {
  if (!name.isEmpty()) {
    return typeDescription.isEmpty() ? name + QStringLiteral(" (") + sizeText + u')'
                                     : name + QStringLiteral(" (") + typeDescription +
                                           QStringLiteral(", ") + sizeText + u')';
  }
  if (!typeDescription.isEmpty()) return typeDescription + QStringLiteral(", ") + sizeText;
  return sizeText;
}

// Chooses between a thumbnail and a file type icon for the file kind. A thumbnail composes no new
// description line but hands the previous one through; if that is still empty, textBlock leaves
// the line out.
AttachmentPreviewImage attachmentPreviewImage(const ChatMessage& message, const QString& sizeText,
                                              const QString& previousDescriptionLine) {
  AttachmentPreviewImage result;
  const std::shared_ptr<Attachment> attachment = message.attachment();
  const QString name = attachment ? attachment->name.value_or(QString()) : QString();
  // Messages of other types never get a thumbnail here, and below they fall back to the generic
  // document name when the attachment has no name.
  const std::optional<QByteArray> thumbnail =
      message.type == ChatMessageType::regularMessage ? message.contentPreview() : std::nullopt;
  if (thumbnail && !thumbnail->isEmpty()) {
    result.thumbnail = true;
    result.thumbnailBytes = *thumbnail;
    result.descriptionLine = previousDescriptionLine;
    result.bubblePadding = QMargins();
    return result;
  }
  const MessageContentType type =
      message.type == ChatMessageType::regularMessage && message.chatMessageData
          ? message.chatMessageData->contentType
          : MessageContentType::unspecified;
  QString kindName = QStringLiteral("file.generic_document");
  if (type == MessageContentType::albumAudio) kindName = QStringLiteral("file.audio");
  if (type == MessageContentType::albumImage) kindName = QStringLiteral("file.image");
  if (type == MessageContentType::albumVideo) kindName = QStringLiteral("file.video");
  // The real file name wins over the content type. A nameless audio message looks up "file.audio",
  // and the type description comes from the same string, so icon and text agree.
  result.iconLookupName = name.isEmpty() ? kindName : name;
  const QString typeDescription =
      fileType2Desc(ovFileExtension(result.iconLookupName)).value_or(QString());
  result.descriptionLine = descriptionLine(name, typeDescription, sizeText);
  result.bubblePadding = QMargins(0, 8, 0, 0);
  return result;
}

QImage noPreviewImage() {
  // At the asset's own resolution: the box is 160 wide, and the 32-pixel default scaled up to
  // it was blurred and blocky.
  static const QImage image =
      ovAssetImageNamed(QStringLiteral("placeholders/no_preview.png"), Qt::KeepAspectRatio, 0);
  return image;
}

// Collects every decision about the bubble in one value, which replacePreviewBox can compare with
// the current one to see whether a rebuild is needed. `in.message` must not be null.
MediaLook describe(QWidget* context, const MediaInputs& in) {
  const ChatMessage& message = *in.message;
  const MediaViewKind kind = in.kind;
  MediaLook look;
  look.kind = kind;
  look.direction = message_view_rules::directionOf(message);
  const bool fromMe = look.direction == ChatMessageDirection::fromMe;
  look.placeholder = !in.shown;
  look.boxWidth = in.width;
  look.boxHeight = in.height;
  look.frame = message_view_parts::attachmentBubbleFrame(context, in.chat, message, in.previous,
                                                         in.next, in.hasBackgroundImage);
  const auto& data = message.chatMessageData;
  // The citation is shown only when a handler was supplied; column relies on this check when it
  // dereferences the message data and its citation.
  look.showsCitation = in.hasCitationHandler && data && data->citation;
  look.showsStrip = message.isSelfDestructingMessage() && fromMe;
  look.maxLines = in.previewType == MessagePreviewType::small ? 2 : 0;

  std::optional<QString> measured;
  switch (kind) {
    case MediaViewKind::image: {
      if (message.type == ChatMessageType::regularMessage && data && data->content) {
        look.caption = chat_list_rep::chatMessageCaption(message);
        // An empty caption counts as none, or textBlock would draw a hairline box with nothing in
        // it.
        if (look.caption && look.caption->isEmpty()) look.caption.reset();
      }
      measured = look.caption;
      look.nameOverlay = true;
      break;
    }
    case MediaViewKind::video:
      if (!in.plainText.isEmpty()) look.text = in.plainText;
      measured = look.text;
      look.nameOverlay = true;
      look.aroundColumn = QMargins(0, 0, 0, 12);
      break;
    case MediaViewKind::gif:
    case MediaViewKind::lottie:
      if (!in.plainText.isEmpty()) look.text = in.plainText;
      measured = in.plainText;
      // A bare animation has no bubble behind it; text or a citation brings the fill back.
      look.transparent = !look.text && !look.showsCitation;
      break;
    case MediaViewKind::audio:
      look.label = l10n::S::current()->audioRecording();
      if (!in.plainText.isEmpty()) look.text = in.plainText;
      measured = in.plainText;
      look.padding = QMargins();
      break;
    case MediaViewKind::file: {
      look.fileImage = attachmentPreviewImage(message, in.sizeText, in.previousDescriptionLine);
      look.descriptionLine = look.fileImage.descriptionLine;
      look.padding = look.fileImage.bubblePadding;
      if (!in.plainText.isEmpty()) look.caption = in.plainText;
      measured = in.plainText;
      break;
    }
  }
  // These kinds get the content inset around the whole column. Image and video keep the preview
  // free of it and apply it to citation and text separately.
  if (kind != MediaViewKind::image && kind != MediaViewKind::video) {
    const QMargins inset = look.frame.contentInset;
    look.aroundColumn = QMargins(inset.left(), inset.top(), inset.right(), inset.bottom() + 12);
  }
  // This has to come before the shadow colour, which for the animated kinds is worked out from the
  // fill.
  if (look.transparent) {
    look.frame.fill = Qt::transparent;
  }
  if (in.hasBackgroundImage) {
    if (kind == MediaViewKind::image || kind == MediaViewKind::video) {
      // Image and video take their shadow from the configured bubble colour, not from the frame's
      // fill; fromRgba keeps that colour's alpha.
      const QColor background =
          QColor::fromRgba(AppearanceSettingsManager::instance().backgroundColorForChatBubble(
              message_view_parts::bubbleColorContext(context), look.direction, in.chat));
      look.frame.shadowColor = ui_functions::chatBubbleShadowColor(context, background);
    } else {
      look.frame.shadowColor = ui_functions::chatBubbleShadowColor(context, look.frame.fill);
    }
  }

  look.textWidth = wrapper_functions::calculateMessageTextSizes(
                       context, in.chat, look.showsCitation, message, measured, in.previewType, 1)
                       .contentWidth;
  look.wantedWidth = std::max(look.textWidth, in.width);
  const double minimum = look.showsCitation ? 250 : 150;
  // An own animation 160 wide with narrower text gets 160 + 12 + 14 = 186, a received one 160 + 20
  // + 14 = 194; with a citation both rise to the minimum of 250. An image of the same width stays
  // at 160.
  if (kind == MediaViewKind::gif || kind == MediaViewKind::lottie || kind == MediaViewKind::file) {
    look.widthLimit = std::max(look.wantedWidth + (fromMe ? 12 : 20) + 14, minimum);
  } else {
    look.widthLimit = std::max(look.wantedWidth, minimum);
  }
  return look;
}

}  // namespace media_view_rules

// Members are initialised in declaration order, so _files has to be declared before _lookup, which
// takes a copy of it. The callback can hold a bare `this`: _lookup is part of this view and drops
// completions that arrive after its own end.
MediaMessageWidget::MediaMessageWidget(MediaViewKind kind, const MessageViewArguments& arguments,
                                       QWidget* parent)
    : MessageViewBase(arguments.chat, arguments.message, mediaMember(kind).tag,
                      *mediaMember(kind).logger, parent),
      _member(mediaMember(kind)),
      _in(arguments),
      _index(arguments.index),
      _onAttachmentTap(arguments.onAttachmentTap),
      _files(MediaFileLookups::current()),
      _lookup(_files, *mediaMember(kind).logger, [this] { _loadDone(); }) {
  // An optional holding an empty function would pass the check in build and throw when tapped, so
  // it is turned into no handler at all.
  if (_onAttachmentTap && !*_onAttachmentTap) _onAttachmentTap.reset();
  setObjectName(QStringLiteral("mediaMessage"));
  logger().fine(QStringLiteral("init: My key = ") +
                _in.contentKey.value_or(QStringLiteral("null")));
  // Texts and lookup come before the first redraw because nextLook reads both; on a cache hit the
  // first picture is then already the real preview.
  recomputeTexts();
  const std::shared_ptr<Attachment> attachment = message()->attachment();
  std::optional<QString> guid;
  // An empty GUID is treated like a missing attachment: start loads nothing and stays in its
  // loading state, so the placeholder is shown.
  if (attachment && !attachment->guid().isEmpty()) guid = attachment->guid();
  _lookup.start(guid);
  redraw();
}

MediaMessageWidget::~MediaMessageWidget() {
  _fileListener.stop();
}

void MediaMessageWidget::listenersAdded() {
  QPointer<MediaMessageWidget> self(this);
  // The guarded pointer turns a notification that arrives after the view is gone into a no-op.
  _fileListener = _files->subscribe([self] {
    if (self) self->_stateChanged();
  });
}

void MediaMessageWidget::recomputeTexts() {
  if (_member.keepsPlainText) _plainText = media_view_rules::plainText(*message());
  if (_member.keepsSizeText) _sizeText = media_view_rules::sizeText(*message());
}

// Handles a change of the files: the lookup may find the record now or start another load, and the
// view is refreshed in either case.
void MediaMessageWidget::_stateChanged() {
  logger().fine(QStringLiteral("---------=========> stateChanged ") + listenerTag());
  takeState();
  refresh();
}

void MediaMessageWidget::takeState() {
  recomputeTexts();
  const std::shared_ptr<Attachment> attachment = message()->attachment();
  std::optional<QString> guid;
  if (attachment && !attachment->guid().isEmpty()) guid = attachment->guid();
  // For a view still waiting, this cache lookup is also what takes up a finished load, since
  // awaitLoad discards the record it gets. The lookup itself limits how many loads can follow.
  _lookup.stateChanged(guid);
}

// A record already in the caches loads in the frame that built the view: made again whole, the
// view would be built twice in that frame. When the load changes nothing but the preview box,
// only the box is made again.
void MediaMessageWidget::_loadDone() {
  logger().fine(QStringLiteral("---------=========> loadDone ") + listenerTag());
  takeState();
  if (!replacePreviewBox()) refresh();
}

// Returns false, with _look untouched, when nothing is built yet or when more than the placeholder
// flag differs; the caller must then refresh. On success the rest of the bubble stays as it is.
bool MediaMessageWidget::replacePreviewBox() {
  if (!_previewSlot || !_column || _column->indexOf(_previewSlot) < 0) return false;
  const MediaLook next = nextLook();
  MediaLook unchanged = next;
  // Levelling the flag lets the comparison ignore the one expected difference, the step from
  // placeholder to preview; any other difference it finds calls for a full rebuild.
  unchanged.placeholder = _look.placeholder;
  if (!(unchanged == _look)) return false;
  // previewBox reads _look, so the new one has to be in place before the fresh box is made.
  _look = next;
  QWidget* old = _previewSlot;
  QWidget* fresh = previewBox();
  // replaceWidget hands back the old layout item, which now belongs to the caller; deleting it
  // leaves the old widget itself alive.
  delete _column->replaceWidget(old, fresh);
  // The old box may be the sender of the event that led here.
  old->hide();
  old->deleteLater();
  _previewSlot = fresh;
  // Qt does not show a child at once when it is added to a parent that is already visible.
  if (isVisible()) fresh->show();
  return true;
}

// Makes either the placeholder or the real preview, under the same key as object name, and passes
// it on for the contact name. The key falls back to "mediaPreview" when the view has no content
// key.
QWidget* MediaMessageWidget::previewBox() {
  QWidget* box = nullptr;
  const QString key = _in.contentKey.value_or(QStringLiteral("mediaPreview"));
  if (_look.placeholder) {
    // Only a file's thumbnail fills the box. The other kinds show the no-preview picture within
    // half of it, at most 80 by 80 in a box of 160, and a file without a thumbnail gets a centred
    // icon.
    const bool cover = _look.kind == MediaViewKind::file && _look.fileImage.thumbnail;
    QImage image;
    if (_look.kind == MediaViewKind::file) {
      if (cover) image = pictureFromData(_look.fileImage.thumbnailBytes);
    } else {
      image = media_view_rules::noPreviewImage();
    }
    constexpr double kPlaceholderShare = 0.5;
    auto* placeholder = new MediaPlaceholderBox(image, cover, kPlaceholderShare);
    placeholder->setObjectName(key);
    placeholder->setProperty("previewElement", QStringLiteral("placeholder"));
    placeholder->setFixedSize(int(std::round(_look.boxWidth)), int(std::round(_look.boxHeight)));
    if (_look.kind == MediaViewKind::file && !cover) {
      auto* layout = columnLayout(placeholder);
      layout->addWidget(
          preview_functions::fileTypeImageForFilename(_look.fileImage.iconLookupName, 64), 0,
          Qt::AlignCenter);
    }
    box = placeholder;
  } else {
    // Dereferencing the preview relies on _look being fresh from nextLook: the placeholder flag is
    // off only when the lookup holds both record and preview.
    box = preview_functions::filePreviewWidget(key, _lookup.record(), *_lookup.preview());
  }
  // The box has the view's fixed size: it is limited to the view's width already.
  QWidget* limited = box;
  return wrapper_functions::wrapWithContactNameIfNeeded(
      chat().get(), this, _look.direction, message_view_rules::isGroupChat(chat().get()),
      *message(), limited, _look.nameOverlay,
      QPoint(_look.frame.contentInset.left(), _look.frame.contentInset.top()));
}

// Returns null when an image, video or animation has no text, and column then adds nothing; audio
// and file always get a box. Colours and line limit come from _look, so the text follows the same
// decisions as the bubble.
QWidget* MediaMessageWidget::textBlock() {
  const QColor color = message_view_parts::messageTextColor(this, _look.direction, chat().get());
  const QMargins inset = _look.frame.contentInset;
  switch (_look.kind) {
    case MediaViewKind::image: {
      if (!_look.caption) return nullptr;
      auto* box = new TopHairlineBox(PlatformTheme::instance().themeOf(this).dividerColor);
      box->setObjectName(QStringLiteral("captionBox"));
      columnLayout(box, inset + QMargins(0, 0, 0, 8))
          ->addWidget(selectableText(*_look.caption, wrapper_functions::textStyle(this, true),
                                     color, _look.maxLines, QStringLiteral("caption")));
      // As wide as the bubble: its text asks for its own width, up to the bubble's limit.
      return wrapped(box, QMargins(0, 4, 0, 0));
    }
    case MediaViewKind::video:
      if (!_look.text) return nullptr;
      return wrapped(selectableText(*_look.text, wrapper_functions::textStyle(this, true), color,
                                    _look.maxLines, QStringLiteral("mediaText")),
                     inset + QMargins(0, 0, 0, 8));
    case MediaViewKind::gif:
    case MediaViewKind::lottie:
      if (!_look.text) return nullptr;
      return wrapped(selectableText(*_look.text, wrapper_functions::textStyle(this, true), color,
                                    _look.maxLines, QStringLiteral("mediaText")),
                     QMargins(0, 8, 0, 8));
    case MediaViewKind::audio: {
      auto* box = new QWidget();
      auto* layout = columnLayout(box);
      QFont labelFont =
          message_view_parts::themeFont(this, currentTextTheme().titleSmall(), QFont::Medium);
      labelFont.setItalic(true);
      const QColor faded = message_view_parts::fadedInk(color, _look.frame.fill, 0.6);
      QLabel* label =
          selectableText(*_look.label, labelFont, faded, 1, QStringLiteral("audioLabel"));
      label->setAlignment(Qt::AlignHCenter);
      layout->addWidget(wrapped(label, QMargins(4, 8, 4, 0)));
      if (_look.text) {
        // Starting from the label's font keeps the text at the same size and weight; only the
        // italics are taken back.
        QFont font = labelFont;
        font.setItalic(false);
        QLabel* text =
            selectableText(*_look.text, font, color, _look.maxLines, QStringLiteral("mediaText"));
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(wrapped(text, inset));
      }
      return box;
    }
    case MediaViewKind::file: {
      auto* box = new QWidget();
      auto* layout = columnLayout(box);
      if (!_look.descriptionLine.isEmpty()) {
        // The factor is about 0.5, so the description line is fainter than the audio label with
        // its 0.6.
        const QColor faded = message_view_parts::fadedInk(color, _look.frame.fill, 128 / 255.0);
        QLabel* line =
            selectableText(_look.descriptionLine,
                           message_view_parts::themeFont(this, currentTextTheme().bodySmall()),
                           faded, _look.maxLines, QStringLiteral("descriptionLine"));
        line->setAlignment(Qt::AlignHCenter);
        layout->addWidget(wrapped(line, QMargins(0, 8, 0, 0)));
      }
      if (_look.caption) {
        layout->addWidget(
            wrapped(selectableText(*_look.caption, wrapper_functions::textStyle(this, true), color,
                                   _look.maxLines, QStringLiteral("caption")),
                    QMargins(0, 8, 0, 8)));
      }
      return box;
    }
  }
  return nullptr;
}

// Stacks strip, citation, preview and text from top to bottom, leaving out those _look does not
// ask for.
QWidget* MediaMessageWidget::column() {
  auto* box = new QWidget();
  auto* layout = columnLayout(box, _look.aroundColumn);
  if (_look.showsStrip) layout->addWidget(new SelfDestructInfoWidget());
  if (_look.showsCitation) {
    auto* citation = new CitationMessageWidget(chat(), *message()->chatMessageData->citation,
                                               _in.onHighlightCitation, _look.direction);
    const bool inset = _look.kind == MediaViewKind::image || _look.kind == MediaViewKind::video;
    // For the other kinds the inset already surrounds the whole column, and adding it here would
    // indent the citation twice.
    layout->addWidget(inset ? wrapped(citation, _look.frame.contentInset) : citation);
  }
  // Slot and layout are remembered so that replacePreviewBox can later exchange this one widget in
  // place.
  _previewSlot = previewBox();
  _column = layout;
  layout->addWidget(_previewSlot, 0, Qt::AlignLeft);
  if (QWidget* text = textBlock()) layout->addWidget(text);
  return box;
}

// Not a pure query: it adjusts the lookup's preview and stores the resulting size there. Each
// successful lookup sets the size back to the preview's own, so the adjustment has to be repeated
// before every describe.
MediaLook MediaMessageWidget::nextLook() {
  if (_lookup.shown()) {
    FilePreview& adjusted = preview_functions::adjustFilePreviewSettings(
        this, _lookup.preview(), {30, 50}, _in.previewType,
        _member.previewHeights.isEmpty() ? std::nullopt
                                         : std::optional<QList<int>>(_member.previewHeights));
    // While nothing is shown this step is skipped, and a view that never had a preview uses the
    // lookup's initial 160 by 160.
    _lookup.setSize(adjusted.width, adjusted.height);
  }
  MediaInputs inputs;
  inputs.kind = _member.kind;
  inputs.chat = chat().get();
  inputs.message = message().get();
  inputs.previous = _in.previous.get();
  inputs.next = _in.next.get();
  inputs.previewType = _in.previewType;
  inputs.hasBackgroundImage = _in.hasBackgroundImage;
  inputs.hasCitationHandler = _in.onHighlightCitation.has_value();
  inputs.shown = _lookup.shown();
  inputs.width = _lookup.width();
  inputs.height = _lookup.height();
  inputs.plainText = _plainText;
  inputs.sizeText = _sizeText;
  // This still reads the look of the last build, so _look may be overwritten only after describe
  // has returned.
  inputs.previousDescriptionLine = _look.descriptionLine;
  return media_view_rules::describe(this, inputs);
}

// Makes the whole view anew from a fresh look: column, forward info, bubble, avatar row and
// finally the tap and long press handling.
QWidget* MediaMessageWidget::build() {
  _look = nextLook();

  QWidget* content = wrapper_functions::addForwardInfoIfNeeded(
      this, *message(), QMargins(8, 8, _look.frame.markerInset.right(), 8), column());
  _bubble = new ChatBubble({_look.frame.outline, content, _look.frame.margin, _look.frame.elevation,
                            _look.frame.fill, _look.frame.shadowColor, _look.padding});
  _bubble->setObjectName(QStringLiteral("mediaBubble"));
  // The limit is the content's: the bubble's margin and padding come on top, so that a preview
  // as wide as the limit is not cut.
  const QMargins padding = _bubble->padding();
  // The padding is read back from the bubble, because describe sets one only for audio and file. A
  // width limit of 185.3 becomes 186, and with side margins of 10 and 4 and no padding the bubble
  // may be 200 wide.
  const int limit = int(std::ceil(_look.widthLimit)) + _look.frame.margin.left() +
                    _look.frame.margin.right() + padding.left() + padding.right();
  QWidget* placed = message_view_parts::bubbleWithAvatar(chat().get(), message(), _bubble, limit,
                                                         _look.frame.bubbleType, _in.previous.get(),
                                                         _in.next.get());

  FinalWidgetOptions options;
  options.messagePreviewType = _in.previewType;
  // No tap is passed here; onTap is set below, and only if there is a handler.
  message_view_parts::addTapAndLongPress(options, this, std::nullopt, _in.onLongPress);
  if (_onAttachmentTap) {
    const QPointer<MediaMessageWidget> self(this);
    // The handler is copied into the closure, while the message is fetched at the time of the tap,
    // and only if the view still exists. Both positions are passed as the origin.
    options.onTap = [handler = *_onAttachmentTap, self] {
      if (self) handler(self->message(), QPointF(), QPointF());
    };
  }
  return wrapper_functions::finalWidget(placed, _look.direction, std::nullopt, options);
}

}  // namespace mervo
