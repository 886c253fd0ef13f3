/*
 * Shows a page for an attachment that gets no preview: a picture for its file type, its name, a
 * line with type and size, and the message's caption in a translucent box at the bottom. The
 * constructor builds everything once from the message and the file record, either of which may be
 * null. The caption box lies over the body outside the layout, so each resize places it again
 * through placeCaption. A click beside the title bar hides or shows the caption.
 */
#include "ui/media/unsupported_attachment_widget.h"

#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/file_types.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "model/files.h"
#include "state/device_state.h"
#include "ui/kernel/blur.h"
#include "ui/media/viewer_title_bar.h"
#include "ui/messages/preview_functions.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger unsupportedAttachmentLogger(QStringLiteral("UnsupportedAttachmentWidget"));

constexpr int kPictureSize = 192;
constexpr int kPictureTop = 128;
constexpr double kCaptionShare = 0.3;
constexpr double kCaptionBlur = 12;

QLabel* centredText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  // At most 10 lines; the rest is cut with an ellipsis by the eliding of the last line.
  label->setMaximumHeight(label->fontMetrics().lineSpacing() * 10);
  return label;
}

// The blurred, tinted box behind the caption text.
class CaptionBox : public QWidget {
 public:
  CaptionBox(const QString& caption, QWidget* behind, QWidget* parent)
      : QWidget(parent), _behind(behind) {
    setObjectName(QStringLiteral("captionBox"));
    const int inset = DeviceState::isTabletOrDesktop() ? 24 : 12;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Lets the backdrop and tint painted by the box show through the scroll area and the text.
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* text = new QLabel(caption);
    text->setObjectName(QStringLiteral("captionText"));
    text->setWordWrap(true);
    text->setContentsMargins(inset, inset, inset, inset);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label was made without a parent; the scroll area takes ownership here.
    scroll->setWidget(text);
    layout->addWidget(scroll);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The page content behind the box; the box is not part of it.
    if (_behind) {
      // Box and body are children of the same widget, so subtracting the body's position gives the
      // box in body coordinates: a box at y = 560 over a body at y = 40 covers the body from 520
      // on.
      const QRect area = geometry().translated(-_behind->pos());
      const QImage backdrop = blurredBackdrop(_behind, area, kCaptionBlur);
      if (!backdrop.isNull()) painter.drawImage(rect(), backdrop);
    }
    QColor tint =
        PlatformTheme::instance().isDarkMode(this) ? QColor(Qt::black) : CustomColors::gray2();
    // 160 of 255 is about 63 percent, so the blurred content stays visible under the tint while
    // the text remains readable.
    tint.setAlpha(160);
    painter.fillRect(rect(), tint);
  }

 private:
  // Becomes null when the body is destroyed first; the box then paints its tint alone.
  QPointer<QWidget> _behind;
};

}  // namespace

// Joins what is known: "Text" and "5 KB" give "Text, 5 KB", one alone stands without the comma.
// With neither the result is empty, and the constructor then adds no label for it.
QString unsupportedAttachmentDetails(const std::optional<QString>& description,
                                     const std::optional<QString>& size) {
  if (description && size) return *description + QStringLiteral(", ") + *size;
  if (description) return *description;
  if (size) return *size;
  return {};
}

