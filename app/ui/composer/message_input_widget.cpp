/*
 * Lays out the composer as one row: a button on the left, a middle part that changes with the
 * state, and a button on the right. The constructor creates the lasting controls once, and
 * refresh() then fits them to the presenter's controls(), first directly and afterwards on each
 * rebuilt signal. Typing, keys, clicks and long presses are passed to the presenter, which decides
 * what they mean. The two recording boxes are the exception among the controls, since they are
 * created on entering their state and removed on leaving it. Focus is settled at the end of each
 * refresh, when the visibility of the field is known.
 */
#include "ui/composer/message_input_widget.h"

#include "functions/assets.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/composer/emoji_picker_widget.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/kernel/shared_colors.h"
#include "ui/media/audio_player_dialog.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/vector_animation_view.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

// Side of the square outer buttons. The red microphone background in updateSendButton() has a
// radius of 24, half of this, which makes it a circle; change the two together.
constexpr int kControlSize = 48;

QToolButton* composerButton(const QString& objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  // Keeps the keyboard focus in the text field when a button is clicked.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void setButtonIcon(QToolButton* button, const QString& icon, const QColor& color, int size) {
  button->setIcon(PlatformIcons::qicon(icon, color, size));
  button->setIconSize(QSize(size, size));
}

// A rounded box 40 high in the entry area.
class EntryBox : public QWidget {
 public:
  EntryBox(QColor fill, QWidget* parent) : QWidget(parent), _fill(fill) { setFixedHeight(40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // With a height of 40 and a radius of 18, a straight piece of 4 remains on each side between
    // the curves.
    path.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(path, _fill);
  }

 private:
  QColor _fill;
};

}  // namespace

