// The chat stream's fakes with a fresh settings store, a window of a chosen width and helpers
// for the conversation screens' tests.
#pragma once

#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "support/ui/dialog_options.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui_chat_stream/chat_stream_fixture.h"

#include <QLabel>

#include <QApplication>
#include <QWidget>

namespace mervo::test {

// Stands in for the message rendering: a bubble-sized label per view, and what it was built
// with.
class RecordingViews final : public MessageViewFactory {
 public:
  QWidget* build(const MessageViewArguments& arguments) override {
    built.push_back(arguments);
    auto* view = new QLabel(
        arguments.message && arguments.message->chatMessageData
            ? QString::fromUtf8(arguments.message->chatMessageData->content.value_or(QByteArray()))
            : QString());
    view->setObjectName(QStringLiteral("recordedMessageView"));
    view->setAlignment(Qt::AlignCenter);
    view->setMinimumSize(240, 56);
    view->setStyleSheet(QStringLiteral("background: #2b7de9; color: white; border-radius: 8px"));
    return view;
  }
  QWidget* buildStatusMessage(std::shared_ptr<Chat>, std::shared_ptr<ChatMessage>) override {
    return new QLabel(QStringLiteral("status"));
  }
  std::vector<MessageViewArguments> built;
};

class ConversationTest : public ChatStreamTest {
 protected:
  void SetUp() override {
    ChatStreamTest::SetUp();
    SettingsManager::resetForTests();
    MessageViewFactory::install(views);
  }
  void TearDown() override {
    MessageViewFactory::install(nullptr);
    SettingsManager::resetForTests();
    ChatStreamTest::TearDown();
  }
  // A text message of the partner's (or the user's own) chat.
  std::shared_ptr<ChatMessage> textMessage(const QString& guid, bool fromMe,
                                           const QString& text = QStringLiteral("hello")) {
    auto m = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::regularMessage);
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    m->chatMessageData->content = text.toUtf8();
    m->senderGuid = fromMe ? kMe : kPartner;
    m->sendDate = DateTime::utc(2024, 3, 15, 9, 30);
    return m;
  }
  static std::shared_ptr<const l10n::S> s() { return l10n::S::current(); }
  static QString suffix(const QString& text) { return " (" + text + ")"; }
  static SettingsManager& settingsStore() { return SettingsManager::instance(); }

  template <typename W = QWidget>
  static W* find(QWidget* root, const QString& name) {
    return root ? root->findChild<W*>(name) : nullptr;
  }
  // The widget of the top route of the root navigator.
  static QWidget* topRoute(UiFixture& ui) { return ui.navigator.currentWidget(); }

  std::shared_ptr<RecordingViews> views = std::make_shared<RecordingViews>();
};

}  // namespace mervo::test
