/*
 * Holds the state of a dialog that sends files, each with a description and options, to one or
 * more chats. _files, _descriptions and _configurations run in parallel, and _currentIndex picks
 * the entry that the text controller, the summary and the validity check work on. Turning a page
 * or removing a file moves that index, loads the description and checks the file again, with the
 * size read in a worker. Sending passes the description check, perhaps an alert, and ends in a
 * coroutine that copies the lists and hands them over chat by chat. Settings, limits and
 * hand-overs go through a replaceable service object.
 */
#include "ui/composer/send_attachment_presenter.h"

#include "config/application_configuration.h"
#include "controller/outgoing_message_processor.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/messaging_settings_manager.h"
#include "model/group.h"
#include "ui/composer/composer_services.h"
#include "ui/composer/send_key_rule.h"
#include "ui/media/media_player_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/editable_field_widget.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace mervo {
namespace {

const Logger sendAttachmentLogger(QStringLiteral("SendAttachmentWidget"));

// Returns a reference to the pointer itself, so that install() can assign through it while
// current() reads it.
SendAttachmentServices*& installedSendAttachmentServices() {
  static SendAttachmentServices* services = nullptr;
  return services;
}

// Keeps an unset flag apart from false in the log.
QString flagText(const std::optional<bool>& flag) {
  if (!flag) return QStringLiteral("null");
  return *flag ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

SendAttachmentServices::~SendAttachmentServices() = default;

// The installed object wins; otherwise the base class itself serves as the real implementation.
// The pointer is read anew at each call, so a replacement takes effect at the next call, and the
// installed object must live until it is replaced.
SendAttachmentServices& SendAttachmentServices::current() {
  static SendAttachmentServices real;
  return installedSendAttachmentServices() ? *installedSendAttachmentServices() : real;
}

void SendAttachmentServices::install(SendAttachmentServices* services) {
  installedSendAttachmentServices() = services;
}

QCoro::Task<bool> SendAttachmentServices::addNewOutgoingAttachmentsMessage(
    QString chatGuid, std::optional<CitationContent> citation,
    std::vector<std::optional<MessageConfiguration>> configurations, bool lastChat,
    std::vector<std::optional<QString>> descriptions, std::function<void(int)> progress,
    std::vector<std::optional<QString>> files) {
  auto handing = OutgoingMessageProcessor::addNewOutgoingAttachmentsMessage(
      std::move(chatGuid), std::move(citation), std::move(configurations), lastChat,
      std::move(descriptions), std::move(progress), std::move(files));
  const bool done = co_await std::move(handing);
  co_return done;
}

// The path is copied into the worker's lambda, so the read does not depend on the caller. A
// directory or a missing path gives nullopt, while an empty file gives 0.
QCoro::Task<std::optional<qint64>> SendAttachmentServices::fileLength(QString path) {
  QFuture<std::optional<qint64>> reading = QtConcurrent::run([path]() -> std::optional<qint64> {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return std::nullopt;
    return info.size();
  });
  const std::optional<qint64> length = co_await reading;
  co_return length;
}

qint64 SendAttachmentServices::maxAttachmentSize() const {
  return ApplicationConfiguration::instance().maxAttachmentSize();
}

bool SendAttachmentServices::requireAttachmentDescription(const Chat* chat) const {
  return MessagingSettingsManager::instance().getRequireAttachmentDescriptionForChat(chat);
}

SendVideoQuality SendAttachmentServices::sentVideoQuality(const Chat* chat) const {
  return MessagingSettingsManager::instance().getSentVideoQualityForChat(chat);
}

SendAttachmentPresenter::SendAttachmentPresenter(SendAttachmentInputs inputs, QObject* parent)
    : Presenter(parent), _inputs(std::move(inputs)) {
  // A working copy: removeCurrent() shortens _files, while _inputs.files keeps the list as it was
  // given.
  _files = _inputs.files;
  for (qsizetype i = 0; i < _files.size(); ++i) {
    _descriptions << _inputs.text;
    // One object for all: an options change reaches every file that still shares it.
    _configurations.push_back(_inputs.configuration);
  }
  _descriptionController = new TextEditingController(_inputs.text, this);
  // Text changes are stored under _currentIndex. Code that loads another file's description must
  // therefore move the index first, or the new text would overwrite the old file's entry.
  connect(_descriptionController, &TextEditingController::textChanged, this,
          [this](const QString& text) {
            if (_currentIndex >= 0 && _currentIndex < _descriptions.size())
              _descriptions[_currentIndex] = text;
          });
}

// Tests whether the optional is set, not its value: a file already found invalid is not checked
// again here.
void SendAttachmentPresenter::prepare() {
  if (!_isValid) _checkValidAttachment();
}

QString SendAttachmentPresenter::subtitle() const {
  return formatTextOrUnfilled(l10n::S::current()->sendAttachmentsDialogTitle(),
                              {qint64(_files.size())}, sendAttachmentLogger.name());
}

QString SendAttachmentPresenter::refusalText() const {
  SendAttachmentServices& services = SendAttachmentServices::current();
  const QString size = _filesize(services.maxAttachmentSize());
  const auto s = l10n::S::current();
  const QString path = _currentIndex < _files.size() ? _files[_currentIndex] : QString();
  if (isVideo(path)) {
    // With several chats no single chat's setting applies, so the lookup gets a null chat.
    const Chat* chat = _inputs.chats.size() == 1 ? _inputs.chats.front().get() : nullptr;
    const SendVideoQuality quality = services.sentVideoQuality(chat);
    // maxDuration is counted in microseconds.
    const QString length = formatShortDuration(std::chrono::microseconds(quality.maxDuration));
    return formatTextOrUnfilled(s->videoTooLong(), {length, size}, sendAttachmentLogger.name());
  }
  return formatTextOrUnfilled(s->attachmentTooLarge(), {size}, sendAttachmentLogger.name());
}

// A path that is no regular file keeps its brackets: a missing clip.mp4 gives "clip.mp4 ()".
QString SendAttachmentPresenter::pageLabel(const QString& path) {
  const QFileInfo info(path);
  const QString size = info.isFile() ? _filesize(info.size()) : QString();
  return info.fileName() + QStringLiteral(" (") + size + QStringLiteral(")");
}

bool SendAttachmentPresenter::isImage(const QString& path) {
  return media_player_functions::isSupportedImageFormat(path);
}

bool SendAttachmentPresenter::isVideo(const QString& path) {
  return media_player_functions::isSupportedVideoFile(path);
}

bool SendAttachmentPresenter::isMedia(const QString& path) {
  return isVideo(path) || isImage(path);
}

bool SendAttachmentPresenter::previewsAsVideo(const QString& path) {
  return media_player_functions::isSupportedPlayerVideoFormat(path);
}

// Returns none unless there is a citation, a destruction setting or a shipping date for the file
// on show.
std::optional<MessageSummaryOptions> SendAttachmentPresenter::summary() {
  const std::shared_ptr<MessageConfiguration> configuration =
      _currentIndex < int(_configurations.size()) ? _configurations[_currentIndex] : nullptr;
  const bool destruction = configuration && configuration->destructionInfo;
  const bool scheduled = configuration && configuration->shippingDate;
  if (!_inputs.citation && !destruction && !scheduled) return std::nullopt;
  MessageSummaryOptions options;
  if (_inputs.chats.size() == 1) options.chat = _inputs.chats.front();
  options.citation = _inputs.citation;
  if (configuration) {
    options.destructionInfo = configuration->destructionInfo;
    options.shippingDate = configuration->shippingDate;
  }
  // The answer cannot be dropped here: no onRemoveCitation.
  QPointer<SendAttachmentPresenter> self = this;
  // Captures the configuration object and not the page index, so the reset hits the options this
  // strip was built from even after a page turn. While files share that object, the setting goes
  // from all of them.
  options.onRemoveSelfDestruction = [self, configuration] {
    if (!self || !configuration) return;
    configuration->destructionInfo.reset();
    self->stateChanged();
  };
  options.onRemoveScheduledTime = [self, configuration] {
    if (!self || !configuration) return;
    configuration->shippingDate.reset();
    self->stateChanged();
  };
  return options;
}

// An index outside the list empties the field.
void SendAttachmentPresenter::showDescriptionOf(int index) {
  _descriptionController->setText(index >= 0 && index < _descriptions.size() ? _descriptions[index]
                                                                             : QString());
}

void SendAttachmentPresenter::turnToPage(int index) {
  if (_isSending || index < 0 || index >= _files.size()) return;
  // Must come before showDescriptionOf(): its text change is written to the entry at
  // _currentIndex. Going from page 0 to 1 in the other order would put file 1's description into
  // file 0's entry.
  _currentIndex = index;
  showDescriptionOf(index);
  // Checked before the redraw: a redraw outside a build draws at once.
  _checkValidAttachment();
  stateChanged();
}

// Needs at least two files, so the lists are never empty afterwards and index 0 is valid.
void SendAttachmentPresenter::removeCurrent() {
  if (_isSending || !offersRemoval()) return;
  // Done while the index still names the file being removed, so the cleared text lands in the
  // entry that is dropped next.
  _descriptionController->clear();
  // The three lists must lose the same position, or later files would get each other's
  // descriptions and options.
  _files.removeAt(_currentIndex);
  _descriptions.removeAt(_currentIndex);
  _configurations.erase(_configurations.begin() + _currentIndex);
  // Reset before the signal and the description load, since the old index may now lie past the
  // end: removing file 2 of 0 to 2 leaves only 0 and 1.
  _currentIndex = 0;
  Q_EMIT pageJump(0);
  // From page 0 the jump turns no page: do here what the turn would do, so that the new first
  // file's description and validity replace the removed file's.
  showDescriptionOf(0);
  _checkValidAttachment();
  stateChanged();
}

// An object made here belongs to this file alone. Files that started without a configuration
// therefore do not share one, unlike files that started with a common object.
std::shared_ptr<MessageConfiguration> SendAttachmentPresenter::configurationForOptions() {
  if (_currentIndex >= int(_configurations.size())) return nullptr;
  if (!_configurations[_currentIndex])
    _configurations[_currentIndex] = std::make_shared<MessageConfiguration>();
  return _configurations[_currentIndex];
}

// Storing the same object keeps the sharing between files; storing a different one, or null,
// detaches only the current file.
void SendAttachmentPresenter::configurationChanged(
    std::shared_ptr<MessageConfiguration> configuration) {
  if (_currentIndex < int(_configurations.size())) _configurations[_currentIndex] = configuration;
  if (configuration) {
    sendAttachmentLogger.fine(QStringLiteral("_configuration = "));
    sendAttachmentLogger.fine(QStringLiteral("\tcopy    = ") +
                              flagText(configuration->prohibitCopying));
    sendAttachmentLogger.fine(QStringLiteral("\tshare   = ") +
                              flagText(configuration->prohibitSharing));
    sendAttachmentLogger.fine(QStringLiteral("\tforward = ") +
                              flagText(configuration->prohibitForwarding));
  }
  stateChanged();
}

// Sets the validity of the file on show. An empty path is refused at once and an image is accepted
// at once; any other file counts as valid until its size check answers.
void SendAttachmentPresenter::_checkValidAttachment() {
  _isValid = true;
  const int index = _currentIndex;
  // Raised even when no size read follows, so that a check still running for an earlier page
  // becomes outdated.
  const quint64 check = ++_check;
  const QString path = index < _files.size() ? _files[index] : QString();
  if (path.isEmpty()) {
    _isValid = false;
    return;
  }
  // The processor re-encodes pictures.
  if (isImage(path)) return;
  ++_checksRunning;
  runDetached(_sizeCheck(this, index, check, path), QStringLiteral("_checkValidAttachment"));
}

// Static with a guarded pointer, because the presenter may be destroyed while the worker reads the
// size.
QCoro::Task<> SendAttachmentPresenter::_sizeCheck(QPointer<SendAttachmentPresenter> self, int index,
                                                  quint64 check, QString path) {
  auto reading = SendAttachmentServices::current().fileLength(path);
  const std::optional<qint64> length = co_await std::move(reading);
  // Counted down before the test for outdated results; otherwise an outdated check would leave
  // sizeCheckPending() true for good.
  if (self) --self->_checksRunning;
  // A result for a page no longer on show (or checked again since) is not this page's.
  if (!self || self->_check != check || self->_currentIndex != index) co_return;
  if (!length) {
    sendAttachmentLogger.warning(QStringLiteral("_checkValidAttachment: size not readable"));
    co_return;
  }
  // A file of exactly the maximum size is accepted. Only a refusal redraws, since the state was
  // already set to valid.
  if (*length > SendAttachmentServices::current().maxAttachmentSize()) {
    self->_isValid = false;
    self->stateChanged();
  }
}

// True means the key is kept from the text field. That holds for a send key even when
// _sendMessages() does nothing, for example during a running send.
bool SendAttachmentPresenter::sendKey(int key, bool shift, bool release, bool autoRepeat) {
  const auto action = send_key_rule::actionFor(key, shift, release, autoRepeat,
                                               ComposerServices::current().shiftKeySends());
  if (action == send_key_rule::Action::send) _sendMessages();
  return action != send_key_rule::Action::toField;
}

// An unset _isValid does not equal false, so only a definite refusal stops the send here.
void SendAttachmentPresenter::_sendMessages() {
  // A hidden description field still takes Return: one hand-over only. A refused file on show
  // has no send button.
  if (_isSending || _isValid == false) return;
  if (_preflightCheckOk()) {
    runDetached(_reallySendMessages(this), QStringLiteral("_reallySendMessages"));
  } else {
    _showPreflightRequisites();
  }
}

// For a single chat, descriptions are needed only if its group settings or the messaging settings
// ask for them. For several chats no setting is read and every file needs one. A single empty
// description fails the check.
bool SendAttachmentPresenter::_preflightCheckOk() const {
  if (_inputs.chats.size() == 1) {
    const Chat* chat = _inputs.chats.front().get();
    bool required = false;
    if (const auto* group = dynamic_cast<const Group*>(chat))
      required =
          group->groupSettings && group->groupSettings->requireAttachmentDescriptions == true;
    if (!required) required = SendAttachmentServices::current().requireAttachmentDescription(chat);
    if (!required) return true;
  }
  for (const QString& description : _descriptions) {
    if (description.isEmpty()) return false;
  }
  return true;
}

void SendAttachmentPresenter::_showPreflightRequisites() {
  const auto s = l10n::S::current();
  QPointer<SendAttachmentPresenter> self = this;
  AlertOptions options;
  options.alternateButtonTitle = s->sendAnyway();
  // Sending anyway goes straight to the hand-over; another pass through _sendMessages() would find
  // the same empty descriptions and ask again. The button also tests _isSending, because a send
  // may have started while the alert was open.
  auto asking = showAlertDialog(
      s->cancel(), s->attachmentRequiresDescriptionsMessage(),
      [self](AlertDialogButton button) {
        if (!self || button != AlertDialogButton::alternateButton || self->_isSending) return;
        runDetached(_reallySendMessages(self), QStringLiteral("_reallySendMessages"));
      },
      s->attachmentRequiresDescriptionsTitle(), options);
  runDetached(std::move(asking), QStringLiteral("_showPreflightRequisites"));
}

// Hands all files to each chat in turn. The presenter may vanish at any co_await, so the loop
// works on local copies and the remaining chats are still served; self is tested before each later
// use.
QCoro::Task<> SendAttachmentPresenter::_reallySendMessages(QPointer<SendAttachmentPresenter> self) {
  if (!self || self->_isSending) co_return;
  // Set before the first co_await, so a second key press or click already finds the send running.
  self->_isSending = true;
  self->_doneCount = 0;
  const std::vector<std::shared_ptr<Chat>> chats = self->_inputs.chats;
  const std::optional<CitationContent> citation = self->_inputs.citation;
  std::vector<std::optional<QString>> files;
  std::vector<std::optional<QString>> descriptions;
  std::vector<std::optional<MessageConfiguration>> configurations;
  for (qsizetype i = 0; i < self->_files.size(); ++i) {
    const QString& path = self->_files[i];
    // An empty path becomes nullopt, whereas an empty description stays an empty string.
    files.push_back(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    descriptions.push_back(self->_descriptions.value(i));
    const auto& configuration = self->_configurations[i];
    // Copies the options by value, so a later change to a shared configuration does not alter what
    // is being sent.
    configurations.push_back(configuration ? std::optional<MessageConfiguration>(*configuration)
                                           : std::nullopt);
  }
  // Counts one step per file and chat: 3 files to 2 chats make 6, and after 4 steps percentDone()
  // gives 400 / 6 = 66.
  self->_totalCount = int(files.size() * chats.size());
  self->stateChanged();
  for (std::size_t k = 0; k < chats.size(); ++k) {
    const std::shared_ptr<Chat>& chat = chats[k];
    if (!chat) continue;
    sendAttachmentLogger.info(QStringLiteral("_reallySendMessages: chat ") + chat->guid());
    if (self) {
      self->_currentChatTitle = chat->title();
      self->_currentChatNumber = int(k) + 1;
      self->stateChanged();
    }
    // Counts the calls and ignores their argument, so the count runs on across chats instead of
    // starting again with each one.
    auto progress = [self](int) {
      if (!self) return;
      ++self->_doneCount;
      self->stateChanged();
    };
    try {
      auto handing = SendAttachmentServices::current().addNewOutgoingAttachmentsMessage(
          chat->guid(), citation, configurations, k + 1 == chats.size(), descriptions,
          std::move(progress), files);
      co_await std::move(handing);
    } catch (const std::exception& error) {
      // The result is not examined: the other chats still get the files.
      sendAttachmentLogger.warning(QStringLiteral("_reallySendMessages: ") +
                                   QString::fromUtf8(error.what()));
    }
    if (self) self->stateChanged();
  }
  if (!self) co_return;
  self->_isSending = false;
  // Copied out first because the callback may destroy the presenter and its _inputs with it; for
  // the same reason self is tested again before the close signal.
  const std::function<void()> onSend = self->_inputs.onSend;
  if (onSend) onSend();
  if (self) Q_EMIT self->closeRequested();
}

}  // namespace mervo
