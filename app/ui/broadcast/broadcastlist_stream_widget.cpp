/*
 * Shows one broadcast as a page: a title bar, the members' faces over the chat background, and a
 * composer addressed to all the chats. Typing, dropped files and the settings sheet change a few
 * members, and stateChanged() or build() then derives the message configuration and lets
 * drawComposer() bring the composer into line. The composer is updated in place where it allows
 * that and replaced otherwise. Callbacks hold a guarded pointer, and coroutines check it after
 * waiting, because the page can close at any moment.
 */
#include "ui/broadcast/broadcastlist_stream_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/messaging_settings_manager.h"
#include "model/chat.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/chat_stream/chat_background.h"
#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/composer_parts.h"
#include "ui/chat_stream/option_dialog.h"
#include "ui/kernel/blur.h"
#include "ui/messages/drag_and_drop_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/face_pile.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger broadcastStreamLogger(QStringLiteral("BroadcastlistStreamWidget"));
constexpr int kStreamFaceSize = 64;
constexpr double kStreamOverlap = 0.4;
constexpr int kStreamOverlayRadius = 13;

QString boolWord(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// The order matters: _body() creates the face pile that is filled further down, and the composer's
// holder needs its layout before stateChanged() draws into it.
BroadcastlistStreamWidget::BroadcastlistStreamWidget(std::optional<QString> title,
                                                     std::vector<std::shared_ptr<Chat>> chats,
                                                     QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _chats(std::move(chats)),
      _textController(new TextEditingController(QString(), this)) {
  setObjectName(QStringLiteral("broadcastlistStreamWidget"));
  // A page, not a strip: the faces stand over the background.
  setMinimumHeight(480);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _layout->addWidget(_appBar());
  _layout->addWidget(_body(), 1);
  _composerHolder = new QWidget();
  auto* holder = new QVBoxLayout(_composerHolder);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->setSpacing(0);
  _layout->addWidget(_composerHolder);
  // The faces are made once; later changes of the members are not drawn.
  _faces->setFaces(memberFaces(_chats, *BroadcastListData::current()));
  _messageEntered = false;
  stateChanged();
}

BroadcastlistStreamWidget::~BroadcastlistStreamWidget() {
  // On a narrow window the home page would otherwise open the list again.
  if (DeviceState::isNotTabletOrDesktop())
    ApplicationState::instance().setDetailColumnItemId(std::nullopt);
}

// The summary gets a chat only when there is exactly one; for none or several it gets null.
std::shared_ptr<Chat> BroadcastlistStreamWidget::summaryChat() const {
  return _chats.size() == 1 ? _chats.front() : nullptr;
}

void BroadcastlistStreamWidget::stateChanged() {
  broadcastStreamLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                             QString::number(quintptr(this), 16) + QStringLiteral("!"));
  broadcastStreamLogger.fine(QStringLiteral("stateChanged: _messageEntered = ") +
                             boolWord(_messageEntered));
  build();
}

// Applies the user's defaults once, when text first appears. Typing "H" reads the settings, "Hi"
// keeps the configuration made then, and clearing the field drops it, so the next text starts from
// the settings again. Null is passed as the chat because the message has no single one.
void BroadcastlistStreamWidget::build() {
  if (_messageEntered && !_messageConfiguration) {
    const MessagingSettingsManager& settings = MessagingSettingsManager::instance();
    std::optional<DestructionInfo> destruction;
    if (settings.getSendSelfDestructingMessagesOnlyForChat(nullptr)) {
      DestructionInfo info;
      info.ttl = settings.getSelfDestructTTLForChat(nullptr);
      destruction = info;
    }
    const bool forwarding = settings.getProhibitForwardingOfMyMessagesForChat(nullptr);
    const bool copying = settings.getProhibitCopyingOfMyMessagesForChat(nullptr);
    const bool sharing = settings.getProhibitSharingOfMyMessagesForChat(nullptr);
    // With no restriction switched on, the configuration stays empty, and the settings are read
    // again at the next build while text is present.
    if (destruction || forwarding || copying || sharing) {
      MessageConfiguration configuration;
      configuration.destructionInfo = destruction;
      configuration.prohibitForwarding = forwarding;
      configuration.prohibitCopying = copying;
      configuration.prohibitSharing = sharing;
      _messageConfiguration = configuration;
    }
  } else if (!_messageEntered) {
    _messageConfiguration.reset();
  }
  drawComposer();
}

// Rebuilds the composer only when something that shapes it has changed, judged by a short
// signature. Two files a.png and b.png with a self-destructing, scheduled message give
// "a.png;b.png|1|sd|s".
void BroadcastlistStreamWidget::drawComposer() {
  QString signature = QStringLiteral("%1|%2|%3")
                          .arg(_droppedFiles ? _droppedFiles->join(QLatin1Char(';')) : QString())
                          .arg(_messageConfiguration.has_value())
                          .arg(_messageConfiguration && _messageConfiguration->destructionInfo
                                   ? QStringLiteral("sd")
                                   : QString());
  if (_messageConfiguration && _messageConfiguration->shippingDate)
    signature += QStringLiteral("|s");
  QPointer<BroadcastlistStreamWidget> self = this;
  // Makes a fresh set of options on each call, because one may go to the existing input and
  // another to a new one. The raw pointer is used only during the call; the stored callbacks use
  // the guarded one.
  auto composerInput = [this, self] {
    MessageInputOptions input;
    input.targets = _chats;
    input.onSend = [self] {
      if (self) self->_onSendMessage();
    };
    input.onSettings = [self] {
      if (self) self->_onSettingsPressed();
    };
    input.onChanged = [self](QString text) {
      if (self) self->_onMessageEntered(text);
    };
    input.configuration = _messageConfiguration;
    input.droppedFiles = _droppedFiles;
    // Once the input has taken the files they are forgotten here, so that a later redraw does not
    // hand them over again.
    input.onDroppedFilesTaken = [self] {
      if (!self) return;
      self->_droppedFiles.reset();
      self->stateChanged();
    };
    // The controller belongs to the page and is shared by successive inputs, so it outlives the
    // replacement of any one of them.
    input.controller = _textController;
    return input;
  };
  auto* layout = _composerHolder->layout();
  // The composer below the summary: one that takes the new inputs stays (a held voice
  // recording with it) and learns each change of the options.
  QWidget* composer = layout->count() > 1 ? layout->itemAt(layout->count() - 1)->widget() : nullptr;
  // Tried before the signature is compared, so an input that can be updated receives the new
  // options even when nothing has to be rebuilt.
  const bool updated =
      composer && ComposerParts::current().updateMessageInput(composer, composerInput());
  if (signature == _composerSignature && layout->count() > 0) return;
  _composerSignature = signature;
  // Taking an item out of the layout leaves its widget a child of the holder, which is why an
  // updated composer can be added again below. The others are deleted later, since this may run
  // inside one of their own callbacks.
  while (QLayoutItem* item = layout->takeAt(0)) {
    QWidget* widget = item->widget();
    if (widget && !(updated && widget == composer)) widget->deleteLater();
    // takeAt() passes ownership of the item to the caller; deleting the item does not delete its
    // widget.
    delete item;
  }
  MessageSummaryOptions summary;
  summary.chat = summaryChat();
  if (_messageConfiguration) {
    summary.destructionInfo = _messageConfiguration->destructionInfo;
    summary.shippingDate = _messageConfiguration->shippingDate;
  }
  summary.citationDirection = ChatMessageDirection::fromMe;
  summary.onRemoveCitation = [self] {
    if (self) self->stateChanged();
  };
  summary.onRemoveScheduledTime = [self] {
    if (!self) return;
    // Only the date is cleared. The configuration itself stays set, so build() does not read the
    // defaults again and undo other choices; removing self-destruction below works the same way.
    if (self->_messageConfiguration) self->_messageConfiguration->shippingDate.reset();
    self->stateChanged();
  };
  summary.onRemoveSelfDestruction = [self] {
    if (!self) return;
    if (self->_messageConfiguration) self->_messageConfiguration->destructionInfo.reset();
    self->stateChanged();
  };
  layout->addWidget(ComposerParts::current().messageSummary(std::move(summary)));
  // The input must stay last, after the summary: the search for an existing composer takes the
  // last item, and only when there is more than one.
  layout->addWidget(updated ? composer : ComposerParts::current().messageInput(composerInput()));
}

QWidget* BroadcastlistStreamWidget::_appBar() {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("broadcastStreamAppBar"));
  bar->setMinimumHeight(56);
  QPalette palette = bar->palette();
  // On a narrow device the chat stream's own bar colour comes first, then the theme's bar colour,
  // then the page colour. Tablets and desktops skip the first.
  palette.setColor(QPalette::Window,
                   DeviceState::isTabletOrDesktop()
                       ? theme.appBarBackground.value_or(theme.pageBackground)
                       : PlatformTheme::instance().chatStreamAppBarColor(this).value_or(
                             theme.appBarBackground.value_or(theme.pageBackground)));
  bar->setPalette(palette);
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 0, DeviceState::isTabletOrDesktop() ? 52 : 4, 0);
  QPointer<BroadcastlistStreamWidget> self = this;
  row->addWidget(ui_functions::backButton(this, false, [self] {
    if (Navigator* navigator = Navigator::root(); navigator && self) navigator->removeRouteOf(self);
  }));
  auto* title = new QLabel(_title.value_or(QStringLiteral("...")));
  title->setObjectName(QStringLiteral("broadcastStreamTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 8);
  QFont font = theme.font();
  setLogicalPixelSize(font, theme.text.titleLarge());
  title->setFont(font);
  row->addWidget(title, 1);
  return bar;
}

QWidget* BroadcastlistStreamWidget::_body() {
  const AppearanceSettingsManager& appearance = AppearanceSettingsManager::instance();
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  QImage image;
  if (const std::optional<QString> name = appearance.backgroundImageForChat(nullptr);
      name && !name->isEmpty()) {
    image = backgroundImageNamed(*name, nullptr);
    // An image that could not be loaded is null and is not blurred; the background view then gets
    // the null image together with the plain colour.
    if (!image.isNull() && appearance.shouldBlurBackgroundImageForChat(nullptr))
      image = gaussianBlur(image, 8);
  }
  // Darkening needs dark mode, the user's setting and, in the next statement, a real image.
  const bool darken = dark && appearance.shouldDarkenBackgroundImageInDarkModeForChat(nullptr);
  auto* background = new ChatBackgroundView(image, darken && !image.isNull(),
                                            theme.appBarBackground.value_or(theme.pageBackground));
  background->setObjectName(QStringLiteral("broadcastStreamBackground"));
  auto* layout = new QVBoxLayout(background);
  FacePileOptions pile;
  pile.faceSize = kStreamFaceSize;
  pile.overlap = kStreamOverlap;
  const QWidget* window = this->window();
  // A widget without a parent is its own window and has no useful width yet, so 1000 stands in. On
  // a tablet or desktop, a window 800 wide gives 2 * 480 = 960, and from 1000 upwards the cap of
  // 600 gives 1200.
  const int screenWidth = window && window != this ? window->width() : 1000;
  pile.maxWidth =
      DeviceState::isTabletOrDesktop() ? 2 * std::min(int(0.6 * screenWidth), 600) : screenWidth;
  pile.borderColor = theme.pageBackground;
  _faces = new FacePile(pile);
  layout->addStretch();
  layout->addWidget(_faces, 0, Qt::AlignCenter);
  layout->addStretch();
  QPointer<BroadcastlistStreamWidget> self = this;
  DropRegionCallbacks callbacks;
  // Once the page is gone this answers false, which refuses the drop.
  callbacks.onDropOver = [self](int count) { return self && self->_onDropOver(count); };
  callbacks.onDropLeave = [self] {
    if (self) self->_onDropLeave();
  };
  callbacks.onPerformDrop = [self](std::vector<std::unique_ptr<DropItemReader>> items) {
    if (!self) return;
    runDetached(self->_onPerformDrop(std::move(items)), QStringLiteral("_onPerformDrop"));
  };
  _dropRegion =
      new ChatDropRegion(background, std::move(callbacks), kStreamOverlayRadius, kMaxDroppedItems);
  return _dropRegion;
}

// Any character counts as text, spaces included. Only an entirely empty field makes build() drop
// the configuration.
void BroadcastlistStreamWidget::_onMessageEntered(const QString& text) {
  broadcastStreamLogger.fine(QStringLiteral("_onMessageEntered called: ") +
                             QString::number(text.size()));
  _messageEntered = !text.isEmpty();
  stateChanged();
}

// The sheet edits a copy and sends back a whole configuration at each change, which replaces the
// stored one and redraws at once. An empty configuration is created first so that there is
// something to edit.
void BroadcastlistStreamWidget::_onSettingsPressed() {
  if (!_messageConfiguration) _messageConfiguration = MessageConfiguration{};
  QPointer<BroadcastlistStreamWidget> self = this;
  const MessageConfiguration current = *_messageConfiguration;
  DialogBuilder builder = [self, current](Navigator*) -> QWidget* {
    return ComposerParts::current().messageConfiguration(
        current, [self](MessageConfiguration changed) {
          if (!self) return;
          self->_messageConfiguration = std::move(changed);
          self->build();
        });
  };
  // The guarded pointer and the builder are parameters, not captures: parameters are copied into
  // the coroutine's frame, while captures would live in the lambda object, which is gone once this
  // function returns.
  auto run = [](QPointer<BroadcastlistStreamWidget> self, DialogBuilder builder) -> QCoro::Task<> {
    auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), self,
                                                                       sheetBarrierColor(self));
    co_await std::move(showing);
    if (self) self->stateChanged();
  };
  runDetached(run(self, std::move(builder)), QStringLiteral("_onSettingsPressed"));
}

