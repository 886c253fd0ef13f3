/*
 * Builds the messaging page for one chat or, with a null chat, for the global settings. Each card
 * reads its values from the settings manager while being built, so a changed value shows only once
 * the card is built anew. A switch row therefore runs a fixed chain: toggle, flush, then
 * onChanged, which the page binds to its refresh(). The lifetime dialog and the reset end in the
 * same flush and callback. The chat is shared with callbacks that may still run after the page has
 * closed.
 */
#include "ui/settings/messaging_settings.h"

#include "config/application_configuration.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/messaging_settings_manager.h"
#include "model/chat.h"
#include "ui/settings/settings_rules.h"
#include "ui/shared/display_functions.h"
#include "ui/widgets/containers.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kMessagingCardGap = 12;

MessagingSettingsManager& messagingStore() {
  return MessagingSettingsManager::instance();
}

// Stores through `toggle`, writes the document, then reports.
std::function<void()> storing(std::function<void()> toggle, std::function<void()> onChanged) {
  // The order matters: onChanged may rebuild the cards from the manager, so the new value has to
  // be set before it runs. An empty onChanged is allowed and ends the chain after the flush.
  return [toggle = std::move(toggle), onChanged = std::move(onChanged)] {
    toggle();
    settings_rows::flushStored();
    if (onChanged) onChanged();
  };
}

}  // namespace

namespace messaging_settings {

QWidget* deleteMessagesSettingsWidget(const Chat* chat, QWidget*, std::function<void()> onChanged) {
  const auto s = l10n::S::current();
  // Read once for both the switch and the footer, so the two agree within one card. The footer
  // text depends on the value, which is why a toggle has to be followed by a rebuild.
  const bool on = messagingStore().getDeleteOnAllDevicesForChat(chat);
  auto* card = new GroupedWidget(
      {settings_rows::switchRow(
          s->deleteOnAllDevices(), on,
          storing([chat] { messagingStore().toggleDeleteOnAllDevicesForChat(chat); }, onChanged),
          QStringLiteral("deleteOnAllDevicesRow"))},
      s->deleteOnAllDevicesTitle(),
      on ? s->deleteOnAllDevicesOnExplanation() : s->deleteOnAllDevicesOffExplanation());
  card->setObjectName(QStringLiteral("deleteMessagesCard"));
  return card;
}

QWidget* prohibitForwardingMyMessagesWidget(const Chat* chat, QWidget*,
                                            std::function<void()> onChanged) {
  const auto s = l10n::S::current();
  auto& store = messagingStore();
  // Each row pairs one getter with the toggle of the same setting. The toggles take no target
  // value, so a pair that did not match would show one setting while flipping another. As in the
  // delete card, the callbacks rely on the caller to keep the chat alive.
  auto* card = new GroupedWidget(
      {settings_rows::switchRow(
           s->prohibitCopyingMessages(), store.getProhibitCopyingOfMyMessagesForChat(chat),
           storing([chat] { messagingStore().toggleProhibitCopyingOfMyMessagesForChat(chat); },
                   onChanged),
           QStringLiteral("prohibitCopyingRow")),
       settings_rows::switchRow(
           s->prohibitForwardingMessages(), store.getProhibitForwardingOfMyMessagesForChat(chat),
           storing([chat] { messagingStore().toggleProhibitForwardingOfMyMessagesForChat(chat); },
                   onChanged),
           QStringLiteral("prohibitForwardingRow")),
       settings_rows::switchRow(
           s->prohibitSharingMessages(), store.getProhibitSharingOfMyMessagesForChat(chat),
           storing([chat] { messagingStore().toggleProhibitSharingOfMyMessagesForChat(chat); },
                   onChanged),
           QStringLiteral("prohibitSharingRow"))},
      s->messageProtection());
  card->setObjectName(QStringLiteral("messageProtectionCard"));
  return card;
}

QWidget* sendSelfDestructingMessagesOnlyWidget(std::shared_ptr<Chat> chat, QWidget* context,
                                               std::function<void()> onChanged) {
  const auto s = l10n::S::current();
  auto& store = messagingStore();
  const Chat* c = chat.get();
  const bool only = store.getSendSelfDestructingMessagesOnlyForChat(c);
  // Stays empty when ttlRowTappable() refuses, and the lifetime row is then built without an
  // action.
  std::function<void()> openDialog;
  if (settings_texts::ttlRowTappable(only)) {
    QPointer<QWidget> ctx(context);
    // The tap comes long after this function has returned, so the lambda owns a share of the chat
    // and only a guarded pointer to the context, which reads as null once that widget is gone.
    openDialog = [ctx, chat, onChanged] {
      runDetached(_selectDefaultTtl(ctx.data(), chat, onChanged),
                  QStringLiteral("_selectDefaultTtl"));
    };
  }
  auto* card = new GroupedWidget(
      {settings_rows::switchRow(s->sendSelfDestructingMessagesOnly(), only,
                                storing(
                                    [chat] {
                                      messagingStore().toggleSendSelfDestructingMessagesOnlyForChat(
                                          chat.get());
                                    },
                                    onChanged),
                                QStringLiteral("onlyVanishingRow")),
       settings_rows::textRow(s->selfDestructingOnlyTtl(),
                              settings_texts::ttlRowText(only, store.getSelfDestructTTLForChat(c)),
                              std::move(openDialog), QStringLiteral("ttlRow"))});
  card->setObjectName(QStringLiteral("vanishingCard"));
  return card;
}

QCoro::Task<> _selectDefaultTtl(QWidget* context, std::shared_ptr<Chat> chat,
                                std::function<void()> onChanged) {
  QStringList labels;
  // Labels are added in the order of selfDestructLifetimes(), one for each entry, so the index the
  // dialog returns also picks the lifetime: answer 2 means the third entry. Sorting or filtering
  // the labels alone would store a wrong lifetime.
  for (int seconds : settings_texts::selfDestructLifetimes()) {
    labels << ui_functions::nicelyFormattedDuration(context, std::chrono::seconds(seconds),
                                                    NiceFormatDurationType::time);
  }
  auto asking =
      settings_rows::showChoiceDialog(l10n::S::current()->selfDestructingOnlyTtl(), labels);
  // The page may close while the dialog is open. The context is not used after this point, and the
  // chat and onChanged are by-value parameters that live in the coroutine's frame.
  const std::optional<int> chosen = co_await std::move(asking);
  // No answer or an index outside the list ends here, with nothing stored and onChanged not
  // called.
  if (!chosen || *chosen < 0 || *chosen >= int(labels.size())) co_return;
  messagingStore().setSelfDestructTTLForChat(settings_texts::selfDestructLifetimes()[*chosen],
                                             chat.get());
  settings_rows::flushStored();
  if (onChanged) onChanged();
}

}  // namespace messaging_settings