MessageInputWidget::MessageInputWidget(MessageInputOptions options, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("messageInputWidget"));
  setMinimumHeight(56);
  setMaximumHeight(300);
  const auto s = l10n::S::current();
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  // Read before the options are moved into the presenter, because the field created further down
  // needs the same controller.
  TextEditingController* controller = options.controller;
  _presenter = new ComposerPresenter(std::move(options), this);
  _presenter->setContext(this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 8, 4, 8 + StickyBottomAppBar::childBottomPadding());
  row->setSpacing(4);
  // The attachments button and the trash button share the left end of the row; refresh() shows one
  // or the other according to the state.
  _attachments = composerButton(QStringLiteral("composerAttachments"), this);
  setButtonIcon(_attachments, QStringLiteral("attachments"), theme.schemeOnSurface, 40);
  _attachments->setFixedSize(kControlSize, kControlSize);
  _attachments->setToolTip(s->tooltipAttach());
  connect(_attachments, &QToolButton::clicked, this,
          &MessageInputWidget::_attachmentsButtonClicked);
  _trash = composerButton(QStringLiteral("composerDelete"), this);
  setButtonIcon(_trash, QStringLiteral("trash"), theme.schemeOnSurface, 40);
  _trash->setToolTip(s->tooltipDelete());
  _trash->setFixedSize(kControlSize, kControlSize);
  connect(_trash, &QToolButton::clicked, _presenter, &ComposerPresenter::deleteRecording);
  row->addWidget(_attachments, 0, Qt::AlignBottom);
  row->addWidget(_trash, 0, Qt::AlignBottom);

  _middle = new QWidget(this);
  auto* middle = new QHBoxLayout(_middle);
  middle->setContentsMargins(0, 0, 0, 0);
  auto* trailing = new QWidget();
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  trailingRow->setSpacing(4);
  _emoji = composerButton(QStringLiteral("composerEmoji"), trailing);
  setButtonIcon(_emoji, QStringLiteral("emoji_entry"), theme.schemeOnSurface, 24);
  connect(_emoji, &QToolButton::clicked, this, [this] {
    _presenter->stateChanged();
    presentEmojiPicker();
  });
  _fieldOptions = composerButton(QStringLiteral("composerSettings"), trailing);
  setButtonIcon(_fieldOptions, QStringLiteral("settings"), theme.schemeOnSurface, 24);
  connect(_fieldOptions, &QToolButton::clicked, this, [this] {
    // Looked up at the moment of the click, so that a callback given later through setInputs() is
    // the one called. The local copy also stays valid if the call itself replaces the inputs.
    const auto onSettings = _presenter->inputs().onSettings;
    if (onSettings) onSettings();
  });
  trailingRow->addWidget(_emoji);
  trailingRow->addWidget(_fieldOptions);
  CustomTextEntryOptions entry;
  entry.controller = controller;
  // The field's options keep this handler, so it holds the presenter weakly and ignores changes
  // once the presenter is gone.
  entry.onChanged = [presenter = QPointer<ComposerPresenter>(_presenter)](QString text) {
    if (presenter) presenter->_valueEntered(text);
  };
  entry.minLines = 1;
  entry.maxLines = 10;
  entry.hintText = s->message();
  entry.capitalizeSentences = true;
  entry.suffixIcon = trailing;
  _field = new CustomTextEntryWidget(std::move(entry), _middle);
  _field->setObjectName(QStringLiteral("composerField"));
  // Lets eventFilter() see the keys before the text edit handles them.
  _field->textEdit()->installEventFilter(this);
  // The field grows with its text from one line to ten, then scrolls.
  _field->growWithText();
  middle->addWidget(_field);
  auto* progress = new CircularProgress(36, 4, _middle);
  progress->setObjectName(QStringLiteral("composerProgress"));
  _progress = progress;
  middle->addWidget(_progress, 0, Qt::AlignCenter);
  row->addWidget(_middle, 1);

  _send = composerButton(QStringLiteral("composerSend"), this);
  _send->setFixedSize(kControlSize, kControlSize);
  _send->setToolTip(s->tooltipSend());
  // The button is also shown and enabled in the sendWithoutAction state, where a click must have
  // no effect, hence the check of the state here.
  connect(_send, &QToolButton::clicked, this, [this] {
    if (_presenter->controls().right == ComposerPresenter::Right::send) _presenter->sendMessage();
  });
  _microphone = composerButton(QStringLiteral("composerMicrophone"), this);
  _microphone->setFixedSize(kControlSize, kControlSize);
  // A press only starts a timer. The presenter hears of a long press when kLongPress has passed
  // with the button still down, and _longPressRunning remembers that an end must be reported.
  connect(_microphone, &QToolButton::pressed, this, [this] {
    if (!_presenter->microphoneEnabled()) return;
    _longPress = GuardedTimer::singleShot(this, kLongPress, [this] {
      _longPressRunning = true;
      _presenter->longPressStarted();
    });
  });
  connect(_microphone, &QToolButton::released, this, [this] {
    // A short tap does nothing.
    if (_longPress) {
      // Without this stop, a tap shorter than kLongPress would start a recording after the button
      // was let go.
      _longPress->stop();
      _longPress->deleteLater();
    }
    _longPress = nullptr;
    // The flag is cleared before the call, so one started press reports one end, and a release
    // without a started press reports none.
    if (std::exchange(_longPressRunning, false)) _presenter->longPressEnded();
  });
  // Serves the disabled look of the button: the press handler returned early in that case, and the
  // click asks for the microphone again.
  connect(_microphone, &QToolButton::clicked, this, [this] {
    if (!_presenter->microphoneEnabled()) _presenter->askMicrophoneAgain();
  });
  row->addWidget(_send, 0, Qt::AlignBottom);
  row->addWidget(_microphone, 0, Qt::AlignBottom);

  connect(_presenter, &Presenter::rebuilt, this, &MessageInputWidget::refresh);
  connect(_presenter, &ComposerPresenter::focusAfterSend, this, [this](bool take) {
    if (!textEdit()) return;
    if (take)
      textEdit()->setFocus();
    else
      textEdit()->clearFocus();
  });
  // No rebuilt signal has been handled yet, so the visibility of the controls is set here for the
  // first time.
  refresh();
}

// The field is bound to its controller when it is created. Inputs with another controller can't be
// applied to this widget, so it stays unchanged and the caller learns it from false.
bool MessageInputWidget::setInputs(MessageInputOptions options) {
  if (options.controller != _presenter->inputs().controller) return false;
  _presenter->setInputs(std::move(options));
  return true;
}

QTextEdit* MessageInputWidget::textEdit() const {
  return _field ? _field->textEdit() : nullptr;
}

void MessageInputWidget::insertEmoji(const QString& emoji) {
  if (!textEdit()) return;
  // The field's change handler reports the new text, as for typing.
  textEdit()->textCursor().insertText(emoji);
  _presenter->emojiInserted();
}

// Starts from the constant 8 and not from the present margin, so repeated calls don't add up. With
// a padding of 34 the bottom margin is 42 however often this runs.
void MessageInputWidget::applyViewInsets() {
  QMargins margins = layout()->contentsMargins();
  margins.setBottom(8 + StickyBottomAppBar::childBottomPadding());
  layout()->setContentsMargins(margins);
}

