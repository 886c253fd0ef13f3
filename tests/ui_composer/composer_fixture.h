// A composer on a window of its own with a fake processor port, a fake recorder, fake players, a
// cache directory for the recordings and three chats with drafts.
#pragma once

#include "functions/clock.h"
#include "functions/file_functions.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/private_chat.h"
#include "support/coroutine_gate.h"
#include "support/fake_audio_recorder.h"
#include "support/fake_media_player.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/composer/composer_services.h"
#include "ui/composer/message_input_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace mervo::test {

// Puts a message composer on a test window and replaces the services around it with in-memory
// fakes, so a test can drive it with keys and mouse and read back what it handed over. SetUp
// prepares temporary directories, preferences and the chats; a test then sets the fixture's fields
// and calls show, which copies them into the composer's options. The composer's calls arrive at
// the fake services, which log them and answer from public fields that the test may change. Gates
// and a hand-over time keep such a call pending while the test looks at the state in between.
// TearDown deletes the composer before the things it points to go away.
inline const QString kChatA = QStringLiteral("0:{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}");
inline const QString kChatB = QStringLiteral("0:{bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb}");
inline const QString kChatC = QStringLiteral("0:{cccccccc-cccc-4ccc-8ccc-cccccccccccc}");

// Stands in for the services for as long as it lives: the constructor installs it and the
// destructor installs null. The methods that send log the call before they first suspend, and
// QCoro tasks start eagerly, so the log entry exists as soon as the call is made, even while its
// result is still pending.
class FakeComposerServices : public ComposerServices {
 public:
  FakeComposerServices() { ComposerServices::install(this); }
  ~FakeComposerServices() override { ComposerServices::install(nullptr); }

