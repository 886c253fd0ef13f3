/*
 * Holds the state behind the message composer: its text, a voice recording, an edit and files to
 * attach, and passes what is finished to ComposerServices. What is shown is derived from a few
 * flags by mode() and controls(), and stateChanged() announces a change of them. Work that waits
 * runs in detached coroutines, which copy the inputs they need before the wait and test a QPointer
 * before they touch the presenter again, as it may be gone by then. A recording goes from the long
 * press through the recorder's stop to a held file, which is then sent or deleted.
 */
#include "ui/composer/composer_presenter.h"

#include "functions/async.h"
#include "functions/clock.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "platform/audio_recorder.h"
#include "ui/composer/composer_services.h"
#include "ui/composer/send_key_rule.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/widgets/editable_field_widget.h"

#include <QFile>

#include <exception>
#include <utility>

namespace mervo {
namespace {

const Logger composerLogger(QStringLiteral("MessageInputWidget"));

QString composerBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A failure is logged and otherwise ignored.
void deleteRecordingFile(const QString& path) {
  // A missing file is no failure: callers also name a target that the recorder may not have
  // written.
  QFile file(path);
  if (!file.exists()) return;
  if (!file.remove())
    composerLogger.warning(QStringLiteral("Could not delete temp file ") + path +
                           QStringLiteral(" => ") + file.errorString());
}

// Stops the recorder for a presenter that is being destroyed, so it works on its own copy of the
// target and on no member. If the recorder reports no file, or a different one, the target is
// deleted as well.
QCoro::Task<> stopAndDeleteRecording(std::optional<QString> target) {
  auto stopping = AudioRecorder::instance().stop();
  const std::optional<QString> written = co_await std::move(stopping);
  if (written) deleteRecordingFile(*written);
  if (target && target != written) deleteRecordingFile(*target);
}

}  // namespace

// The controller is read from _inputs, since the parameter has been moved from. It is taken here
// once; setInputs() does not replace it.
ComposerPresenter::ComposerPresenter(MessageInputOptions inputs, QObject* parent)
    : Presenter(parent), _inputs(std::move(inputs)), _controller(_inputs.controller) {
  // A stored draft shows the send button at once.
  _hasText = !currentText().isEmpty();
  runDetached(_initMicrophone(this, true), QStringLiteral("initState"));
  scheduleDropHandOver();
}

ComposerPresenter::~ComposerPresenter() {
  // The scratch file holds the recording in clear: nothing of it stays behind the composer.
  if (_recorderRunning)
    runDetached(stopAndDeleteRecording(_recordingTarget), QStringLiteral("_microphoneOff"));
  // A file that is being sent is left alone: _sendMessage() deletes it when the send has ended and
  // it finds the presenter gone.
  if (_recordingPath && _recordingPath != _handedOverRecording)
    deleteRecordingFile(*_recordingPath);
}

// Replaces all inputs in one go. Sends already running are not affected, as they work on copies
// taken at their start.
void ComposerPresenter::setInputs(MessageInputOptions inputs) {
  _inputs = std::move(inputs);
  // A host that rebuilds while its files are handed over still names them: they are taken.
  if (_isHandlingDrop) _inputs.droppedFiles.reset();
  stateChanged();
  scheduleDropHandOver();
}

QString ComposerPresenter::currentText() const {
  return _controller ? _controller->text() : QString();
}

// Empty targets are left out, so the result can be shorter than the targets, or empty.
QStringList ComposerPresenter::_chatGuids() const {
  QStringList guids;
  for (const auto& chat : _inputs.targets)
    if (chat) guids << chat->guid();
  return guids;
}

// The order is the priority: busy hides everything else, and an edit hides a recording. A
// recording counts as held only with its path; without one the mode falls through to text or
// empty.
ComposerPresenter::Mode ComposerPresenter::mode() const {
  if (_isBusy) return Mode::busy;
  if (_inputs.editedMessage) return Mode::edit;
  if (_isRecording) return Mode::recording;
  if (_hasRecording && _recordingPath) return Mode::heldRecording;
  if (_hasText) return Mode::text;
  return Mode::empty;
}

// Left and middle follow the mode, while the right button follows the flags themselves. A busy
// composer with text in it therefore still shows "send".
ComposerPresenter::Controls ComposerPresenter::controls() const {
  const bool editing = _inputs.editedMessage != nullptr;
  Controls c;
  const Mode m = mode();
  if (m == Mode::busy) {
    c.left = Left::attachments;
    c.middle = Middle::progress;
  } else if (editing) {
    c.left = Left::none;
    c.middle = Middle::field;
  } else {
    c.left = m == Mode::heldRecording ? Left::trash : Left::attachments;
    c.middle = m == Mode::recording       ? Middle::recordingBox
               : m == Mode::heldRecording ? Middle::heldRecordingBox
                                          : Middle::field;
  }
  // Text or a recording gives the send button. Without either, a new message offers the
  // microphone, and an edit whose field was emptied gets a send button without action.
  if (_hasText || _hasRecording)
    c.right = Right::send;
  else if (!editing)
    c.right = _microphoneEnabled ? Right::microphone : Right::microphoneDisabled;
  else
    c.right = Right::sendWithoutAction;
  c.sendEnabled = !_sendLocked;
  c.sendIcon = _sendLocked ? QStringLiteral("send_solid") : QStringLiteral("send");
  c.recordingFill = _isRecording;
  // Hidden while a recording runs or is held, when the recording boxes stand in place of the
  // field.
  c.emojiButton = ComposerServices::current().showsEmojiSelector() && !_isRecording &&
                  !(_hasRecording && _recordingPath);
  c.fieldOptionsButton = _hasText && !_isRecording && !editing;
  c.heldOptionsButton = !_isRecording && (_hasText || _hasRecording);
  return c;
}

// Returns whether the key is kept from the field. A send key is kept even when sendMessage() turns
// it away because of the lock, so it does not end up in the text.
bool ComposerPresenter::sendKey(int key, bool shift, bool release, bool autoRepeat) {
  // Read for every event: the setting may change while the composer is shown.
  const send_key_rule::Action action = send_key_rule::actionFor(
      key, shift, release, autoRepeat, ComposerServices::current().shiftKeySends());
  if (action == send_key_rule::Action::toField) return false;
  if (action == send_key_rule::Action::send) sendMessage();
  return true;
}

// A passive app comes first: it clears the focus even if the host asks for it. A covered composer
// leaves the focus as it is.
ComposerPresenter::FocusAction ComposerPresenter::focusAtBuild(bool covered) const {
  if (ComposerServices::current().appIsPassive()) return FocusAction::clear;
  if (_inputs.takesFocus && !covered) return FocusAction::request;
  return FocusAction::leave;
}

// The own state is updated before the host hears of the text, and nothing of the presenter is used
// after the host's call.
void ComposerPresenter::_valueEntered(const QString& text) {
  _hasText = !text.isEmpty();
  stateChanged();
  // A copy: the host may hand this composer new inputs from inside the call.
  const auto onChanged = _inputs.onChanged;
  if (onChanged) onChanged(text);
}

void ComposerPresenter::emojiInserted() {
  // The field's change handler has reported the text (and the draft) already.
  _hasText = !currentText().isEmpty();
  stateChanged();
}

void ComposerPresenter::setBusy(bool busy) {
  _isBusy = busy;
  stateChanged();
}

// Returns false if the lock is already held, so only one timer runs at a time. The lock ends after
// kSendLock, whether or not a send has finished by then; a slow send is covered by _handingOver.
bool ComposerPresenter::lockSend() {
  if (_sendLocked) return false;
  _sendLocked = true;
  stateChanged();
  GuardedTimer::singleShot(this, kSendLock, [this] {
    _sendLocked = false;
    stateChanged();
  });
  return true;
}

void ComposerPresenter::sendMessage() {
  // An earlier hand-over still running would let the same text go out twice.
  if (_sendLocked || _handingOver) return;
  lockSend();
  runDetached(_sendMessage(this), QStringLiteral("_sendMessage"));
}

// Sends one thing: a held recording, a new text or an edit. The recording is tried first, but an
// edit passes it by and leaves it held.
QCoro::Task<> ComposerPresenter::_sendMessage(QPointer<ComposerPresenter> self) {
  ComposerServices& services = ComposerServices::current();
  // Everything is copied before the first wait, because the host may set new inputs, or delete the
  // composer, while the send runs.
  const QStringList guids = self->_chatGuids();
  const std::optional<CitationContent> citation = self->_inputs.citation;
  const std::optional<MessageConfiguration> configuration = self->_inputs.configuration;
  const std::shared_ptr<ChatMessage> edited = self->_inputs.editedMessage;
  const QString text = self->currentText();
  QString operation;
  std::optional<QString> voicePath;
  bool handedOver = true;
  // Both catch branches lead on to the reset below. An exception that got past them would leave
  // this set, and sendMessage() would turn away every later send.
  self->_handingOver = true;
  try {
    if (!edited && self->_hasRecording) {
      composerLogger.fine(QStringLiteral("RecordedAudioDuration = ") +
                          (self->_recordingDuration ? QString::number(*self->_recordingDuration)
                                                    : QStringLiteral("null")));
      voicePath = self->_recordingPath;
      if (voicePath) {
        operation = QStringLiteral("addNewOutgoingAudioRecordingMessage");
        // Tells the destructor that this file is in use by the send.
        self->_handedOverRecording = voicePath;
        const std::optional<double> duration = self->_recordingDuration;
        auto sending = services.sendVoice(*voicePath, guids, citation, configuration, duration);
        co_await std::move(sending);
      }
    } else if (text != QString()) {
      if (!edited) {
        operation = QStringLiteral("addNewOutgoingTextMessage");
        auto sending = services.sendText(text, guids, configuration, citation);
        co_await std::move(sending);
      } else {
        operation = QStringLiteral("addNewOutgoingEditMessageMessage");
        // An edit goes to the first target only; without targets the guid is empty.
        const QString chatGuid = guids.isEmpty() ? QString() : guids.first();
        auto sending = services.sendEdit(chatGuid, text, edited);
        // An edit can also report failure by its result. Voice and text count as handed over
        // unless they throw.
        handedOver = co_await std::move(sending);
      }
    }
  } catch (const std::exception& error) {
    composerLogger.warning(QStringLiteral("_sendMessage: ") + operation +
                           QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    handedOver = false;
  } catch (...) {
    composerLogger.warning(QStringLiteral("_sendMessage: ") + operation +
                           QStringLiteral(" failed"));
    handedOver = false;
  }
  // Also when the composer is gone: the recording in clear must not outlive the send. A failed
  // hand-over keeps it for another try while the composer is there.
  if (voicePath && (handedOver || !self)) deleteRecordingFile(*voicePath);
  // Up to here only locals were used after the wait.
  if (!self) co_return;
  self->_handingOver = false;
  self->_handedOverRecording.reset();
  if (!handedOver) {
    // Nothing went out: the text, the drafts, the edit and a held recording stay for another go.
    composerLogger.warning(QStringLiteral("_sendMessage: ") + operation +
                           QStringLiteral(" did not hand over the message"));
    self->stateChanged();
    co_return;
  }
  // The file was deleted above, so its path and flags go too; otherwise mode() would go on showing
  // a held recording. After an edit the recording stays.
  if (voicePath || (!edited && self->_hasRecording)) {
    self->_recordingPath.reset();
    self->_recordingDuration.reset();
    self->_isRecording = false;
    self->_hasRecording = false;
  }
  self->afterSend(text);
}

// The text sent is compared with the field: if "Hi" went out and the field now holds "Hi there",
// the field is kept.
void ComposerPresenter::afterSend(const QString& handedText) {
  // Text typed while the hand-over ran is newer than what went out: it stays.
  if (_controller && _controller->text() == handedText) _controller->clear();
  for (const QString& guid : _chatGuids())
    if (auto chat = ComposerServices::current().chatWithGuid(guid)) chat->draft.reset();
  // Read again instead of set to false, since newer text may have stayed in the field.
  _hasText = !currentText().isEmpty();
  stateChanged();
  Q_EMIT focusAfterSend(!ComposerServices::current().appIsPassive());
  composerLogger.fine(QStringLiteral("_sendMessage: onSendMessage"));
  // Last, and from a copy, for the same reason as in _valueEntered().
  const auto onSend = _inputs.onSend;
  if (onSend) onSend();
}

QCoro::Task<> ComposerPresenter::_initMicrophone(QPointer<ComposerPresenter> self, bool silent) {
  auto asking = ComposerServices::current().microphonePermission(silent);
  const bool enabled = co_await std::move(asking);
  if (!self) co_return;
  self->_microphoneEnabled = enabled;
  composerLogger.fine(QStringLiteral("initState: microphoneEnabled = ") +
                      composerBoolText(enabled));
  self->stateChanged();
}

void ComposerPresenter::askMicrophoneAgain() {
  // The lambda captures nothing and gets the pointer as a parameter. Parameters are kept in the
  // coroutine's frame, while captures would die with the lambda when this function returns.
  auto run = [](QPointer<ComposerPresenter> self) -> QCoro::Task<> {
    auto asking = ComposerServices::current().microphonePermission(false);
    const bool enabled = co_await std::move(asking);
    // An unchanged answer ends here, without a redraw.
    if (!self || enabled == self->_microphoneEnabled) co_return;
    self->_microphoneEnabled = enabled;
    self->stateChanged();
  };
  runDetached(run(this), QStringLiteral("haveMicrophonePermission"));
}

// Each press gets its own number. If press 1 is released while the permission is asked and press 2
// is already held, the answer to press 1 finds the number 2 and starts nothing; the answer to
// press 2 starts the recorder.
void ComposerPresenter::longPressStarted() {
  _pressHeld = true;
  runDetached(_microphoneOn(this, ++_press), QStringLiteral("_microphoneOn"));
}

// Runs for each release, also if the recorder never started; _microphoneOff() then only clears the
// flag and reports.
void ComposerPresenter::longPressEnded() {
  _pressHeld = false;
  runDetached(_microphoneOff(this), QStringLiteral("_microphoneOff"));
}

QCoro::Task<> ComposerPresenter::_microphoneOn(QPointer<ComposerPresenter> self, quint64 press) {
  composerLogger.fine(QStringLiteral("_microphoneOn: Called!"));
  auto asking = ComposerServices::current().microphonePermission(false);
  const bool granted = co_await std::move(asking);
  if (!self) co_return;
  if (!granted) {
    composerLogger.warning(QStringLiteral("_microphoneOn: No microphone permission!"));
    // controls() now shows the disabled microphone, until a later request is granted.
    self->_microphoneEnabled = false;
  } else if (self->_pressHeld && self->_press == press && !self->_recorderRunning) {
    self->_recordingPath.reset();
    QString path;
    try {
      // If no file name can be made, the recorder has not been touched yet and no flag is set, so
      // there is nothing to undo.
      path = ovNewTemporaryFilename(ovNewGuid()) + QStringLiteral(".m4a");
    } catch (const std::exception& error) {
      composerLogger.warning(QStringLiteral("_microphoneOn: ") + QString::fromUtf8(error.what()));
      self->stateChanged();
      co_return;
    }
    composerLogger.fine(QStringLiteral("_microphoneOn: Will record to ") + path);
    // Kept so that the file can be deleted even if the recorder's stop reports no path.
    self->_recordingTarget = path;
    self->_recorderRunning = true;
    AudioRecorder::instance().start(AudioRecordingSettings{}, path);
    // The monotonic clock does not jump when the system time is changed, so the length worked out
    // in _microphoneOff() holds.
    self->_recordingStartedMs = Clock::instance().monotonicMs();
    composerLogger.fine(QStringLiteral("_microphoneOn: Microphone is now ON"));
    self->_isRecording = true;
  }
  // Released while the permission was asked: nothing was started.
  self->stateChanged();
}

QCoro::Task<> ComposerPresenter::_microphoneOff(QPointer<ComposerPresenter> self) {
  composerLogger.fine(QStringLiteral("_microphoneOff: Called!"));
  self->_isRecording = false;
  if (self->_recorderRunning) {
    // Cleared before the wait, so that neither the destructor nor another release stops the same
    // recording again.
    self->_recorderRunning = false;
    const std::optional<QString> target = std::exchange(self->_recordingTarget, std::nullopt);
    auto stopping = AudioRecorder::instance().stop();
    const std::optional<QString> path = co_await std::move(stopping);
    // With the composer gone nobody would send or delete the file later, so it is deleted here.
    if (!self) {
      if (path) deleteRecordingFile(*path);
      co_return;
    }
    composerLogger.fine(QStringLiteral("_microphoneOff: Did record to ") +
                        path.value_or(QStringLiteral("null")));
    // From here on the recording is held: with path and flag both set, mode() gives heldRecording
    // unless something of higher priority applies.
    self->_recordingPath = path;
    self->_hasRecording = path.has_value();
    // A send before the player has measured the file still carries a length.
    const std::optional<qint64> started = std::exchange(self->_recordingStartedMs, std::nullopt);
    if (path && started) {
      // Milliseconds to seconds: started at 5000 and stopped at 8200 gives 3.2.
      // _onAudioRecordingLoad() replaces this with the measured length.
      self->_recordingDuration = double(Clock::instance().monotonicMs() - *started) / 1000.0;
    }
    // The recorder reported no file, but it may have begun to write one.
    if (!path && target) deleteRecordingFile(*target);
  }
  composerLogger.fine(QStringLiteral("_microphoneOff: Microphone is now OFF"));
  self->stateChanged();
}

void ComposerPresenter::deleteRecording() {
  // Without captures for the same reason as in askMicrophoneAgain().
  auto run = [](QPointer<ComposerPresenter> self) -> QCoro::Task<> {
    auto deleting = _deleteAudioRecordingIfExists(self);
    co_await std::move(deleting);
    if (!self) co_return;
    // The flags are cleared even if there was no file to delete, so the composer leaves the
    // recording state in either case.
    self->_isRecording = false;
    self->_hasRecording = false;
    self->stateChanged();
  };
  runDetached(run(this), QStringLiteral("_deleteAudioRecordingIfExists"));
}

// Drops the file with its path and length, but not _hasRecording and _isRecording; those are left
// to the caller.
QCoro::Task<> ComposerPresenter::_deleteAudioRecordingIfExists(QPointer<ComposerPresenter> self) {
  if (!self || !self->_recordingPath) co_return;
  deleteRecordingFile(*self->_recordingPath);
  self->_recordingPath.reset();
  self->_recordingDuration.reset();
}

// The length arrives in milliseconds and is kept in seconds, 3250 as 3.25. No redraw is asked for,
// as neither mode() nor controls() reads it.
void ComposerPresenter::_onAudioRecordingLoad(std::chrono::milliseconds duration) {
  _recordingDuration = double(duration.count()) / 1000.0;
  composerLogger.fine(QStringLiteral("_onAudioRecordingLoad: duration = ") +
                      QString::number(*_recordingDuration));
}

}  // namespace mervo

namespace mervo {

// ---- attachments

std::vector<ComposerPresenter::AttachmentEntry> ComposerPresenter::attachmentMenuEntries(
    bool online) {
  // A location is offered only when online; files and contacts are offered in both cases.
  if (online) return {AttachmentEntry::files, AttachmentEntry::location, AttachmentEntry::contact};
  return {AttachmentEntry::files, AttachmentEntry::contact};
}

// Options set in the composer are used as they are, not merged with the settings. Otherwise the
// options come from the messaging settings, and the result is empty if those restrict nothing.
std::optional<MessageConfiguration> ComposerPresenter::attachmentOptions(
    const std::optional<MessageConfiguration>& composerOptions,
    const std::vector<std::shared_ptr<Chat>>& chats,
    const std::function<ChatMessagingSettings(const Chat*)>& settingsOf) {
  if (composerOptions) return composerOptions;
  if (!settingsOf) return std::nullopt;
  // Only a single target has settings of its own to go by; for none or several, settingsOf is
  // asked with a null chat.
  const Chat* chat = chats.size() == 1 ? chats.front().get() : nullptr;
  const ChatMessagingSettings settings = settingsOf(chat);
  MessageConfiguration derived;
  if (settings.sendSelfDestructingMessagesOnly) {
    DestructionInfo destruction;
    destruction.ttl = settings.selfDestructTtl;
    // Marks the destruction as coming from the settings and not from the user's choice.
    destruction.userDefined = false;
    derived.destructionInfo = destruction;
  }
  if (settings.prohibitForwarding) derived.prohibitForwarding = true;
  if (settings.prohibitCopying) derived.prohibitCopying = true;
  if (settings.prohibitSharing) derived.prohibitSharing = true;
  // A chat that only prohibits copying gives options with just that set; one without restrictions
  // gives none, not an empty configuration.
  if (!derived.destructionInfo && !derived.prohibitForwarding && !derived.prohibitCopying &&
      !derived.prohibitSharing)
    return std::nullopt;
  return derived;
}

void ComposerPresenter::filesChosen() {
  setBusy(true);
  runDetached(_pickFilesToSend(this), QStringLiteral("_pickFilesToSend"));
}

// The composer is busy while the picker is open. A std::exception from the picker counts as
// nothing picked, so the busy state is still taken back.
QCoro::Task<> ComposerPresenter::_pickFilesToSend(QPointer<ComposerPresenter> self) {
  std::optional<PickedFiles> picked;
  try {
    auto picking = ComposerServices::current().pickFiles();
    picked = co_await std::move(picking);
  } catch (const std::exception& error) {
    composerLogger.warning(QStringLiteral("_pickFilesToSend: ") + QString::fromUtf8(error.what()));
  }
  if (!self) co_return;
  self->setBusy(false);
  if (!picked) co_return;
  QStringList files;
  // Entries without a file are skipped. If none remains, _presentAttachments() returns without
  // opening anything.
  for (const std::optional<PickedFile>& file : *picked)
    if (file && !file->isEmpty()) files << *file;
  auto presenting = _presentAttachments(self, files);
  co_await std::move(presenting);
}

QCoro::Task<> ComposerPresenter::_showSendAttachmentDialog(QStringList files) {
  return _presentAttachments(this, std::move(files));
}

QCoro::Task<> ComposerPresenter::_presentAttachments(QPointer<ComposerPresenter> self,
                                                     QStringList files) {
  if (!self || files.isEmpty()) co_return;
  ComposerServices& services = ComposerServices::current();
  const std::optional<MessageConfiguration> derived =
      attachmentOptions(self->_inputs.configuration, self->_inputs.targets,
                        [&services](const Chat* chat) { return services.messagingSettings(chat); });
  // A null pointer means no options; otherwise the dialog gets an object made for it, not the
  // host's.
  std::shared_ptr<MessageConfiguration> options;
  if (derived) options = std::make_shared<MessageConfiguration>(*derived);
  QList<std::shared_ptr<Chat>> chats;
  for (const auto& chat : self->_inputs.targets)
    if (chat) chats << chat;
  const std::optional<CitationContent> citation = self->_inputs.citation;
  // It becomes every file's first description; the field keeps it until the dialog has sent.
  const QString text = self->currentText();
  // The dialog may report its send after the composer is gone, hence the test.
  std::function<void()> onSend = [self] {
    if (self) self->_onSendAttachment();
  };
  QWidget* context = self->_context.data();
  auto presenting = services.presentAttachments(context, chats, citation, text, options,
                                                std::move(onSend), files);
  co_await std::move(presenting);
}

// Called when the attachment dialog has sent. A second call within the lock does nothing, so the
// host is not told twice. Unlike afterSend(), it clears the field whatever it holds.
void ComposerPresenter::_onSendAttachment() {
  if (_sendLocked) return;
  lockSend();
  if (_controller) _controller->clear();
  _hasText = false;
  stateChanged();
  composerLogger.fine(QStringLiteral("_onSendAttachment: onSendMessage"));
  const auto onSend = _inputs.onSend;
  if (onSend) onSend();
}

// No place means nothing is sent. This coroutine runs on the presenter itself, so all members are
// read before its only wait and none after it.
QCoro::Task<> ComposerPresenter::_locationPickedToSend(std::optional<PickedData> place) {
  if (!place) co_return;
  LocationContent location;
  location.latitude = place->latLong.latitude;
  location.longitude = place->latLong.longitude;
  location.address = place->address;
  location.preview = place->image;
  // The reply and the options stay with the host: no lock, no onSendMessage.
  const QStringList guids = _chatGuids();
  const std::optional<MessageConfiguration> configuration = _inputs.configuration;
  const std::optional<CitationContent> citation = _inputs.citation;
  auto sending =
      ComposerServices::current().sendLocation(guids, configuration, std::move(location), citation);
  co_await std::move(sending);
}

// An unknown guid is logged and sends nothing. The contact goes out with the options but without
// the citation.
QCoro::Task<> ComposerPresenter::_mervoContactPickedToSend(QString guid) {
  ComposerServices& services = ComposerServices::current();
  const std::shared_ptr<Contact> contact = services.contactFromMemoryMap(guid);
  if (!contact) {
    composerLogger.warning(QStringLiteral("_mervoContactPickedToSend: no contact ") + guid);
    co_return;
  }
  const QStringList guids = _chatGuids();
  const std::optional<MessageConfiguration> configuration = _inputs.configuration;
  auto sending = services.sendContact(guids, configuration, contact);
  co_await std::move(sending);
}

// Called by the constructor and setInputs(), so the dialog is put off to a post-build callback.
// Several callbacks may be queued before one runs, which is why the conditions are tested again
// there.
void ComposerPresenter::scheduleDropHandOver() {
  if (_isHandlingDrop || !_inputs.droppedFiles || _inputs.droppedFiles->isEmpty()) return;
  FrameScheduler::instance().postBuild(this, [self = QPointer<ComposerPresenter>(this)] {
    if (self) self->_showSendDragAndDropItems();
  });
}

void ComposerPresenter::_showSendDragAndDropItems() {
  if (_isHandlingDrop || !_inputs.droppedFiles || _inputs.droppedFiles->isEmpty()) return;
  // While this is set, setInputs() discards the files it is given, so a host that answers
  // stateChanged() with the same files does not bring them back.
  _isHandlingDrop = true;
  _isBusy = true;
  stateChanged();
  // Taken: a frame queued before the host forgets them finds nothing.
  const QStringList dropped = *std::exchange(_inputs.droppedFiles, std::nullopt);
  QStringList files;
  for (const QString& path : dropped) {
    if (path.isEmpty()) continue;
    // Empty paths are skipped before the count, so they take no place within the limit; files
    // beyond it are dropped silently.
    if (files.size() == kMaxDroppedFiles) break;
    files << path;
  }
  // Not awaited: the flags below are cleared once the coroutine first waits or ends, not when the
  // dialog is closed.
  runDetached(_presentAttachments(this, files), QStringLiteral("_showSendAttachmentDialog"));
  _isHandlingDrop = false;
  _isBusy = false;
  stateChanged();
  // Comes last, after the flags are cleared, so that files the host sets from inside the call are
  // scheduled and not discarded.
  const auto onTaken = _inputs.onDroppedFilesTaken;
  if (onTaken) onTaken();
}

}  // namespace mervo