// Clears the configuration before closing, because removing the route may destroy this page and
// nothing may touch its members afterwards.
void BroadcastlistStreamWidget::_onSendMessage() {
  _messageConfiguration.reset();
  if (Navigator* navigator = Navigator::root()) navigator->removeRouteOf(this);
}

// The count is not examined here; the limit was given to the drop region and is checked again in
// _onPerformDrop().
bool BroadcastlistStreamWidget::_onDropOver(int) {
  _dropHovering = true;
  return true;
}

void BroadcastlistStreamWidget::_onDropLeave() {
  _dropHovering = false;
}

// Turns dropped items into temporary files and hands their paths to the composer. The items are a
// by-value parameter, so the coroutine owns them and the raw reader pointers stay valid across its
// waits.
QCoro::Task<> BroadcastlistStreamWidget::_onPerformDrop(
    std::vector<std::unique_ptr<DropItemReader>> items) {
  QPointer<BroadcastlistStreamWidget> self = this;
  if (!isVisible() || int(items.size()) > kMaxDroppedItems) co_return;
  std::vector<DropItemReader*> readers;
  for (const auto& item : items) {
    if (!item) continue;
    std::optional<QString> name;
    // The name is wanted only for the log here, so a reader that throws while giving it is still
    // kept.
    try {
      name = item->suggestedName();
    } catch (const std::exception&) {
    }
    broadcastStreamLogger.info(QStringLiteral("_onPerformDrop: suggestedName = ") +
                               name.value_or(QStringLiteral("null")));
    readers.push_back(item.get());
  }
  QStringList results;
  try {
    std::vector<ReaderInfo> infos;
    for (DropItemReader* reader : readers) {
      auto reading = ReaderInfo::fromReader(reader);
      infos.push_back(co_await std::move(reading));
    }
    for (const ReaderInfo& info : infos) {
      auto copying = drag_and_drop_functions::copyFileToTemp(info.reader, info.suggestedName);
      const std::optional<QString> path = co_await std::move(copying);
      // A copy that yields no path adds an empty string, so the results keep one entry per reader,
      // in order.
      results << path.value_or(QString());
    }
  } catch (const std::exception& error) {
    broadcastStreamLogger.info(QStringLiteral("reader is empty, ") +
                               QString::fromUtf8(error.what()));
    // A drop is taken whole or not at all: if the third of three files throws, the two paths
    // already gathered are discarded as well.
    results.clear();
  }
  // The page may have closed while the files were being read, so its members are touched only
  // after this check.
  if (!self) co_return;
  // A successful drop replaces files still waiting from an earlier one; a failed or empty drop
  // leaves them as they are.
  if (!results.isEmpty()) _droppedFiles = results;
  stateChanged();
  broadcastStreamLogger.info(QStringLiteral("onPerformDrop"));
}

}  // namespace mervo