MessagingSettings::MessagingSettings(std::shared_ptr<Chat> chat, QWidget* parent)
    : SettingsPage(QStringLiteral("MessagingSettings"), chat != nullptr, parent),
      _chat(std::move(chat)) {
  refresh();
}

MessagingSettings::~MessagingSettings() {
  // Members are destroyed after this body, so _chat is still held during the flush.
  settings_rows::flushOnClose();
}

QString MessagingSettings::title() const {
  return settings_texts::messagingTitle(_chat.get(),
                                        ApplicationConfiguration::instance().tenantUsername());
}

void MessagingSettings::buildBody(QVBoxLayout* list) {
  const auto s = l10n::S::current();
  const Chat* chat = _chat.get();
  QPointer<MessagingSettings> self(this);
  // Copies of this callback end up in rows and in dialogs that can outlast the page; the guarded
  // pointer turns a late call into nothing.
  auto onChanged = [self] {
    if (self) self->refresh();
  };
  // The third card gets the shared pointer because its dialog needs the chat beyond the page's
  // life; the first two take the plain one.
  QList<QWidget*> cards{
      messaging_settings::deleteMessagesSettingsWidget(chat, this, onChanged),
      messaging_settings::prohibitForwardingMyMessagesWidget(chat, this, onChanged),
      messaging_settings::sendSelfDestructingMessagesOnlyWidget(_chat, this, onChanged)};
  // The call switches exist only globally: their toggles take no chat, so the card is left out on
  // a chat's page.
  if (!chat) {
    auto& store = messagingStore();
    auto* calls = new GroupedWidget(
        {settings_rows::switchRow(
             s->voipEnableOneOnOneCalls(), store.getEnablePrivateCalls(),
             storing([] { messagingStore().toggleEnablePrivateCalls(); }, onChanged),
             QStringLiteral("privateCallsRow")),
         settings_rows::switchRow(
             s->voipEnableGroupCalls(), store.getEnableGroupCalls(),
             storing([] { messagingStore().toggleEnableGroupCalls(); }, onChanged),
             QStringLiteral("groupCallsRow"))},
        s->voipSettingsTitle(), s->voipSettingsExplanation());
    calls->setObjectName(QStringLiteral("callsCard"));
    cards << calls;
  }
  // A separate share for the reset, whose confirmation may be answered after the page and its
  // _chat are gone. It is null on the global page, and the manager is then called with a null
  // chat.
  std::shared_ptr<Chat> resetChat = _chat;
  cards << settings_rows::resetCard(
      chat ? s->resetMessagingSettingsToGlobal() : s->resetMessagingSettingsToDefaults(),
      [resetChat, onChanged] {
        const auto texts = l10n::S::current();
        settings_rows::askThenReset(
            texts->resetToDefaults(), texts->resetToDefaultsMessage(), texts->resetToDefaults(),
            [resetChat, onChanged] {
              // Reset before flush, and flush before the callback, as in storing(), so that the
              // rebuilt cards show the values after the reset.
              messagingStore().resetMessagingSettingsForChat(resetChat.get());
              settings_rows::flushStored();
              onChanged();
            },
            QStringLiteral("MessagingSettings.reset"));
      },
      QStringLiteral("resetMessagingRow"));
  list->addSpacing(kMessagingCardGap);
  // One gap comes before the first card and one after each: a chat's page has four cards and five
  // gaps, the global page five cards and six.
  for (QWidget* card : cards) {
    list->addWidget(card);
    list->addSpacing(kMessagingCardGap);
  }
}

}  // namespace mervo
