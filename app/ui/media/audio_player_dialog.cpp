/*
 * Plays one audio file through either a full panel in an animated dialog or a compact row. Both
 * players create an AudioPlayerPresenter, give its player to a waveform and the presenter itself
 * to a play button, and start init() once the controls are wired. Clicks on the playback controls
 * go to the presenter, and its change signals make the buttons reread their state. Each player's
 * destructor closes the presenter before Qt deletes the child widgets. The dialog fades and grows
 * the full panel into view, and showAudioPlayer pushes that dialog onto the root navigator.
 */
#include "ui/media/audio_player_dialog.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/media/waveform_widget.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mervo {
namespace {

using namespace std::chrono_literals;

constexpr int kPanelWidth = 300;
constexpr int kPanelHeight = 250;
constexpr int kMovPanelHeight = 120;
constexpr auto kTransitionDuration = 250ms;

// Only the path's ending counts, in either case: "A.MOV" matches. A match gives the full player
// its lower panel and a gap in place of the waveform.
bool isMov(const QString& path) {
  return path.toLower().endsWith(QStringLiteral(".mov"));
}

QToolButton* iconButton(const QString& icon, int size, const QString& name, QWidget* parent,
                        std::function<void()> action) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setIcon(PlatformIcons::qicon(icon, parent->palette().color(QPalette::WindowText), size));
  button->setIconSize(QSize(size, size));
  // With the button as context, the connection ends when the button is destroyed. The action runs
  // from a local copy, so its captured values stay alive even if the action destroys the button,
  // as closing the dialog can.
  QObject::connect(button, &QToolButton::clicked, button, [action] {
    auto fn = action;
    fn();
  });
  return button;
}

// The speed text in a circle 36 × 36 with a border 3 wide.
class SpeedButton : public QAbstractButton {
 public:
  explicit SpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("speedButton"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = palette().color(QPalette::WindowText);
    painter.setPen(QPen(color, 3));
    // The inset is half the pen width, because the pen is centred on the outline: the line runs
    // from 1.5 to 34.5 and its outer edge just reaches 0 and 36 without being clipped.
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    QFont small = font();
    setLogicalPixelSize(small, 11);
    small.setBold(true);
    painter.setFont(small);
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

}  // namespace

PlayControlButton::PlayControlButton(AudioPlayerPresenter* presenter, QWidget* parent)
    : QWidget(parent), _presenter(presenter) {
  setObjectName(QStringLiteral("playControl"));
  setFixedSize(40, 40);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Play"));
  connect(presenter, &AudioPlayerPresenter::controlChanged, this, &PlayControlButton::rebuild);
  // The timer ticks in every look but only repaints for the spinner. At 30 degrees per 80 ms a
  // full turn takes 12 ticks, or 960 ms.
  GuardedTimer::periodic(this, 80ms, [this] {
    if (_control.look != PlayControl::Look::spinner) return;
    _spin = (_spin + 30) % 360;
    update();
  });
  // The signal reports later changes only, so the first state has to be fetched here.
  rebuild();
}

// Copies the presenter's control state into _control, which painting and the timer then read
// without asking the presenter again. A change therefore becomes visible only through this method.
// The spinner look keeps the accessible name "play"; only the "look" property tells the two apart.
void PlayControlButton::rebuild() {
  if (!_presenter) return;
  _control = _presenter->playControl();
  setAccessibleName(_control.look == PlayControl::Look::pause ? QStringLiteral("pause")
                                                              : QStringLiteral("play"));
  // What it draws, for a driver that waits for the player as a user waits for the play icon.
  setProperty("look", _control.look == PlayControl::Look::spinner ? QStringLiteral("spinner")
                      : _control.look == PlayControl::Look::pause ? QStringLiteral("pause")
                                                                  : QStringLiteral("play"));
  update();
}

void PlayControlButton::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the button cancels the press, as with ordinary buttons.
  if (!rect().contains(event->position().toPoint()) || !_presenter) return;
  _presenter->pressPlayControl();
}

void PlayControlButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = palette().color(QPalette::WindowText);
  if (_control.look == PlayControl::Look::spinner) {
    // The 28-wide box leaves 2 on each side for half of the 4-wide pen, so the ring covers 32 of
    // the widget's 40: the box starts at 6 and the stroke at 4.
    const QRectF box((width() - 32) / 2.0 + 2, (height() - 32) / 2.0 + 2, 28, 28);
    painter.setPen(
        QPen(PlatformTheme::instance().themeOf(this).primaryColor, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise. Negating _spin makes the
    // three-quarter arc turn clockwise; a _spin of 30 starts it at -480.
    painter.drawArc(box, -_spin * 16, 270 * 16);
    return;
  }
  const QString icon =
      _control.look == PlayControl::Look::pause ? QStringLiteral("pause") : QStringLiteral("play");
  const QPixmap pixmap = PlatformIcons::pixmap(icon, color, _control.iconSize, devicePixelRatioF());
  // The pixmap's size is in device pixels, so it is divided by its own ratio before centring. A
  // pixmap 72 wide with ratio 2 counts as 36 and is drawn at (40 - 36) / 2 = 2.
  const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
  painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                     pixmap);
}

AudioPlayerWidget::AudioPlayerWidget(std::shared_ptr<ChatMessage> message, QString path,
                                     bool allowSharing, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("audioPlayerWidget"));
  const bool mov = isMov(path);
  setFixedSize(kPanelWidth, mov ? kMovPanelHeight : kPanelHeight);
  // Comes before the waveform and the controls because both are built from it. As a child of this
  // widget it is deleted along with it.
  _presenter = new AudioPlayerPresenter(path, AudioPlayerKind::full, nullptr, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Title row.
  QString title = QFileInfo(path).fileName();
  std::optional<QString> attachmentName;
  if (message) {
    // Two names are kept apart: the attachment's own name goes to shareFile, while the title
    // prefers the picked file name and falls back to the name in the path. Without a message,
    // sharing gets no name.
    if (const auto attachment = message->attachment()) attachmentName = attachment->name;
    if (const auto picked = pickAttachmentFilename(*message)) title = *picked;
  }
  auto* titleRow = new QWidget(this);
  auto* titleLayout = new QHBoxLayout(titleRow);
  titleLayout->setContentsMargins(16, 0, 8, 0);
  _title = new QLabel(titleRow);
  _title->setObjectName(QStringLiteral("audioPlayerTitle"));
  // The label is cut to 300 - 72 = 228 pixels. The whole name survives in the tooltip and in the
  // "fullText" property, which title() reads back.
  _title->setText(_title->fontMetrics().elidedText(title, Qt::ElideRight, kPanelWidth - 72));
  _title->setToolTip(title);
  _title->setProperty("fullText", title);
  titleLayout->addWidget(_title, 1);
  // The corner icon depends on the mode: with sharing it shares the file and a dismiss button at
  // the bottom closes the dialog, otherwise the icon itself closes it.
  if (allowSharing) {
    titleLayout->addWidget(iconButton(
        QStringLiteral("share"), 24, QStringLiteral("share"), titleRow, [path, attachmentName] {
          runDetached(shareFile(path, attachmentName), QStringLiteral("shareFile"));
        }));
  } else {
    titleLayout->addWidget(
        iconButton(QStringLiteral("close"), 24, QStringLiteral("close"), titleRow, [] {
          if (Navigator* navigator = Navigator::root()) {
            navigator->pop();
          }
        }));
  }
  // Ignoring the height hint lets the column's stretch factors set the row's height instead of its
  // contents. The controls and the dismiss row do the same.
  titleRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  column->addWidget(titleRow, 15);

  // Waveform, or a gap for a video file.
  if (mov) {
    // The gap is a fixed 20 pixels, so the remaining rows share 120 - 20 = 100 by their stretch
    // factors.
    column->addSpacing(20);
  } else {
    _waveform = new WaveformWidget(path, _presenter->player(), 150, 16, 16, this);
    // The factors add up to 115 in both modes: 15 + 55 + 25 + 20 with the dismiss row, 15 + 75 +
    // 25 without it. The title and controls thus keep their proportions.
    column->addWidget(_waveform, allowSharing ? 55 : 75);
  }

  // Controls.
  auto* controls = new QWidget(this);
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addStretch();
  // The button handlers hold this guarded pointer, so a click after the presenter is gone does
  // nothing.
  QPointer<AudioPlayerPresenter> presenter = _presenter;
  row->addWidget(
      iconButton(QStringLiteral("replay"), 36, QStringLiteral("replay"), controls, [presenter] {
        if (presenter) runDetached(presenter->replay(), QStringLiteral("replay"));
      }));
  row->addWidget(iconButton(QStringLiteral("back_10seconds"), 32, QStringLiteral("back10"),
                            controls, [presenter] {
                              if (presenter)
                                runDetached(presenter->back10(), QStringLiteral("back10"));
                            }));
  _play = new PlayControlButton(_presenter, controls);
  row->addWidget(_play);
  row->addWidget(iconButton(QStringLiteral("forward_10seconds"), 32, QStringLiteral("forward10"),
                            controls, [presenter] {
                              if (presenter) {
                                runDetached(presenter->forward10(), QStringLiteral("forward10"));
                              }
                            }));
  auto* speed = new SpeedButton(controls);
  speed->setText(playbackSpeedLabel(_presenter->speed()));
  connect(speed, &QAbstractButton::clicked, speed, [presenter] {
    if (presenter) runDetached(presenter->changeSpeed(), QStringLiteral("changeSpeed"));
  });
  connect(_presenter, &AudioPlayerPresenter::speedChanged, speed, [speed, presenter] {
    if (presenter) speed->setText(playbackSpeedLabel(presenter->speed()));
    speed->update();
  });
  _speed = speed;
  row->addWidget(speed);
  row->addStretch();
  controls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  column->addWidget(controls, 25);

  if (allowSharing) {
    auto* dismiss = new QPushButton(l10n::S::current()->dismiss(), this);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss->setFlat(true);
    connect(dismiss, &QPushButton::clicked, dismiss, [] {
      if (Navigator* navigator = Navigator::root()) navigator->pop();
    });
    auto* holder = new QWidget(this);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addStretch();
    holderLayout->addWidget(dismiss);
    holderLayout->addStretch();
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(holder, 20);
  }

  // Started last, so that the play and speed buttons are already connected to whatever signals it
  // causes.
  runDetached(_presenter->init(), QStringLiteral("_initAudioPlayer"));
}