void MessageInputWidget::presentEmojiPicker() {
  // The lambda captures nothing and takes the widget as a parameter, which the coroutine keeps in
  // its own frame. A capture would live in the lambda object, which is gone when this method
  // returns while the task is still waiting for the sheet.
  auto run = [](QPointer<MessageInputWidget> self) -> QCoro::Task<> {
    const bool dark = PlatformTheme::instance().isDarkMode(self);
    QColor barrier = dialogBarrierColor(dark);
    // Makes the barrier lighter than the usual one: 75 of 255 is about 29 percent opacity.
    barrier.setAlpha(75);
    const std::optional<LayoutContext> layout = DeviceState::rootLayoutContext();
    const double width = layout ? layout->screenWidth : double(self->window()->width());
    QMargins insets = floatingSheetInsets(width, DeviceState::isTabletOrDesktop(layout), {});
    insets.setBottom(106);
    // The picker gets the width of the details column where the layout is known, and the window's
    // width otherwise.
    const double columnWidth = layout ? DeviceState::ovDetailsColumnWidth(*layout) : width;
    auto showing = floating_modal_widget::showFloatingModalBottomSheet(
        [self, columnWidth](Navigator*) -> QWidget* {
          return new EmojiPickerWidget(
              columnWidth,
              [self](QString emoji) {
                if (self) self->insertEmoji(emoji);
              },
              [self] {
                // Removes the character before the cursor, or the selection if there is one. The
                // sheet can outlive the composer, so both the widget and the field are checked.
                if (self && self->textEdit()) self->textEdit()->textCursor().deletePreviousChar();
              });
        },
        self, barrier, insets);
    co_await std::move(showing);
  };
  runDetached(run(this), QStringLiteral("_presentEmojiPicker"));
}

// Presses and releases of the field are offered to the presenter first. When sendKey() accepts
// one, true ends its handling here and the text edit never sees it; the rest goes on as normal.
bool MessageInputWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == textEdit() &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (_presenter->sendKey(key->key(), key->modifiers().testFlag(Qt::ShiftModifier),
                            event->type() == QEvent::KeyRelease, key->isAutoRepeat()))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MessageInputWidget::paintEvent(QPaintEvent*) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  QPainter painter(this);
  painter.fillRect(
      rect(), PlatformTheme::instance().chatStreamAppBarColor(this).value_or(theme.pageBackground));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(theme.dividerColor, 0.3));
  // A pen of 0.3 centred at 0.15 covers 0 to 0.3, so the divider lies just inside the top edge and
  // isn't clipped.
  painter.drawLine(QPointF(0, 0.15), QPointF(width(), 0.15));
}

// True when the navigator's current widget is neither the composer nor one of its ancestors, which
// means that another route lies above it. Without a navigator or a current widget the composer
// counts as uncovered.
bool MessageInputWidget::covered() const {
  Navigator* navigator = Navigator::root();
  QWidget* top = navigator ? navigator->currentWidget() : nullptr;
  return top && top != this && !top->isAncestorOf(this);
}

void MessageInputWidget::applyFocusRule() {
  QTextEdit* edit = textEdit();
  if (!edit) return;
  switch (_presenter->focusAtBuild(covered())) {
    case ComposerPresenter::FocusAction::clear:
      edit->clearFocus();
      break;
    case ComposerPresenter::FocusAction::request:
      // A child of a hidden composer is never visible, so the field's visibility says something
      // only once the composer itself is shown. The request is therefore dropped in one case: a
      // visible composer whose field is hidden, for instance behind a recording box.
      if (_field->isVisible() || !isVisible()) edit->setFocus();
      break;
    case ComposerPresenter::FocusAction::leave:
      break;
  }
}

QWidget* MessageInputWidget::makeRecordingBox() {
  auto* box = new EntryBox(Qt::white, _middle);
  box->setObjectName(QStringLiteral("composerRecordingBox"));
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(12, 4, 12, 4);
  auto* animation = new VectorAnimationView(box);
  animation->setObjectName(QStringLiteral("composerRecordingAnimation"));
  animation->setFixedSize(32, 32);
  // If the asset can't be loaded, the box still appears, with an empty space of 32 by 32 in place
  // of the animation.
  if (const auto bytes = loadAssetBytes(QStringLiteral("rsrc/animations/lottie/recording.json"))) {
    animation->load(*bytes);
    animation->setRepeat(true);
    animation->play();
  }
  layout->addWidget(animation, 0, Qt::AlignCenter);
  return box;
}

