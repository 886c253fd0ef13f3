// Grabs for a person to look at: the composer in each mode, the options page and the strip, in
// both themes.
#include "composer_fixture.h"

#include "functions/date_time.h"
#include "ui/composer/display_message_configuration_widget.h"
#include "ui/composer/message_configuration_widget.h"

#include <QTest>
#include <QVBoxLayout>

namespace mervo::composer_screenshots_test {
namespace {

using namespace std::chrono_literals;

class ComposerScreenshots : public test::ComposerTest {
 protected:
  void grab(QWidget* widget, const QString& name) {
    test::UiFixture::processEvents();
    test::writeGrab(widget, "composer/" + name + "_" + themeName);
  }
  QString themeName;
};

TEST_F(ComposerScreenshots, EveryModeInBothThemes) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    ui.useTheme(brightness);
    themeName = brightness == Brightness::light ? "light" : "dark";
    controller.clear();
    show();
    grab(composer, "empty");
    type("Hello there");
    grab(composer, "text");
    pressMicrophone();
    grab(composer, "recording");
    releaseMicrophone();
    grab(composer, "held_recording");
    delete composer.data();
    controller.clear();
    services.microphoneGranted = false;
    show();
    grab(composer, "microphone_disabled");
    services.microphoneGranted = true;
    delete composer.data();
    auto edited = std::make_shared<ChatMessage>(test::kChatA, QStringLiteral("m"),
                                                ChatMessageType::regularMessage);
    controller.setText(QStringLiteral("Corrected text"));
    show({test::kChatA}, edited);
    grab(composer, "edit");
    delete composer.data();

    auto configuration = std::make_shared<MessageConfiguration>();
    DestructionInfo info;
    info.ttl = 90;
    configuration->destructionInfo = info;
    configuration->shippingDate = DateTime::local(2030, 1, 2, 9, 30);
    configuration->prohibitForwarding = true;
    auto* page = new MessageConfigurationWidget(MessageConfigurationPresenter::allOptions(),
                                                configuration, nullptr);
    page->resize(600, 560);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    test::writeGrab(page, "composer/options_page_" + themeName);
    delete page;

    MessageSummaryOptions summary;
    summary.chat = services.chats[test::kChatA];
    summary.citation = CitationContent{.citedMessageGuid = QStringLiteral("c"),
                                       .senderNickname = QStringLiteral("Ann"),
                                       .content = QStringLiteral("Shall we meet at noon?")};
    summary.destructionInfo = info;
    summary.shippingDate = DateTime::local(2030, 1, 2, 9, 30);
    summary.onRemoveCitation = [] {};
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DisplayMessageConfigurationWidget(summary));
    ui.pages->addWidget(holder);
    ui.pages->setCurrentWidget(holder);
    holder->resize(600, holder->sizeHint().height());
    test::UiFixture::processEvents();
    test::writeGrab(holder, "composer/summary_strip_" + themeName);
    delete holder;
  }
}

}  // namespace
}  // namespace mervo::composer_screenshots_test
