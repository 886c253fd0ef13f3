/*
 * Builds and drives the window in which files are looked through, described and sent to one or
 * more chats. The presenter holds the files, the current page, the validity and the sending state;
 * its rebuilt signal runs SendAttachmentWidget::build(), which copies that state into long-lived
 * widgets and makes the progress view and the summary anew. User actions go the other way: page
 * turns, removal, sending and keys are passed to the presenter, which answers through its signals.
 * The presenter must exist before the bars are made, and the bars before the first build().
 * presentAttachments() is the entry point and puts the dialog on the root navigator.
 */
#include "ui/composer/send_attachment_widget.h"

#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/file_types.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/composer/display_message_configuration_widget.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/shared_colors.h"
#include "ui/media/paged_gallery.h"
#include "ui/media/video_player.h"
#include "ui/messages/preview_functions.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace mervo {
namespace {

constexpr int kPreviewIconSize = 256;
// The box around the progress texts takes this width too, so the texts line up with the ends of
// the bars.
constexpr int kProgressBarWidth = 300;
// Pictures are decoded at most this large for their page.
constexpr int kPreviewDecodeLimit = 1600;

QToolButton* attachmentBarButton(const QString& objectName, const QString& icon, int size,
                                 const QColor& color, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  // Without a focus policy a click on a bar button leaves the keyboard focus in the description
  // field.
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(PlatformIcons::qicon(icon, color, size));
  button->setIconSize(QSize(size, size));
  return button;
}

QColor attachmentTextColor(const QWidget* context) {
  return PlatformTheme::instance().themeOf(context).schemeOnSurface;
}

// A bar of a known fraction in the body text colour.
class AttachmentProgressBar : public QWidget {
 public:
  AttachmentProgressBar(double fraction, QColor color, QWidget* parent = nullptr)
      : QWidget(parent), _fraction(std::clamp(fraction, 0.0, 1.0)), _color(std::move(color)) {
    // The fraction was clamped to 0..1 above, so a count that runs past its total cannot paint
    // beyond this fixed width.
    setFixedSize(kProgressBarWidth, 4);
  }
  double fraction() const { return _fraction; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor track = _color;
    // The track is the bar colour at a fifth of its opacity over the full width; the done part is
    // painted on top. A fraction of 0.25 covers 75 of the 300 pixels.
    track.setAlphaF(0.2);
    painter.fillRect(rect(), track);
    painter.fillRect(QRectF(0, 0, width() * _fraction, height()), _color);
  }

 private:
  double _fraction;
  QColor _color;
};

// The square behind the refused file's mark.
class InvalidAttachmentMark : public QWidget {
 public:
  explicit InvalidAttachmentMark(bool dark, QWidget* parent = nullptr)
      : QWidget(parent), _fill(dialogBarrierColor(dark)) {
    setObjectName(QStringLiteral("invalidAttachmentMark"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addWidget(PlatformIcons::icon(QStringLiteral("invalid_attachment"),
                                          CustomColors::orange(), false, kPreviewIconSize));
    // The icon's 256 pixels plus the 32 pixel margin on both sides make a square of 320.
    setFixedSize(kPreviewIconSize + 64, kPreviewIconSize + 64);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, _fill);
  }

 private:
  QColor _fill;
};

// A picture decoded in a worker, drawn within the label's room in its own aspect ratio.
class AttachmentPicture : public QLabel {
 public:
  explicit AttachmentPicture(const QString& path, QWidget* parent = nullptr) : QLabel(parent) {
    setObjectName(QStringLiteral("attachmentPicture"));
    setAlignment(Qt::AlignCenter);
    // A label showing a pixmap asks for at least the pixmap's size. The tiny minimum and the
    // Ignored policy cancel that, so the label can shrink again and its own picture never drives
    // the layout that sizes it.
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The watcher belongs to the label and reports in the label's thread. If the page goes away
    // during decoding, the watcher goes with it and the result is dropped, while the worker still
    // runs to its end.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
      _image = watcher->result();
      watcher->deleteLater();
      place();
    });
    // The worker gets its own copy of the path and does not touch the label. It yields a QImage
    // because a QPixmap belongs to the GUI thread.
    watcher->setFuture(QtConcurrent::run([path] {
      QImageReader reader(path);
      // Applies the orientation stored in the picture. The size read below is the one before
      // turning, which does no harm because the limit is the same for both sides.
      reader.setAutoTransform(true);
      const QSize size = reader.size();
      // A picture of 4000 by 3000 is decoded at 1600 by 1200, one of 1000 by 800 as it is. If the
      // format cannot tell its size beforehand, the picture is decoded in full.
      if (size.isValid() &&
          (size.width() > kPreviewDecodeLimit || size.height() > kPreviewDecodeLimit))
        reader.setScaledSize(
            size.scaled(kPreviewDecodeLimit, kPreviewDecodeLimit, Qt::KeepAspectRatio));
      return reader.read();
    }));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // The picture is fitted again from the decoded image, not from the pixmap on show, so repeated
    // resizing does not wear down its quality.
    place();
  }

