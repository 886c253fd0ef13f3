// Grabs for a person to look at: the composer in each mode a user reaches, the options page and
// the strip, in both themes, over the realistic account.
#include "composer_fixture.h"

#include "functions/date_time.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "ui/composer/display_message_configuration_widget.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/media/waveform_widget.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace mervo::composer_screenshots_test {
namespace {

using namespace std::chrono_literals;
using test::isShown;
using test::shownTexts;

// Walks the composer, its options page and its summary strip through their states in the light and
// the dark theme and writes an image of each. Before most grabs it checks the mode, the visible
// buttons or the texts, so an image cannot quietly show another state than its name says. The base
// fixture supplies the window and the fake services, and SetUp adds a chat from the realistic
// account. useTheme has to run before the first grab, because its theme name becomes part of the
// file name.
class ComposerScreenshots : public test::ComposerTest {
 protected:
  void SetUp() override {
    test::ComposerTest::SetUp();
    // The composer of Anna's chat, as the chat stream shows it.
    anna = realistic.account.chats.front();
    // The fixture finds its targets in this map, so without the entry show would pass on a null
    // chat.
    services.chats[anna->guid()] = anna;
    // The held recording must later yield a real waveform, so the fake recorder has to write audio
    // that can be parsed.
    recorder.writesAac = true;
  }
  // Handles pending events first so that the image shows the settled state. In the light theme
  // "empty" is written as "composer/empty_light". A failed write is reported with the name but
  // does not stop the test.
  void grab(QWidget* widget, const QString& name, const test::GrabOptions& options = {}) {
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(widget, "composer/" + name + "_" + themeName, options).isEmpty())
        << name.toStdString();
  }
  // The buttons of the row from left to right, by their object names.
  QStringList shownButtons() const {
    QStringList names;
    // The result follows the order of this list, not measured positions. Cutting eight letters
    // removes "composer", so "composerHeldSettings" becomes "HeldSettings".
    for (const char* name :
         {"composerAttachments", "composerDelete", "composerEmoji", "composerSettings",
          "composerHeldSettings", "composerSend", "composerMicrophone"})
      if (isShown(composer, QLatin1String(name))) names << QLatin1String(name).mid(8);
    return names;
  }
  void useTheme(Brightness brightness) {
    ui.useTheme(brightness);
    themeName = brightness == Brightness::light ? "light" : "dark";
  }

  test::ScopedRealisticAccount realistic;
  std::shared_ptr<Chat> anna;
  QString themeName;
};

TEST_F(ComposerScreenshots, EveryModeAUserReachesInBothThemes) {
  const auto s = l10n::S::current();
  // Both themes run in one test: a failed EXPECT lets the rest go on, while a failed ASSERT also
  // drops the theme still to come.
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    useTheme(brightness);
    // The controller outlives each composer and still holds the edited message from the first
    // round, which would keep the second from starting empty.
    controller.clear();
    show({anna->guid()});
    EXPECT_EQ(shownButtons(), (QStringList{"Attachments", "Emoji", "Microphone"}));
    EXPECT_EQ(edit()->placeholderText(), s->message());
    EXPECT_EQ(part("composerMicrophone")->toolTip(), s->tooltipRecordAudio());
    grab(composer, "empty");

    // Held down on the empty field: the red-filled microphone and the recording box.
    pressMicrophone();
    EXPECT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::recording);
    EXPECT_TRUE(composer->presenter()->controls().recordingFill);
    EXPECT_TRUE(isShown(composer, "composerRecordingAnimation"));
    EXPECT_FALSE(isShown(composer, "composerField"));
    EXPECT_EQ(shownButtons(), (QStringList{"Attachments", "Microphone"}));
    test::GrabOptions recording;
    // The exception covers one rule for one part and is passed to this grab alone, so the other
    // images are still held to that rule.
    recording.waivers << test::LookWaiver{test::LookRule::themeBand, "composerRecordingAnimation",
                                          "the recording box is white in both themes"};
    grab(composer, "recording", recording);

    // Let go after three seconds: the held recording with its waveform.
    ui.advance(3s);
    releaseMicrophone();
    ASSERT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::heldRecording);
    auto* waveform = composer->findChild<WaveformWidget*>();
    ASSERT_TRUE(waveform);
    // The waveform may be ready already, so the wait is needed only while it shows progress. A
    // change can also leave it in progress, hence the loop. Each wait ends after ten seconds at
    // the latest, and the ASSERT below then reports the failure.
    if (waveform->content() == WaveformWidget::Content::progress) {
      QSignalSpy changed(waveform, &WaveformWidget::contentChanged);
      while (waveform->content() == WaveformWidget::Content::progress && changed.wait(10'000)) {
      }
    }
    ASSERT_EQ(waveform->content(), WaveformWidget::Content::waveform);
    // The recording ran for about three seconds, which should give a length near 300; values from
    // 280 to 320 pass.
    EXPECT_NEAR(double(waveform->waveformView()->waveform().length), 300.0, 20.0);
    EXPECT_EQ(shownButtons(), (QStringList{"Delete", "HeldSettings", "Send"}));
    EXPECT_FALSE(shownTexts(composer).contains(s->unableToParseAudioWaveform()));
    grab(composer, "held_recording");
    // Discarding the recording brings back the empty mode, which the typing below starts from.
    QTest::mouseClick(part("composerDelete"), Qt::LeftButton);
    test::UiFixture::processEvents();
    ASSERT_EQ(composer->presenter()->mode(), ComposerPresenter::Mode::empty);

    type("See you at the station at eight!");
    EXPECT_EQ(shownButtons(), (QStringList{"Attachments", "Emoji", "Settings", "Send"}));
    EXPECT_EQ(part("composerSend")->toolTip(), s->tooltipSend());
    grab(composer, "text");

    // Busy while the file dialog is open.
    services.pickGate.close();
    QTest::mouseClick(part("composerAttachments"), Qt::LeftButton);
    test::UiFixture::processEvents();
    // Searched from the window, because the menu need not be a child of the composer.
    QWidget* files = ui.window.findChild<QWidget*>("attachmentMenuFiles");
    ASSERT_TRUE(files);
    QTest::mouseClick(files, Qt::LeftButton);
    test::UiFixture::processEvents();
    EXPECT_TRUE(composer->presenter()->isBusy());
    EXPECT_TRUE(isShown(composer, "composerProgress"));
    EXPECT_FALSE(isShown(composer, "composerField"));
    grab(composer, "busy");
    // No files were set as picked, so the dialog ends without a choice. The events are handled
    // before the composer is deleted, so the pending pick can finish while it still exists.
    services.pickGate.open();
    test::UiFixture::processEvents();
    delete composer.data();

    // Without this the typed sentence would still be in the controller and the row would offer
    // Send instead of the microphone.
    controller.clear();
    // Set before show, since the new composer must find the permission refused. The visible
    // buttons are the same as with permission, so only the presenter's right-hand control tells
    // the two apart.
    services.microphoneGranted = false;
    show({anna->guid()});
    EXPECT_EQ(shownButtons(), (QStringList{"Attachments", "Emoji", "Microphone"}));
    EXPECT_EQ(composer->presenter()->controls().right,
              ComposerPresenter::Right::microphoneDisabled);
    grab(composer, "microphone_disabled");
    services.microphoneGranted = true;
    delete composer.data();

    // Editing one of the own messages: no attachments, no recording.
    const auto edited = realistic.account.message(QStringLiteral("edited"));
    ASSERT_TRUE(edited);
    // The text goes into the controller before the composer exists, and the check below expects
    // the field to have taken it over from there.
    controller.setText(QString::fromUtf8(edited->chatMessageData->content.value_or(QByteArray())));
    show({anna->guid()}, edited);
    EXPECT_EQ(shownButtons(), (QStringList{"Emoji", "Send"}));
    EXPECT_EQ(edit()->toPlainText(), controller.text());
    grab(composer, "edit");
    delete composer.data();
  }
}