// The player is bound to the recording path of this moment and never changes it. refresh()
// remembers that path and builds a new box when it differs.
QWidget* MessageInputWidget::makeHeldRecordingBox() {
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  auto* box = new EntryBox(QColor::fromRgba(dark ? 0xFF393C40 : 0xFFF9FAFB), _middle);
  box->setObjectName(QStringLiteral("composerHeldRecordingBox"));
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(8, 0, 8, 0);
  QPointer<ComposerPresenter> presenter = _presenter;
  auto* player = new MiniAudioPlayerWidget(
      _presenter->recordingPath().value_or(QString()),
      [presenter](std::chrono::milliseconds duration) {
        // The player learns the duration on loading the recording and passes it to the presenter,
        // unless that is already gone.
        if (presenter) presenter->_onAudioRecordingLoad(duration);
      },
      box);
  player->setObjectName(QStringLiteral("composerMiniPlayer"));
  // The stretch factors 90 and 10 share out the width between the player and the settings button.
  layout->addWidget(player, 90);
  auto* options = composerButton(QStringLiteral("composerHeldSettings"), box);
  setButtonIcon(options, QStringLiteral("settings"),
                PlatformTheme::instance().themeOf(this).schemeOnSurface, 24);
  connect(options, &QToolButton::clicked, this, [this] {
    const auto onSettings = _presenter->inputs().onSettings;
    if (onSettings) onSettings();
  });
  layout->addWidget(options, 10);
  return box;
}

// The send button and the microphone exclude each other at the right end of the row. Returning
// after the send part leaves the hidden microphone with its previous look, which is set anew when
// it is shown again.
void MessageInputWidget::updateSendButton(const ComposerPresenter::Controls& c) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  using Right = ComposerPresenter::Right;
  const bool send = c.right == Right::send || c.right == Right::sendWithoutAction;
  _send->setVisible(send);
  _microphone->setVisible(!send);
  if (send) {
    setButtonIcon(_send, c.sendIcon, CustomColors::instance().accentColor(), 24);
    // The presenter's sendEnabled counts only in the send state. In sendWithoutAction the button
    // looks enabled although its click handler does nothing.
    _send->setEnabled(c.right == Right::send ? c.sendEnabled : true);
    return;
  }
  const auto s = l10n::S::current();
  // A microphone that can't be used gets another look but isn't disabled as a widget, because its
  // clicks must still arrive to ask for it again.
  const bool enabled = c.right == Right::microphone;
  setButtonIcon(_microphone,
                enabled ? QStringLiteral("record_audio") : QStringLiteral("record_audio_disabled"),
                enabled && !c.recordingFill ? theme.schemeOnSurface : QColor(Qt::white), 24);
  _microphone->setToolTip(enabled ? s->tooltipRecordAudio() : QString());
  // Gives three looks: ready is the theme's icon without a background, recording is the white icon
  // on red, and unavailable is the white disabled icon on red without a tooltip.
  const bool red = !enabled || c.recordingFill;
  _microphone->setStyleSheet(
      red ? QStringLiteral(
                "QToolButton { background: #F44336; border: none; border-radius: 24px; }")
          : QString());
}

// Takes one snapshot of the controls and derives the whole row from it. It can run any number of
// times in the same state, since boxes are created only when missing and removed only when no
// longer wanted.
void MessageInputWidget::refresh() {
  using Middle = ComposerPresenter::Middle;
  using Left = ComposerPresenter::Left;
  const ComposerPresenter::Controls c = _presenter->controls();
  _attachments->setVisible(c.left == Left::attachments);
  _trash->setVisible(c.left == Left::trash);
  _field->setVisible(c.middle == Middle::field);
  _progress->setVisible(c.middle == Middle::progress);
  _emoji->setVisible(c.emojiButton);
  _fieldOptions->setVisible(c.fieldOptionsButton);
  // Created once on entering the state and kept through further refreshes, so the animation runs
  // on instead of starting over.
  if (c.middle == Middle::recordingBox && !_recordingBox) {
    _recordingBox = makeRecordingBox();
    _middle->layout()->addWidget(_recordingBox);
  } else if (c.middle != Middle::recordingBox && _recordingBox) {
    _recordingBox->deleteLater();
    // The box itself is deleted later, but the pointer is cleared at once, so a refresh before
    // that can already create a new one.
    _recordingBox = nullptr;
  }
  const QString heldPath = _presenter->recordingPath().value_or(QString());
  // A held box is also dropped when the recording changed within the same state. Going from a.m4a
  // to b.m4a, this removes the old box and the next block builds one for the new path; without the
  // comparison the player would keep the old recording.
  if (_heldBox && (c.middle != Middle::heldRecordingBox || heldPath != _heldBoxPath)) {
    _heldBox->deleteLater();
    _heldBox = nullptr;
  }
  if (c.middle == Middle::heldRecordingBox && !_heldBox) {
    _heldBox = makeHeldRecordingBox();
    _heldBoxPath = heldPath;
    _middle->layout()->addWidget(_heldBox);
  }
  if (_heldBox) {
    // The settings button is updated inside the existing box, so a change of it doesn't recreate
    // the player.
    if (auto* options = _heldBox->findChild<QToolButton*>(QStringLiteral("composerHeldSettings")))
      options->setVisible(c.heldOptionsButton);
  }
  updateSendButton(c);
  // Comes last because the rule reads the visibility of the field, which was set above.
  applyFocusRule();
}

}  // namespace mervo