  QCoro::Task<bool> sendText(QString text, QStringList chatGuids,
                             std::optional<MessageConfiguration> configuration,
                             std::optional<CitationContent> citation) override {
    // The two-argument arg() fills both places in one pass, so a "%2" typed in the text stays as
    // it is. Sending "hi" to chats a and b logs "text hi -> a,b".
    handOvers << QStringLiteral("text %1 -> %2").arg(text, chatGuids.join(','));
    lastConfiguration = configuration;
    lastCitation = citation;
    auto waiting = takeTime();
    co_await std::move(waiting);
    co_return true;
  }
  // The result is read after the wait, so a test can still change editSucceeds while the edit is
  // pending. The message must not be null, since its GUID goes into the log.
  QCoro::Task<bool> sendEdit(QString chatGuid, QString text,
                             std::shared_ptr<ChatMessage> message) override {
    handOvers << QStringLiteral("edit %1 of %2 -> %3").arg(text, message->guid(), chatGuid);
    auto waiting = takeTime();
    co_await std::move(waiting);
    co_return editSucceeds;
  }
  QCoro::Task<bool> sendVoice(QString path, QStringList chatGuids,
                              std::optional<CitationContent> citation,
                              std::optional<MessageConfiguration> configuration,
                              std::optional<double> duration) override {
    handOvers << QStringLiteral("voice %1 -> %2").arg(path, chatGuids.join(','));
    // Checked before the wait, because the file could be gone by the time the hand-over ends.
    voiceFileExistedAtHandOver = QFile::exists(path);
    lastCitation = citation;
    lastConfiguration = configuration;
    lastDuration = duration;
    auto waiting = takeTime();
    co_await std::move(waiting);
    co_return true;
  }
  // Logs whether the question was silent, then waits at the gate. The answer is read after the
  // gate, so it can be decided while the question is open.
  QCoro::Task<bool> microphonePermission(bool silent) override {
    asks << (silent ? QStringLiteral("silent") : QStringLiteral("advice"));
    co_await permissionGate.wait();
    co_return microphoneGranted;
  }
  QCoro::Task<bool> sendLocation(QStringList chatGuids,
                                 std::optional<MessageConfiguration> configuration,
                                 LocationContent location,
                                 std::optional<CitationContent> citation) override {
    // A location without an address leaves its place in the entry empty. Unlike text, edits and
    // voice, locations and contacts ignore handOverTime and finish at once.
    handOvers << QStringLiteral("location %1 -> %2")
                     .arg(location.address.value_or(QString()), chatGuids.join(','));
    lastConfiguration = configuration;
    lastCitation = citation;
    co_return true;
  }
  QCoro::Task<bool> sendContact(QStringList chatGuids,
                                std::optional<MessageConfiguration> configuration,
                                std::shared_ptr<Contact> contact) override {
    handOvers << QStringLiteral("contact %1 -> %2").arg(contact->guid(), chatGuids.join(','));
    lastConfiguration = configuration;
    co_return true;
  }
  ChatMessagingSettings messagingSettings(const Chat* chat) const override {
    // A null chat is looked up under the key of the global settings. A chat without an entry of
    // its own gets default settings, not the global ones.
    const auto it = settings.find(chat ? chat->guid() : QString());
    return it == settings.end() ? ChatMessagingSettings{} : it->second;
  }
  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override {
    const auto it = contacts.find(guid);
    return it == contacts.end() ? nullptr : it->second;
  }
  // The pick is counted before the wait, so filePicks already shows a dialog that is still open.
  // The exception is thrown inside the coroutine and therefore reaches whoever awaits the task,
  // not the plain call.
  QCoro::Task<std::optional<PickedFiles>> pickFiles() override {
    ++filePicks;
    co_await pickGate.wait();
    if (pickFails) throw std::runtime_error("dialog gone");
    co_return picked;
  }
  // Keeps the callback so that a test can report a place later through reportPlace; a second call
  // replaces it. The returned widget has no parent, so the caller has to take ownership.
  QWidget* locationPicker(QString title, QString pickButtonText,
                          std::function<void(PickedData)> onPicked) override {
    pickerTitles << title + QStringLiteral(" / ") + pickButtonText;
    reportPlace = std::move(onPicked);
    auto* picker = new QWidget();
    picker->setObjectName(QStringLiteral("fakeLocationPicker"));
    return picker;
  }
  QWidget* mervoContactPicker(QString title,
                              std::function<void(QString)> onContactSelected) override {
    pickerTitles << title;
    reportContact = std::move(onContactSelected);
    auto* picker = new QWidget();
    picker->setObjectName(QStringLiteral("fakeContactPicker"));
    return picker;
  }
  // What one call to presentAttachments received. The options are a shared pointer, so changes
  // made to that object after the call show here too, while the other values are copies.
  struct Presented {
    QStringList chats;
    std::optional<CitationContent> citation;
    QString text;
    std::shared_ptr<MessageConfiguration> options;
    std::function<void()> onSend;
    QStringList files;
  };
  QCoro::Task<void> presentAttachments(QWidget* context, QList<std::shared_ptr<Chat>> chats,
                                       std::optional<CitationContent> citation, QString text,
                                       std::shared_ptr<MessageConfiguration> options,
                                       std::function<void()> onSend, QStringList files) override {
    Presented shown{{}, citation, text, options, onSend, files};
    for (const auto& chat : chats) shown.chats << chat->guid();
    presented.push_back(shown);
    presentedFrom = context;
    // Runs after the call was recorded, so the hook can already read presented.back().
    if (onPresent) onPresent();
    co_return;
  }
  bool shiftKeySends() const override { return shiftSends; }
  bool showsEmojiSelector() const override { return emojiSelector; }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  bool appIsPassive() const override { return passive; }

  QStringList handOvers;
  QStringList asks;
  // The last values stay until another call carries that value. An edit touches none of them and a
  // contact sets only the configuration, so lastCitation can stem from an earlier send.
  std::optional<MessageConfiguration> lastConfiguration;
  std::optional<CitationContent> lastCitation;
  std::optional<double> lastDuration;
  bool voiceFileExistedAtHandOver = false;
  // How long text, edits and voice stay pending; zero lets them finish without suspending.
  std::chrono::milliseconds handOverTime{0};
  bool editSucceeds = true;
  bool microphoneGranted = true;
  CoroutineGate permissionGate;
  bool shiftSends = false;
  bool emojiSelector = true;
  bool passive = false;
  std::map<QString, std::shared_ptr<Chat>> chats;
  // By chat GUID; "" holds the global settings.
  std::map<QString, ChatMessagingSettings> settings;
  std::map<QString, std::shared_ptr<Contact>> contacts;
  int filePicks = 0;
  CoroutineGate pickGate;
  bool pickFails = false;
  std::optional<PickedFiles> picked;
  QStringList pickerTitles;
  std::function<void(PickedData)> reportPlace;
  std::function<void(QString)> reportContact;
  std::vector<Presented> presented;
  // Becomes null by itself when the widget is destroyed.
  QPointer<QWidget> presentedFrom;
  std::function<void()> onPresent;