AudioPlayerWidget::~AudioPlayerWidget() {
  // This body runs before QWidget's destructor deletes the children, so the waveform that was
  // given the player still exists while the presenter closes.
  if (_presenter) _presenter->close();
}

QString AudioPlayerWidget::title() const {
  return _title->property("fullText").toString();
}

AudioPlayerDialog::AudioPlayerDialog(std::shared_ptr<ChatMessage> message, QString path,
                                     bool allowSharing, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("audioPlayerDialog"));
  setAttribute(Qt::WA_TranslucentBackground);
  _box = new QWidget(this);
  _box->setObjectName(QStringLiteral("audioPlayerBox"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _box->setAttribute(Qt::WA_StyledBackground);
  // The selector names the box by its object name, so the border and background don't spread to
  // the widgets inside it.
  _box->setStyleSheet(QStringLiteral("#audioPlayerBox { background: %1; border: 1px solid %2; "
                                     "border-radius: 8px; }")
                          .arg(theme.cardBackground.name(QColor::HexArgb),
                               theme.dividerColor.name(QColor::HexArgb)));
  auto* layout = new QVBoxLayout(_box);
  layout->setContentsMargins(0, 0, 0, 0);
  _panel = new AudioPlayerWidget(std::move(message), std::move(path), allowSharing, _box);
  layout->addWidget(_panel);
  // The fixed size matters to place(), which moves the box and clips it but relies on it never
  // shrinking.
  _box->setFixedSize(_panel->size());
  auto* fade = new QGraphicsOpacityEffect(_box);
  fade->setOpacity(0);
  _box->setGraphicsEffect(fade);
  _animation = new QVariantAnimation(this);
  _animation->setStartValue(0.0);
  _animation->setEndValue(1.0);
  _animation->setDuration(int(kTransitionDuration.count()));
  _animation->setEasingCurve(QEasingCurve::OutCubic);
  // Each animation step only stores the progress; place() turns it into opacity, position and
  // clipping.
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _transition = value.toDouble();
    place();
  });
  connect(_animation, &QVariantAnimation::finished, this, &AudioPlayerDialog::finishTransition);
  _animation->start();
}