UnsupportedAttachmentWidget::UnsupportedAttachmentWidget(std::shared_ptr<ChatMessage> message,
                                                         std::shared_ptr<FileData> fileData,
                                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("unsupportedAttachment"));
  unsupportedAttachmentLogger.fine(
      QStringLiteral("initState: called (%1)").arg(quintptr(this), 0, 16));
  // An empty name counts as none. It is kept apart from the displayed name, whose fallback is a
  // translated word and not a file name to look a type up by.
  const std::optional<QString> recordName =
      fileData && fileData->name && !fileData->name->isEmpty() ? fileData->name : std::nullopt;
  const QString name = recordName ? *recordName : l10n::S::current()->file();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _titleBar = new ViewerTitleBar(name, viewerDateText(message.get()), fileData, this);
  column->addWidget(_titleBar);

  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("unsupportedBody"));
  auto* body = new QVBoxLayout(_body);
  body->setContentsMargins(24, kPictureTop, 24, 24);
  body->setSpacing(12);
  // With no recorded name, the picture is looked up by this fixed name; the type description below
  // has a fixed name of its own.
  const QString pictureName =
      recordName ? *recordName : QStringLiteral("document.generic_document");
  // The key and the picture come from the same name, so they describe the same file type.
  _pictureKey = preview_functions::fileTypeAssetKeyForFilename(pictureName);
  QWidget* picture = preview_functions::fileTypeImageForFilename(pictureName, kPictureSize);
  picture->setParent(_body);
  body->addWidget(picture, 0, Qt::AlignHCenter);
  _name = centredText(name, _body);
  _name->setObjectName(QStringLiteral("unsupportedName"));
  body->addWidget(_name);
  const QString extensionOf = recordName ? *recordName : QStringLiteral("a.generic_file");
  const std::optional<QString> description = fileType2Desc(ovFileExtension(extensionOf));
  // Without a decrypted size the details hold the type alone.
  const std::optional<QString> size = fileData && fileData->decryptedSize
                                          ? std::optional(_filesize(*fileData->decryptedSize))
                                          : std::nullopt;
  _details = unsupportedAttachmentDetails(description, size);
  if (!_details.isEmpty()) {
    QLabel* details = centredText(_details, _body);
    details->setObjectName(QStringLiteral("unsupportedDetails"));
    body->addWidget(details);
  }
  // Takes up the spare height, so the picture and texts stay at the top instead of spreading out.
  body->addStretch();
  column->addWidget(_body, 1);

  const std::optional<QString> caption =
      message ? chat_list_rep::chatMessageCaption(*message) : std::nullopt;
  if (caption && !caption->isEmpty()) {
    // Created only for a caption with text, so _caption may be null and the other methods check
    // it. It is a child of the page and not of the body, since it paints a blurred picture of the
    // body and must not be part of that.
    _caption = new CaptionBox(*caption, _body, this);
    // Above the body, which fills the same area.
    _caption->raise();
  }
}

QString UnsupportedAttachmentWidget::nameText() const {
  return _name->text();
}

// Full screen affects the caption alone; the title bar stays, unlike in PdfFileViewer.
void UnsupportedAttachmentWidget::toggleFullScreen() {
  _fullScreen = !_fullScreen;
  if (_caption) _caption->setVisible(!_fullScreen);
}

void UnsupportedAttachmentWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Releases that the child widgets leave unhandled arrive here. Those over the title bar are left
  // out, so a click beside its buttons does not hide the caption.
  if (!_titleBar->geometry().contains(event->position().toPoint())) toggleFullScreen();
}

void UnsupportedAttachmentWidget::resizeEvent(QResizeEvent*) {
  placeCaption();
}

void UnsupportedAttachmentWidget::placeCaption() {
  if (!_caption) return;
  const int maxHeight = int(height() * kCaptionShare);
  const int wanted = _caption->sizeHint().height();
  // At least 48 high, but the share of the page wins. At a page height of 800 the limit is 240: a
  // wanted height of 30 becomes 48 and one of 500 becomes 240, with the text scrolling inside. At
  // a page height of 100 the box gets 30.
  const int h = std::min(maxHeight, std::max(wanted, 48));
  // Full width, against the bottom edge.
  _caption->setGeometry(0, height() - h, width(), h);
}

QCoro::Task<> showUnsupportedAttachment(std::shared_ptr<ChatMessage> message,
                                        std::shared_ptr<FileData> fileData) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  RouteBuilder builder = [message, fileData](const QVariant&) -> QWidget* {
    return new UnsupportedAttachmentWidget(message, fileData);
  };
  RouteOptions options{RouteKind::page, false};
  // The push is not awaited, so this task completes without waiting for the page to be closed,
  // where showPdfViewer waits.
  runDetached(navigator->push(kUnsupportedAttachmentRoute, std::move(builder), options),
              QStringLiteral("showUnsupportedAttachment"));
}

}  // namespace mervo