TEST_F(ComposerScreenshots, TheOptionsPageAndTheStripInBothThemes) {
  const auto s = l10n::S::current();
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    useTheme(brightness);
    // Hides the fixture's field of the same name, which stays unset; no composer is shown in this
    // test.
    auto configuration = std::make_shared<MessageConfiguration>();
    DestructionInfo info;
    info.ttl = 90;
    configuration->destructionInfo = info;
    // Twenty-six hours, or 93,600 seconds, after the account's own present rather than the system
    // clock, so the date fits the account's data.
    configuration->shippingDate = realistic.account.now().addSeconds(26 * 3600);
    configuration->prohibitForwarding = true;
    auto* page = new MessageConfigurationWidget(MessageConfigurationPresenter::allOptions(),
                                                configuration, nullptr);
    page->resize(600, 560);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    const QStringList pageTexts = shownTexts(page);
    EXPECT_TRUE(pageTexts.contains(s->messageSettings())) << pageTexts.join('|').toStdString();
    grab(page, "options_page");
    // Deleting the page also takes it out of the window's pages before the strip is added.
    delete page;

    const auto cited = realistic.account.message(QStringLiteral("text"));
    ASSERT_TRUE(cited);
    MessageSummaryOptions summary;
    summary.chat = anna;
    // The content comes from the account's message, so the check further down shows that the strip
    // displays the cited text and not just a frame.
    summary.citation = CitationContent{
        .citedMessageGuid = cited->guid(),
        .senderNickname = QStringLiteral("Anna Berg"),
        .content = QString::fromUtf8(cited->chatMessageData->content.value_or(QByteArray()))};
    summary.destructionInfo = info;
    summary.shippingDate = configuration->shippingDate;
    summary.onRemoveCitation = [] {};
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DisplayMessageConfigurationWidget(summary));
    ui.pages->addWidget(holder);
    ui.pages->setCurrentWidget(holder);
    // The height asked for is what the layout needs for the strip, so that the image holds little
    // besides it.
    holder->resize(600, holder->sizeHint().height());
    test::UiFixture::processEvents();
    EXPECT_TRUE(isShown(holder, "summaryCitation"));
    // The texts are joined with a bar, so the sentence is found only if it stands whole within a
    // single text.
    const QString strip = shownTexts(holder).join('|');
    EXPECT_TRUE(strip.contains("Are we still on for Saturday?")) << strip.toStdString();
    grab(holder, "summary_strip");
    delete holder;
  }
}

}  // namespace
}  // namespace mervo::composer_screenshots_test