// Jumps to the end state, whether the animation has run out or is still going. Stopping it early
// does not emit finished, so this method is not entered again.
void AudioPlayerDialog::finishTransition() {
  if (_animation) _animation->stop();
  _transition = 1;
  // The effect's offscreen drawing is only needed while fading.
  _box->setGraphicsEffect(nullptr);
  place();
}

void AudioPlayerDialog::place() {
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(_box->graphicsEffect())) {
    fade->setOpacity(_transition);
  }
  // The panel grows from the middle; it is laid out at its full size and shown scaled by its
  // visible part.
  const QSize full = _panel->size();
  const int top = 24;
  // Centres the panel in the area below the top 24 pixels. With a height of 600 and a panel 250
  // high, its top is at 24 + 326 / 2 = 187.
  const QPoint centre((width() - full.width()) / 2, top + (height() - top - full.height()) / 2);
  // At least one pixel, because Qt treats an empty region as no mask at all, which would leave the
  // box unclipped at progress 0.
  const int w = std::max(1, int(full.width() * _transition));
  const int h = std::max(1, int(full.height() * _transition));
  // The fixed size overrides w and h, so only the position takes effect and the mask below does
  // the cutting. At progress 0.5 a 300 × 250 panel shows 150 × 125: the box moves by 75 and 62,
  // the panel by -75 and -62, and the contents stay put on screen while more of them is uncovered.
  _box->setGeometry(centre.x() + (full.width() - w) / 2, centre.y() + (full.height() - h) / 2, w,
                    h);
  _box->setMask(QRegion(0, 0, w, h));
  _panel->move((w - full.width()) / 2, (h - full.height()) / 2);
}

void AudioPlayerDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Does nothing without a root navigator. The builder captures its arguments by value, so it can
// create the dialog without relying on this coroutine's variables.
QCoro::Task<> showAudioPlayer(std::shared_ptr<ChatMessage> message, QString path,
                              bool allowSharing) {
  QPointer<Navigator> navigator = Navigator::root();
  if (!navigator) co_return;
  RouteBuilder builder = [message, path, allowSharing, navigator](const QVariant&) -> QWidget* {
    auto* dialog = new AudioPlayerDialog(message, path, allowSharing);
    return new DialogBarrier(dialog, true, navigator, nullptr, true);
  };
  RouteOptions options{RouteKind::dialog, false};
  co_await navigator->push(kAudioPlayerRoute, std::move(builder), options);
}

// The compact player has no title, skip or speed controls. The waveform and the play button's
// holder share the width 80 to 20, and the fixed height of 40 matches the play button's. onReady
// is handed over to the presenter.
MiniAudioPlayerWidget::MiniAudioPlayerWidget(QString path,
                                             std::function<void(std::chrono::milliseconds)> onReady,
                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("miniAudioPlayer"));
  setFixedHeight(40);
  _presenter = new AudioPlayerPresenter(path, AudioPlayerKind::mini, std::move(onReady), this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  _waveform = new WaveformWidget(path, _presenter->player(), 30, 0, 2, this);
  row->addWidget(_waveform, 80);
  auto* holder = new QWidget(this);
  auto* holderLayout = new QHBoxLayout(holder);
  holderLayout->setContentsMargins(12, 0, 0, 0);
  _play = new PlayControlButton(_presenter, holder);
  holderLayout->addWidget(_play);
  holderLayout->addStretch();
  row->addWidget(holder, 20);
  runDetached(_presenter->init(), QStringLiteral("_initAudioPlayer"));
}

MiniAudioPlayerWidget::~MiniAudioPlayerWidget() {
  if (_presenter) _presenter->close();
}

}  // namespace mervo