 private:
  void place() {
    // Nothing is drawn before the decoding ends or when it failed, as the image is null in both
    // cases. Otherwise an image of 1600 by 1200 in a label of 800 by 800 becomes 800 by 600;
    // smaller images are enlarged.
    if (_image.isNull() || width() < 2 || height() < 2) return;
    setPixmap(
        QPixmap::fromImage(_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  QImage _image;
};

// Draws the bar's thin top border.
class AttachmentBottomBar : public QWidget {
 public:
  explicit AttachmentBottomBar(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QPen pen(PlatformTheme::instance().themeOf(this).dividerColor);
    pen.setWidthF(0.3);
    painter.setPen(pen);
    // A pen straddles its line, so with a width of 0.3 the line sits at 0.15 to keep the stroke
    // inside the widget's top edge.
    painter.drawLine(QPointF(0, 0.15), QPointF(width(), 0.15));
  }
};

// Shows one page of the stack, which takes that page's height only: a hidden multi-line field
// would otherwise lift the bar to its own height.
void showAttachmentStackPage(QStackedWidget* stack, QWidget* page) {
  for (int i = 0; i < stack->count(); ++i) {
    QWidget* each = stack->widget(i);
    // A stack's size hint is the largest among its pages, but a page with an Ignored vertical
    // policy counts as height 0. The width stays Preferred, so the hidden pages still have a say
    // in that.
    each->setSizePolicy(QSizePolicy::Preferred,
                        each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  stack->setCurrentWidget(page);
  // Makes the surrounding layout ask for the size hint again, since the page policies have just
  // changed it.
  stack->updateGeometry();
}

}  // namespace

// Lays its one child out at a share of its own size about the centre.
class GrowingBox : public QWidget {
 public:
  // Takes the child over as its own. No layout is set, so the child's size hint does not reach the
  // outer layout; the box gets its size from outside and passes a share of it on.
  explicit GrowingBox(QWidget* child, QWidget* parent = nullptr) : QWidget(parent), _child(child) {
    child->setParent(this);
  }
  void setScale(double scale) {
    _scale = std::clamp(scale, 0.0, 1.0);
    place();
  }
  double scale() const { return _scale; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  void place() {
    const QSize full = size();
    const QSize scaled(int(full.width() * _scale), int(full.height() * _scale));
    // At scale 0 the child is hidden rather than squeezed to an empty rectangle. In a box of 800
    // by 600, scale 0.5 gives the child 400 by 300 at position 200, 150.
    _child->setVisible(scaled.width() > 0 && scaled.height() > 0);
    _child->setGeometry(
        QRect(QPoint((full.width() - scaled.width()) / 2, (full.height() - scaled.height()) / 2),
              scaled));
  }
  QWidget* _child;
  // Starts at nothing, so the child stays hidden until setScale() is called with more than 0.
  double _scale = 0;
};

// ---- Title

SendAttachmentTitleWidget::SendAttachmentTitleWidget(std::vector<std::shared_ptr<Chat>> chats,
                                                     QString subtitle, QWidget* parent)
    : QWidget(parent), _chats(std::move(chats)), _subtitle(std::move(subtitle)) {
  setObjectName(QStringLiteral("sendAttachmentTitle"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  // Faces and names are worked out once here and reused by every later build(); only the subtitle
  // and the form change afterwards.
  _faces = memberFaces(_chats, *BroadcastListData::current());
  QStringList names;
  for (const Face& face : _faces) names << face.name;
  _names = names.join(QStringLiteral(", "));
  // Must be set before build(), which otherwise lays out just an empty placeholder of 10 by 10.
  _started = true;
  build();
}

void SendAttachmentTitleWidget::setSubtitle(const QString& subtitle) {
  // The dialog passes the subtitle on at each of its rebuilds, so an unchanged text must not tear
  // the title down.
  if (subtitle == _subtitle) return;
  _subtitle = subtitle;
  build();
}

void SendAttachmentTitleWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The form follows the window's layout.
  if (_builtWide != DeviceState::isTabletOrDesktop()) build();
}

// Picks one of three forms. One chat in the wide layout gives a centred row reading "names:
// subtitle"; one chat in the narrow layout puts the name above the subtitle beside the face; any
// other number of chats shows the faces above the subtitle without names.
void SendAttachmentTitleWidget::build() {
  while (QLayoutItem* item = _column->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    if (QLayout* layout = item->layout()) {
      while (QLayoutItem* inner = layout->takeAt(0)) {
        if (QWidget* widget = inner->widget()) widget->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  _pile = nullptr;
  if (!_started) {
    auto* blank = new QWidget(this);
    blank->setFixedSize(10, 10);
    _column->addWidget(blank);
    return;
  }
  const bool wide = DeviceState::isTabletOrDesktop();
  // Remembers the form just built. resizeEvent() compares against it, so resizing rebuilds the
  // title only when the layout switches between wide and narrow.
  _builtWide = wide;
  const bool single = _chats.size() == 1;
  FacePileOptions options;
  options.faceSize = single && wide ? kWideFaceSize : kSmallFaceSize;
  if (single && wide) options.maxWidth = kWideRowWidth;
  options.borderColor = QColor::fromRgba(0xFF888888);
  options.initialsBackground = QColor::fromRgba(0xFF222222);
  _pile = new FacePile(options, this);
  _pile->setObjectName(QStringLiteral("sendAttachmentFaces"));
  _pile->setFaces(_faces);
  const QColor color = attachmentTextColor(this);
  const auto label = [this, color](const QString& text, const char* name, double size) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(PlatformTheme::instance().fontOf(this, size, QFont::DemiBold));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
  };
  const TextTheme text = PlatformTheme::instance().themeOf(this).text;
  if (single && wide) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(_pile, 0, Qt::AlignVCenter);
    row->addWidget(label(_names + QStringLiteral(": ") + _subtitle, "sendAttachmentTitleText",
                         text.titleMedium()),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    _column->addLayout(row);
  } else if (single) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(_pile, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout();
    names->setSpacing(4);
    names->addWidget(label(_names, "sendAttachmentTitleText", text.titleMedium()));
    names->addWidget(label(_subtitle, "sendAttachmentSubtitle", text.bodySmall()));
    row->addLayout(names);
    row->addStretch(1);
    _column->addLayout(row);
  } else {
    _column->addWidget(_pile, 0, Qt::AlignHCenter);
    auto* sub = label(_subtitle, "sendAttachmentSubtitle", text.bodySmall());
    sub->setAlignment(Qt::AlignHCenter);
    _column->addWidget(sub, 0, Qt::AlignHCenter);
  }
}

// ---- Dialog

SendAttachmentWidget::SendAttachmentWidget(SendAttachmentInputs inputs, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sendAttachmentWidget"));
  setAutoFillBackground(true);
  // Comes first because makeAppBar() and makeBottomBar() read from the presenter and connect to
  // it.
  _presenter = new SendAttachmentPresenter(std::move(inputs), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeAppBar());

  // Page 0 is the pages view, and build() returns to it by that index. Progress views are added
  // behind it, so nothing may be inserted before it.
  _bodyStack = new QStackedWidget();
  auto* pagesView = new QWidget();
  auto* pagesColumn = new QVBoxLayout(pagesView);
  pagesColumn->setContentsMargins(0, 0, 0, 0);
  pagesColumn->setSpacing(0);
  _gallery = new PagedGallery([this](int index) { return _pageAt(index); }, pagesView);
  _gallery->setObjectName(QStringLiteral("sendAttachmentPages"));
  // The key joins the file's path with its refusal, so a page whose file turns out invalid gets a
  // different key from the one it had before, for example "a.pdf" and then "a.pdf|invalid".
  // _pageAt() uses the same condition to decide on the mark.
  _gallery->setPageKey([this](int index) {
    const bool invalid = index == _presenter->currentIndex() && _presenter->isValid() == false;
    return _presenter->files().value(index) + (invalid ? QStringLiteral("|invalid") : QString());
  });
  pagesColumn->addWidget(_gallery, 1);
  _scroller = new QScrollBar(Qt::Horizontal, pagesView);
  _scroller->setObjectName(QStringLiteral("sendAttachmentScroller"));
  _scroller->setFixedHeight(10);
  _scroller->setPageStep(1);
  pagesColumn->addWidget(_scroller);
  _bodyStack->addWidget(pagesView);
  _body = new GrowingBox(_bodyStack, this);
  _body->setObjectName(QStringLiteral("sendAttachmentBody"));
  column->addWidget(_body, 1);

  // An empty layout that keeps the place between the pages and the bottom bar; build() puts the
  // summary into it when there is one.
  _summarySlot = new QVBoxLayout();
  _summarySlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(_summarySlot);
  column->addWidget(new StickyBottomAppBar(makeBottomBar(), this));

  // The presenter is told of a page only if it does not already stand on it. This ends the circle
  // when the gallery was moved to follow the presenter.
  connect(_gallery, &PagedGallery::currentChanged, this, [this](int index) {
    if (index != _presenter->currentIndex()) _presenter->turnToPage(index);
  });
  // The scroller speaks to the gallery alone; the presenter learns of the page through the
  // gallery's signal above.
  connect(_scroller, &QScrollBar::valueChanged, this,
          [this](int value) { _gallery->setCurrentIndex(value); });
  connect(_presenter, &SendAttachmentPresenter::pageJump, this,
          [this](int index) { _gallery->reset(int(_presenter->files().size()), index); });
  connect(_presenter, &SendAttachmentPresenter::closeRequested, this,
          &SendAttachmentWidget::closeDialog);
  connect(_presenter, &Presenter::rebuilt, this, &SendAttachmentWidget::build);
  _gallery->reset(int(_presenter->files().size()), 0);

  // The pages grow from nothing when the dialog opens.
  QPointer<GrowingBox> body = _body;
  _growth = new ClockAnimation(this, kGrowth, [body](double value) {
    if (body) body->setScale(value);
  });
  _growth->start(0, 1);
  // A press on the pages takes the focus away from the field.
  qApp->installEventFilter(this);
  // Stays last: build() uses the title, gallery, scroller and bar stack without null checks and is
  // reached through the connection made above.
  _presenter->rebuild();
}

SendAttachmentWidget::~SendAttachmentWidget() {
  // Removed before the child widgets are torn down, so that the application's events no longer
  // reach a dialog that is half destroyed.
  qApp->removeEventFilter(this);
}

QTextEdit* SendAttachmentWidget::descriptionEdit() const {
  // Null as long as makeBottomBar() has not made the field, so callers check the result.
  return _field ? _field->textEdit() : nullptr;
}

double SendAttachmentWidget::pagesScale() const {
  return _body->scale();
}

QWidget* SendAttachmentWidget::makeAppBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("sendAttachmentAppBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 4, 4, 4);
  // The back button's callback is guarded, as it may be held longer than the dialog lives.
  QPointer<SendAttachmentWidget> self = this;
  QWidget* back = ui_functions::backButton(this, true, [self] {
    // Nothing closes the dialog while the files are handed over.
    if (self && !self->_presenter->isSending()) self->closeDialog();
  });
  back->setObjectName(QStringLiteral("sendAttachmentClose"));
  row->addWidget(back);
  _title = new SendAttachmentTitleWidget(_presenter->chats(), _presenter->subtitle(), bar);
  row->addWidget(_title, 1);
  _remove = attachmentBarButton(QStringLiteral("sendAttachmentRemove"), QStringLiteral("trash"), 24,
                                attachmentTextColor(this), bar);
  connect(_remove, &QToolButton::clicked, _presenter, &SendAttachmentPresenter::removeCurrent);
  row->addWidget(_remove);
  return bar;
}

// Fills the bar stack in a fixed order: 0 the input row, 1 the refusal, 2 the spinner. build()
// finds the spinner by its number, so a new page belongs at the end.
QWidget* SendAttachmentWidget::makeBottomBar() {
  auto* bar = new AttachmentBottomBar(this);
  bar->setObjectName(QStringLiteral("sendAttachmentBottomBar"));
  bar->setMinimumHeight(56);
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(8, 8, 8, 8);
  _barStack = new QStackedWidget(bar);
  layout->addWidget(_barStack);

  _inputRow = new QWidget();
  auto* row = new QHBoxLayout(_inputRow);
  row->setContentsMargins(0, 0, 0, 0);
  CustomTextEntryOptions field;
  // The text is held by the presenter's controller. build() does not remake this row either, so
  // the cursor and the focus outlast a rebuild.
  field.controller = _presenter->descriptionController();
  field.minLines = 1;
  field.maxLines = 10;
  _field = new CustomTextEntryWidget(field, _inputRow);
  _field->setObjectName(QStringLiteral("sendAttachmentDescription"));
  _field->growWithText();
  // Lets eventFilter() see the keys before the field does; otherwise Return would already have
  // inserted a line break.
  if (QTextEdit* edit = _field->textEdit()) edit->installEventFilter(this);
  row->addWidget(_field, 1);
  const QColor color = attachmentTextColor(this);
  auto* options = attachmentBarButton(QStringLiteral("sendAttachmentOptions"),
                                      QStringLiteral("settings"), 20, color, _inputRow);
  options->setToolTip(l10n::S::current()->tooltipMessageSettings());
  connect(options, &QToolButton::clicked, this, &SendAttachmentWidget::_onSettingsPressed);
  row->addWidget(options);
  auto* send = attachmentBarButton(QStringLiteral("sendAttachmentSend"), QStringLiteral("send"), 20,
                                   color, _inputRow);
  connect(send, &QToolButton::clicked, _presenter, &SendAttachmentPresenter::_sendMessages);
  row->addWidget(send);
  _barStack->addWidget(_inputRow);

  _refusal = new QLabel(_barStack);
  _refusal->setObjectName(QStringLiteral("sendAttachmentRefusal"));
  _refusal->setAlignment(Qt::AlignCenter);
  _refusal->setWordWrap(true);
  _barStack->addWidget(_refusal);

  auto* spinnerBox = new QWidget(_barStack);
  auto* spinnerLayout = new QHBoxLayout(spinnerBox);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  _spinner = new CircularProgress(36, 4, spinnerBox);
  _spinner->setObjectName(QStringLiteral("sendAttachmentSpinner"));
  spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
  _barStack->addWidget(spinnerBox);
  return bar;
}

// Runs whenever the presenter reports a rebuild, so it must give the same result when repeated.
// The bars, gallery and scroller are adjusted in place; the progress view and the summary are
// replaced.
void SendAttachmentWidget::build() {
  _title->setSubtitle(_presenter->subtitle());
  _remove->setVisible(_presenter->offersRemoval() && !_presenter->isSending());
  const int count = int(_presenter->files().size());
  // A reset is needed only when the number of files has changed, as after a removal; otherwise the
  // gallery keeps its place and just refreshes its pages.
  if (_gallery->count() != count) _gallery->reset(count, _presenter->currentIndex());
  _gallery->rebuildPages();
  {
    // Changing the range or the value would emit valueChanged and turn the gallery's page from
    // inside the rebuild.
    const QSignalBlocker blocking(_scroller);
    // Five files give 0 to 4. With no files the upper end stays at 0 instead of becoming -1.
    _scroller->setRange(0, std::max(0, count - 1));
    _scroller->setValue(_presenter->currentIndex());
  }
  if (_presenter->isSending()) {
    // The old view is deleted later, not at once, and the new one is brought to the front in the
    // meantime. Being a QPointer, the member turns null by itself if the view dies elsewhere.
    if (_progress) _progress->deleteLater();
    _progress = makeProgressView();
    _bodyStack->addWidget(_progress);
    _bodyStack->setCurrentWidget(_progress);
    showAttachmentStackPage(_barStack, _barStack->widget(2));
  } else {
    // The last progress view stays hidden behind the pages until another hand-over replaces it.
    _bodyStack->setCurrentIndex(0);
    // The refusal takes the place of the whole input row, so the field, the options and the send
    // button are out of reach while it shows.
    if (_presenter->isValid() == false) {
      _refusal->setText(_presenter->refusalText());
      showAttachmentStackPage(_barStack, _refusal);
    } else {
      showAttachmentStackPage(_barStack, _inputRow);
    }
  }
  // The summary is made anew each time and left out during sending or when the presenter has none;
  // the slot then takes no height.
  if (_summary) _summary->deleteLater();
  _summary = nullptr;
  if (!_presenter->isSending()) {
    if (std::optional<MessageSummaryOptions> summary = _presenter->summary()) {
      _summary = new DisplayMessageConfigurationWidget(std::move(*summary));
      _summary->setObjectName(QStringLiteral("sendAttachmentSummary"));
      _summarySlot->addWidget(_summary);
    }
  }
}

// Gives a snapshot of the presenter's counts. Nothing in it updates itself; progress becomes
// visible because build() swaps in a new view.
QWidget* SendAttachmentWidget::makeProgressView() {
  auto* view = new QWidget();
  view->setObjectName(QStringLiteral("sendAttachmentProgress"));
  auto* outer = new QVBoxLayout(view);
  outer->addStretch(1);
  auto* box = new QWidget(view);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto s = l10n::S::current();
  const QColor color = attachmentTextColor(this);
  const auto text = [color](const QString& value, const char* name) {
    auto* label = new QLabel(value);
    label->setObjectName(QString::fromLatin1(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
  };
  const int chats = int(_presenter->chats().size());
  // The chat line and its bar appear only for several chats, which also keeps the division below
  // away from zero. Chat 2 of 4 fills half the bar, 150 of 300 pixels.
  if (chats > 1) {
    auto* chat =
        text(formatTextOrUnfilled(s->progressProcessingChat(), {_presenter->currentChatTitle()},
                                  QStringLiteral("SendAttachmentWidget")),
             "progressChatText");
    chat->setAlignment(Qt::AlignCenter);
    column->addSpacing(8);
    column->addWidget(chat);
    column->addSpacing(8);
    auto* bar = new AttachmentProgressBar(double(_presenter->currentChatNumber()) / chats, color);
    bar->setObjectName(QStringLiteral("progressChatBar"));
    column->addWidget(bar);
    column->addSpacing(8);
  }
  const int total = _presenter->totalCount();
  const int done = _presenter->doneCount();
  auto* files = text(
      formatTextOrUnfilled(s->progressAttachmentsProcessed(), {qint64(_presenter->percentDone())},
                           QStringLiteral("SendAttachmentWidget")),
      "progressFilesText");
  files->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  column->addSpacing(8);
  column->addWidget(files);
  column->addSpacing(8);
  // With 3 of 12 done the bar is filled to a quarter. A total of 0 shows an empty bar instead of
  // dividing by zero.
  auto* bar = new AttachmentProgressBar(total > 0 ? double(done) / total : 0, color);
  bar->setObjectName(QStringLiteral("progressFilesBar"));
  column->addWidget(bar);
  box->setFixedWidth(kProgressBarWidth);
  outer->addWidget(box, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  return view;
}

QWidget* SendAttachmentWidget::_pageAt(int index) {
  // An index out of range yields an empty path, and the caller then gets a blank widget instead of
  // a null pointer.
  const QString path = _presenter->files().value(index);
  if (path.isEmpty()) return new QWidget();
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("sendAttachmentPage"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(0);
  const bool invalid = index == _presenter->currentIndex() && _presenter->isValid() == false;
  QWidget* preview = _previewForItem(path, invalid);
  // The limits come from the window's size at the moment the page is built: a window of 1000 by
  // 800 allows a preview of 900 by 560.
  const QSize room = window() ? window()->size() : size();
  preview->setMaximumSize(int(room.width() * 0.9), int(room.height() * 0.7));
  // A picture or a video takes the room it is given and centres itself in it; aligned by the
  // column it would get its size hint, which for a picture that fits itself to its room is nothing.
  const bool media = SendAttachmentPresenter::isMedia(path);
  if (media) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // Stretches of 5, 90 and 5 leave the preview about nine tenths of the row, with equal space on
    // both sides.
    row->addStretch(5);
    row->addWidget(preview, 90);
    row->addStretch(5);
    column->addLayout(row, 80);
  } else {
    column->addWidget(preview, 80, Qt::AlignHCenter);
  }
  if (!media) {
    column->addSpacing(12);
    auto* label = new QLabel(SendAttachmentPresenter::pageLabel(path), page);
    label->setObjectName(QStringLiteral("sendAttachmentLabel"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // Long names wrap, but the label is cut off after two lines so that it cannot push the preview
    // aside.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2);
    column->addWidget(label, 10);
    column->addSpacing(12);
    // The extension is lowered first, so "PDF" and "pdf" find the same description. A type without
    // a description gets no line.
    if (const std::optional<QString> kind = fileType2Desc(ovFileExtension(path).toLower()); kind) {
      auto* description = new QLabel(*kind, page);
      description->setObjectName(QStringLiteral("sendAttachmentType"));
      description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      column->addWidget(description, 5);
      column->addSpacing(12);
    }
  }
  return page;
}

// Chooses the content by kind, with video tested first, so a file that passes both tests gets the
// player. Whatever is neither video nor image gets its file type icon.
QWidget* SendAttachmentWidget::_previewForItem(const QString& path, bool invalid) {
  QWidget* content = nullptr;
  if (SendAttachmentPresenter::previewsAsVideo(path)) {
    content = new FvpVideoPlayer(path);
  } else if (SendAttachmentPresenter::isImage(path)) {
    content = new AttachmentPicture(path);
  } else {
    content =
        preview_functions::fileTypeImageForFilename(QFileInfo(path).fileName(), kPreviewIconSize);
  }
  auto* holder = new QWidget();
  holder->setObjectName(QStringLiteral("sendAttachmentPreview"));
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  // The icon keeps a fixed size in the middle of the cell. A player or picture is added without
  // alignment, because it should fill the cell.
  if (!SendAttachmentPresenter::previewsAsVideo(path) && !SendAttachmentPresenter::isImage(path)) {
    content->setFixedSize(kPreviewIconSize, kPreviewIconSize);
    grid->addWidget(content, 0, 0, Qt::AlignCenter);
  } else {
    grid->addWidget(content, 0, 0);
  }
  if (invalid) {
    auto* mark = new InvalidAttachmentMark(PlatformTheme::instance().isDarkMode(this), holder);
    // Shares the grid cell with the preview and is raised, so the mark lies over the content
    // rather than beside it.
    grid->addWidget(mark, 0, 0, Qt::AlignCenter);
    mark->raise();
  }
  return holder;
}

void SendAttachmentWidget::_onSettingsPressed() {
  std::shared_ptr<MessageConfiguration> configuration = _presenter->configurationForOptions();
  if (!configuration) return;
  QPointer<SendAttachmentWidget> self = this;
  // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
  // copied into the coroutine's frame, while captures would die with the lambda object when this
  // method returns, with the sheet still open.
  auto run = [](QPointer<SendAttachmentWidget> self,
                std::shared_ptr<MessageConfiguration> configuration) -> QCoro::Task<> {
    const QColor barrier = dialogBarrierColor(PlatformTheme::instance().isDarkMode(self));
    // The dialog may close while the sheet is open. After the wait only this guarded pointer is
    // used, not the dialog itself.
    QPointer<SendAttachmentPresenter> presenter = self->_presenter;
    auto showing = floating_modal_widget::showFloatingModalBottomSheet(
        [presenter, configuration](Navigator*) -> QWidget* {
          return new MessageConfigurationWidget(
              MessageConfigurationPresenter::allOptions(), configuration,
              [presenter](std::shared_ptr<MessageConfiguration> changed) {
                if (presenter) presenter->configurationChanged(std::move(changed));
              });
        },
        self, barrier);
    co_await std::move(showing);
    // Runs once the sheet has closed, even if no change was reported through the callback.
    if (presenter) presenter->stateChanged();
  };
  runDetached(run(self, std::move(configuration)), QStringLiteral("_onSettingsPressed"));
}

void SendAttachmentWidget::closeDialog() {
  Navigator* navigator = Navigator::root();
  // Without a navigator, or when no route of this dialog is found, the dialog deletes itself, so
  // closing works outside a route as well.
  if (!navigator || !navigator->removeRouteOf(this)) deleteLater();
}

bool SendAttachmentWidget::eventFilter(QObject* watched, QEvent* event) {
  QTextEdit* edit = descriptionEdit();
  // Press and release are both offered to the presenter. In send_key_rule a plain Return is
  // consumed on the press and sends on the release that is not a repeat, so watching presses alone
  // would miss the sending. With shiftKeySends off, Shift+Return goes on to the field as a line
  // break.
  if (edit && watched == edit &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (_presenter->sendKey(key->key(), key->modifiers().testFlag(Qt::ShiftModifier),
                            event->type() == QEvent::KeyRelease, key->isAutoRepeat()))
      return true;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // Only a press within the pages counts, and only focus held inside this dialog is cleared. The
    // event is not consumed, so the gallery or player still gets its click.
    if (target && (target == _body || _body->isAncestorOf(target))) {
      if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> presentAttachments(QWidget* context, QList<std::shared_ptr<Chat>> chats,
                                     std::optional<CitationContent> citation, QString text,
                                     std::shared_ptr<MessageConfiguration> options,
                                     std::function<void()> onSend, QStringList files) {
  Q_UNUSED(context);
  Navigator* navigator = Navigator::root();
  // With no root navigator nothing is shown and onSend is not called.
  if (!navigator) co_return;
  SendAttachmentInputs inputs;
  inputs.chats.assign(chats.begin(), chats.end());
  inputs.files = std::move(files);
  inputs.citation = std::move(citation);
  inputs.configuration = std::move(options);
  inputs.text = std::move(text);
  inputs.onSend = std::move(onSend);
  // The inputs are captured by value, since the builder can run after this function has returned,
  // and are copied into the widget. The chats and the configuration remain shared with the caller
  // through their pointers.
  RouteBuilder builder = [inputs](const QVariant&) -> QWidget* {
    return fadeIn(new SendAttachmentWidget(inputs), SendAttachmentWidget::kFade);
  };
  // The dialog closes itself; the user's back action must not break off a hand-over.
  RouteOptions route{RouteKind::page, true};
  runDetached(navigator->push(kSendAttachmentRoute, std::move(builder), route),
              QStringLiteral("presentAttachments"));
  co_return;
}

}  // namespace mervo