 private:
  // Sleeps on the shared Clock rather than blocking the thread, so the test goes on running while
  // a hand-over is pending.
  QCoro::Task<> takeTime() {
    if (handOverTime.count() == 0) co_return;
    auto sleeping = Clock::instance().sleep(handOverTime);
    co_await std::move(sleeping);
  }
};

class ComposerTest : public ::testing::Test {
 protected:
  // The directories are set before the file functions start, so these work under the temporary
  // root. A failed ASSERT here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    setPlatformDirectoriesForTests(PlatformDirectories{root.filePath(QStringLiteral("support")),
                                                       root.filePath(QStringLiteral("cache")),
                                                       root.filePath(QStringLiteral("tmp"))});
    ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
    // The emoji picker keeps its recents there.
    PreferencesManager::instance().resetForTests(root.filePath(QStringLiteral("prefs.json")));
    ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
    for (const QString& guid : {kChatA, kChatB, kChatC}) {
      auto chat = std::make_shared<PrivateChat>(guid, true);
      // Each chat starts with a draft, so a test can tell a draft that was cleared or replaced
      // from one left alone.
      chat->draft = QStringLiteral("draft");
      services.chats[guid] = chat;
    }
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so the controller and the services go before the
    // window that holds the page. The composer has to be deleted first, while they still exist.
    // Deleting null is harmless when a test already deleted it.
    delete composer.data();
    UiFixture::processEvents();
    PreferencesManager::instance().resetForTests(QString());
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
  }

  // A composer for the chats named, on the fixture's window.
  MessageInputWidget* show(QStringList targets = {kChatA},
                           std::shared_ptr<ChatMessage> edited = nullptr) {
    composer = new MessageInputWidget(options(targets, std::move(edited)));
    // At the bottom of its page, as the streams place it.
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(composer);
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    ui.window.activateWindow();
    UiFixture::processEvents();
    return composer;
  }
  // The inputs a host gives, from the fixture's fields.
  MessageInputOptions options(const QStringList& targets = {kChatA},
                              std::shared_ptr<ChatMessage> edited = nullptr) {
    MessageInputOptions options;
    // An unknown GUID would put a null chat into both the map and the targets, so a chat must be
    // registered before it is named here.
    for (const QString& guid : targets) options.targets.push_back(services.chats[guid]);
    options.editedMessage = std::move(edited);
    options.citation = citation;
    options.configuration = configuration;
    options.controller = &controller;
    options.onSend = [this] { ++sends; };
    options.onChanged = [this](QString text) {
      entered << text;
      // Writes to the draft of chat A, whichever chats the composer was opened for.
      if (auto chat = services.chats[kChatA]) chat->draft = text;
    };
    options.onSettings = [this] { ++settingsPresses; };
    return options;
  }
  QTextEdit* edit() const { return composer->textEdit(); }
  template <typename T = QToolButton>
  T* part(const char* name) const {
    return composer->findChild<T*>(QString::fromLatin1(name));
  }
  // Asks for visibility relative to the composer, so the state of the window does not matter. A
  // missing part counts as not shown.
  bool shown(const char* name) const {
    QWidget* w = part<QWidget>(name);
    return w && w->isVisibleTo(composer);
  }
  void type(const QString& text) {
    QTest::keyClicks(edit(), text);
    UiFixture::processEvents();
  }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(edit(), key, modifiers);
    UiFixture::processEvents();
  }
  // Holds the microphone long enough to record, then lets go when asked.
  void pressMicrophone() {
    QTest::mousePress(part("composerMicrophone"), Qt::LeftButton);
    // Ten milliseconds past the long-press limit, so the press counts as held. The button stays
    // down until releaseMicrophone, and time advanced in between lengthens the recording.
    ui.advance(MessageInputWidget::kLongPress + std::chrono::milliseconds(10));
  }
  void releaseMicrophone() {
    QTest::mouseRelease(part("composerMicrophone"), Qt::LeftButton);
    UiFixture::processEvents();
  }
  std::optional<QString> draftOf(const QString& guid) { return services.chats[guid]->draft; }

  QTemporaryDir root;
  UiFixture ui{Brightness::light, 600, 400};
  FakeComposerServices services;
  FakeAudioRecorder recorder;
  ScopedFakeMediaPlayers players;
  TextEditingController controller;
  std::optional<CitationContent> citation;
  std::optional<MessageConfiguration> configuration;
  // Clears itself when the composer is deleted, which lets tests delete it early.
  QPointer<MessageInputWidget> composer;
  int sends = 0;
  int settingsPresses = 0;
  // Every text the composer reported, oldest first.
  QStringList entered;
};

}  // namespace mervo::test
