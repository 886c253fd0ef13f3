// A new user's way through the real screens: the client with its screens as a process
// (mervo_ui_client), driven by clicks and keys on widgets found by objectName; the local
// backend and a second account (the headless driver) as programs. Each step is checked on the
// screen and drawn into screenshots/journey/<case>/ under the tests' working directory.
#include "ui_client_process.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace mervo::journey_e2e_test {
namespace {

using namespace std::chrono_literals;
using test::UiClientProcess;

const QString kPassword = QStringLiteral("geheim 1");
// An emoji with a skin tone (four UTF-16 units), a line break, and a sign outside Latin-1.
const QString kFirstText = QStringLiteral("Hello \U0001F44B\U0001F3FD\nsecond line \u2713");
const QString kAnswer = QStringLiteral("Answer from the driver");
const QString kLaterFirst = QStringLiteral("Are you there?");
const QString kLaterSecond = QStringLiteral("Call me when you can");

std::string json(const QJsonObject& object) {
  return QJsonDocument(object).toJson().toStdString();
}

class JourneyE2eTest : public test::ClientProcessesTest {
 protected:
  // Codes are random and printed, as scripts/run starts the backend.
  QStringList backendArguments() const override {
    return {QStringLiteral("--confirmation-code"), QString(), QStringLiteral("--email-code"),
            QString()};
  }
  void SetUp() override {
    test::ClientProcessesTest::SetUp();
    // Only this run's screens in the folder a reviewer looks at, a folder per case, so that
    // one case does not wipe the other's.
    _shots = QDir::current().filePath(
        QStringLiteral("screenshots/journey/") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QDir(_shots).removeRecursively();
    ui = std::make_unique<UiClientProcess>(root.filePath(QStringLiteral("ui")), _shots);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "---- ui client (visible widgets)\n"
                << ui->tree() << "---- ui client log\n"
                << ui->log() << "\n";
    }
    ui->quit();
    test::ClientProcessesTest::TearDown();
  }

  // The screenshot of the current screen, in the theme it is drawn in.
  void shot(const QString& name) {
    EXPECT_TRUE(ui->grab(name + QStringLiteral(".png"))) << name.toStdString();
  }

  // The texts shown under the first visible widget of the name.
  QStringList textsOf(const QString& name, QJsonObject more = {}) {
    const QList<QStringList> all = ui->texts(name, std::move(more));
    return all.isEmpty() ? QStringList() : all.front();
  }
  bool showsText(const QString& name, const QString& text,
                 std::chrono::milliseconds bound = test::kScreenWait) {
    return ui->waitFor(name, {{QStringLiteral("text"), text}}, bound);
  }

  // Step 1: the wizard from the introduction to the empty chat list; the new account's ID.
  QString registerThroughTheWizard() {
    EXPECT_TRUE(ui->waitFor(QStringLiteral("introductionWidget")));
    shot(QStringLiteral("01_introduction"));
    EXPECT_TRUE(ui->click(QStringLiteral("letsGetStartedButton")));
    EXPECT_TRUE(ui->waitFor(QStringLiteral("acceptTacWidget")));
    shot(QStringLiteral("02_terms"));
    // Once back to the welcome page with the terms' back arrow, and in again.
    EXPECT_TRUE(ui->click(QStringLiteral("backButton")));
    EXPECT_TRUE(ui->waitGone(QStringLiteral("acceptTacWidget")));
    EXPECT_TRUE(ui->waitFor(QStringLiteral("introductionWidget")));
    EXPECT_TRUE(ui->click(QStringLiteral("letsGetStartedButton")));
    EXPECT_TRUE(ui->waitFor(QStringLiteral("acceptTacWidget")));
    EXPECT_TRUE(ui->click(QStringLiteral("acceptButton")));
    EXPECT_TRUE(ui->type(QStringLiteral("passwordField"), kPassword));
    EXPECT_TRUE(ui->type(QStringLiteral("passwordCopyField"), kPassword));
    shot(QStringLiteral("03_application_password"));
    EXPECT_TRUE(ui->click(QStringLiteral("setPasswordButton")));
    EXPECT_TRUE(ui->waitFor(QStringLiteral("accountOptionsWidget")));
    shot(QStringLiteral("04_account_choice"));
    EXPECT_TRUE(ui->click(QStringLiteral("createNewAccountEntry")));
    EXPECT_TRUE(ui->click(QStringLiteral("accountIdentificationOptionRow")));
    EXPECT_TRUE(ui->click(QStringLiteral("dialogOption"),
                          {{QStringLiteral("text"), QStringLiteral("Email")}}));
    EXPECT_TRUE(ui->type(QStringLiteral("emailEntry"), QStringLiteral("journey@example.org")));
    shot(QStringLiteral("05_registration"));
    EXPECT_TRUE(ui->click(QStringLiteral("registrationEntry")));
    EXPECT_TRUE(ui->waitFor(QStringLiteral("confirmAccountWidget")));
    // The code as the user reads it in the backend's output.
    const QByteArray code = backend.nextConfirmationCode();
    EXPECT_EQ(code.size(), 4) << backend.log();
    EXPECT_TRUE(ui->type(QStringLiteral("tanField"), QString::fromLatin1(code)));
    shot(QStringLiteral("06_confirmation"));
    EXPECT_TRUE(ui->key(QStringLiteral("tanField"), QStringLiteral("Return")));
    EXPECT_TRUE(ui->click(QStringLiteral("customizeAccountButton")));
    EXPECT_TRUE(ui->waitFor(QStringLiteral("EditAccountWidget")));
    const QString accountId =
        textsOf(QStringLiteral("appBarTitle"),
                {{QStringLiteral("within"), QStringLiteral("EditAccountWidget")}})
            .value(0);
    EXPECT_TRUE(ui->type(QStringLiteral("nicknameField"), QStringLiteral("Journey")));
    EXPECT_TRUE(ui->click(QStringLiteral("saveButton")));
    EXPECT_TRUE(showsText(QStringLiteral("chatListEmptyText"), QStringLiteral("no chats yet")));
    shot(QStringLiteral("07_empty_chat_list"));
    return accountId;
  }

  // The account as a contact found by its ID, and a new chat with it from the contact page.
  void openNewChatWith(const QString& accountId) {
    ASSERT_TRUE(ui->click(QStringLiteral("contacts")));
    ASSERT_TRUE(ui->click(QStringLiteral("contacts_add")));
    ASSERT_TRUE(ui->click(QStringLiteral("contactMenuAddContact")));
    ASSERT_TRUE(ui->type(QStringLiteral("accountIdEntry"), accountId));
    shot(QStringLiteral("08_add_contact"));
    ASSERT_TRUE(ui->click(QStringLiteral("addContactSearch")));
    ASSERT_TRUE(ui->click(QStringLiteral("editContactSave")));
    // The add menu stays open behind the sheet; the user closes it.
    ASSERT_TRUE(ui->waitGone(QStringLiteral("EditContactWidget")));
    ASSERT_TRUE(ui->key(QStringLiteral("platformDialog"), QStringLiteral("Escape")));
    ASSERT_TRUE(ui->waitGone(QStringLiteral("platformDialog")));
    ASSERT_TRUE(
        ui->click(QStringLiteral("contactListEntry"), {{QStringLiteral("text"), accountId}}));
    ASSERT_TRUE(ui->click(QStringLiteral("contactChatButton")));
    ASSERT_TRUE(ui->waitFor(QStringLiteral("composerField")));
  }

  // Where the widget with the text begins on the window, from the top; -1 when it is not shown.
  int topOf(const QString& name, const QString& text) {
    const QJsonObject found =
        ui->call("tree", UiClientProcess::widget(name, {{QStringLiteral("text"), text}}));
    const QJsonArray rows = found.value("widgets").toArray();
    if (rows.isEmpty()) return -1;
    return rows.first()
        .toObject()
        .value("geometry")
        .toString()
        .section(QLatin1Char(' '), 0, 0)
        .section(QLatin1Char(','), 1, 1)
        .toInt();
  }

  // A photo-like picture: a gradient with a disc, so that its preview is not one colour.
  static QImage testPicture() {
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, 160));
    }
    QPainter painter(&image);
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(QPoint(320, 240), 120, 120);
    return image;
  }

  // The colour of the chat stream's background beside the bubbles, from a screenshot.
  QColor streamColour(const QString& name) {
    EXPECT_TRUE(ui->waitFor(QStringLiteral("chatStreamList")));
    // The list beside the stream builds its rows again after the tap that opened the chat.
    EXPECT_TRUE(ui->waitFor(QStringLiteral("chatListEntry"))) << ui->tree();
    shot(name);
    const QImage image(QDir(_shots).filePath(name + QStringLiteral(".png")));
    const QJsonObject found =
        ui->call("tree", UiClientProcess::widget(QStringLiteral("chatStreamBody")));
    const QString area =
        found.value("widgets").toArray().first().toObject().value("geometry").toString();
    // "x,y wxh": a point near the top of the body, in the middle, where no bubble is.
    const QStringList parts = area.split(QRegularExpression(QStringLiteral("[, x]")));
    if (parts.size() < 4 || image.isNull()) return {};
    return image.pixelColor(parts[0].toInt() + parts[2].toInt() / 2, parts[1].toInt() + 8);
  }

  // The appearance settings' theme row, then back to the chat.
  void switchTheme(const QString& mode) {
    ASSERT_TRUE(ui->click(QStringLiteral("settings")));
    ASSERT_TRUE(ui->click(QStringLiteral("settingsEntry_appearance")));
    ASSERT_TRUE(ui->click(QStringLiteral("themeRow_") + mode));
    shot(QStringLiteral("settings_theme_") + mode);
    ASSERT_TRUE(ui->click(QStringLiteral("chats")));
    ASSERT_TRUE(ui->click(QStringLiteral("chatListEntry")));
  }

  std::unique_ptr<UiClientProcess> ui;
  QString _shots;
};

TEST_F(JourneyE2eTest, ANewUserRegistersChatsRestartsAndSwitchesTheTheme) {
  ASSERT_TRUE(ui->start(backend));
  test::ClientProcess& driver = started(QStringLiteral("driver"));
  const QJsonObject driverAccount = driver.call("register");
  ASSERT_TRUE(driverAccount.value("ok").toBool()) << json(driverAccount);
  const QString driverId = driverAccount.value("accountId").toString();

  registerThroughTheWizard();
  ASSERT_FALSE(HasFailure());

  // 2. The driver's account as a contact, a new chat with it, a text sent with the keyboard.
  openNewChatWith(driverId);
  ASSERT_FALSE(HasFailure());
  const QStringList lines = kFirstText.split(QLatin1Char('\n'));
  ASSERT_TRUE(ui->type(QStringLiteral("composerField"), lines[0]));
  ASSERT_TRUE(ui->key(QStringLiteral("composerField"), QStringLiteral("Return"),
                      {QStringLiteral("shift")}));
  ASSERT_TRUE(ui->type(QStringLiteral("composerField"), lines[1]));
  EXPECT_EQ(textsOf(QStringLiteral("composerField")), QStringList{kFirstText});
  ASSERT_TRUE(ui->key(QStringLiteral("composerField"), QStringLiteral("Return")));
  ASSERT_TRUE(showsText(QStringLiteral("messageRow"), kFirstText)) << ui->tree();
  EXPECT_TRUE(textsOf(QStringLiteral("composerField")).isEmpty());
  // The chat list beside the stream shows it at once, not after a blank while.
  EXPECT_TRUE(showsText(QStringLiteral("chatListPreview"), lines[1], 1s)) << ui->tree();
  shot(QStringLiteral("09_text_sent"));
  QJsonObject store = driver.dumpUntil(
      [](const QJsonObject& dump) { return !test::messagesWithText(dump, kFirstText).isEmpty(); });
  const QList<QJsonObject> received = test::messagesWithText(store, kFirstText);
  ASSERT_EQ(received.size(), 1) << json(store);
  EXPECT_EQ(store.value("messages").toArray().size(), 1) << json(store);
  const QString uiGuid = received.front().value("sender").toString();

  // A voice message: the microphone held, released into a held recording, then sent.
  ASSERT_TRUE(ui->press(QStringLiteral("composerMicrophone")));
  ASSERT_TRUE(ui->waitFor(QStringLiteral("composerRecordingBox")));
  shot(QStringLiteral("10_recording"));
  ASSERT_TRUE(ui->release(QStringLiteral("composerMicrophone")));
  ASSERT_TRUE(ui->waitFor(QStringLiteral("composerHeldRecordingBox")));
  // As a user who looks at the recording's waveform before sending it.
  ASSERT_TRUE(
      ui->waitFor(QStringLiteral("audioWaveform"),
                  {{QStringLiteral("within"), QStringLiteral("composerHeldRecordingBox")}}));
  // Its player has measured it once the play icon replaces the spinner.
  ASSERT_TRUE(ui->waitFor(QStringLiteral("playControl"),
                          {{QStringLiteral("within"), QStringLiteral("composerHeldRecordingBox")},
                           {QStringLiteral("property"), QStringLiteral("look")},
                           {QStringLiteral("value"), QStringLiteral("play")}}))
      << ui->tree();
  shot(QStringLiteral("11_held_recording"));
  ASSERT_TRUE(ui->click(QStringLiteral("composerSend")));
  ASSERT_TRUE(ui->waitGone(QStringLiteral("composerHeldRecordingBox")));
  // In the stream as the audio view: "Audio recording" above its length, not a file's tile.
  EXPECT_TRUE(ui->waitFor(QStringLiteral("audioLabel"),
                          {{QStringLiteral("within"), QStringLiteral("messageRow")}}))
      << ui->tree();
  // The recorder wrote a second and a half of sound.
  EXPECT_TRUE(showsText(QStringLiteral("mediaText"), QStringLiteral("0:00:01.5"))) << ui->tree();
  store = driver.dumpUntil([](const QJsonObject& dump) {
    for (const QJsonValue& message : dump.value("messages").toArray()) {
      if (message.toObject().value("attachment").isObject()) return true;
    }
    return false;
  });
  QJsonObject voice;
  for (const QJsonValue& message : store.value("messages").toArray()) {
    if (message.toObject().value("attachment").isObject()) voice = message.toObject();
  }
  ASSERT_FALSE(voice.isEmpty()) << json(store);
  EXPECT_EQ(voice.value("sender").toString(), uiGuid);
  EXPECT_EQ(voice.value("attachment").toObject().value("mimeType").toString(), "audio/mpeg")
      << json(voice);

  // 3. The answer comes while the user is elsewhere: the chat list counts it, the chat shows it.
  ASSERT_TRUE(ui->click(QStringLiteral("settings")));
  ASSERT_TRUE(ui->waitFor(QStringLiteral("settingsListWidget")));
  const QJsonObject answered = driver.call("send", {{"to", uiGuid}, {"text", kAnswer}});
  ASSERT_TRUE(answered.value("ok").toBool()) << json(answered);
  ASSERT_TRUE(ui->click(QStringLiteral("chats")));
  ASSERT_TRUE(showsText(QStringLiteral("chatListBadge"), QStringLiteral("1")));
  EXPECT_TRUE(showsText(QStringLiteral("chatListPreview"), kAnswer, 5s));
  shot(QStringLiteral("12_unread_text"));
  const QString picture = root.filePath(QStringLiteral("picture.png"));
  ASSERT_TRUE(testPicture().save(picture));
  const QJsonObject attached = driver.call("attach", {{"to", uiGuid}, {"path", picture}});
  ASSERT_TRUE(attached.value("ok").toBool()) << json(attached);
  ASSERT_TRUE(showsText(QStringLiteral("chatListBadge"), QStringLiteral("2")));
  // The chat is the list's first row.
  EXPECT_EQ(textsOf(QStringLiteral("chatListEntry")).value(0), driverId);
  shot(QStringLiteral("13_unread_picture"));
  ASSERT_TRUE(ui->click(QStringLiteral("chatListEntry"), {{QStringLiteral("text"), driverId}}));
  EXPECT_TRUE(ui->waitGone(QStringLiteral("chatListBadge")));
  ASSERT_TRUE(showsText(QStringLiteral("messageRow"), kAnswer));
  // The picture's own preview, not the placeholder.
  EXPECT_TRUE(
      ui->waitFor(QString(), {{QStringLiteral("within"), QStringLiteral("mediaMessage")},
                              {QStringLiteral("property"), QStringLiteral("previewElement")},
                              {QStringLiteral("value"), QStringLiteral("ready")}}))
      << ui->tree();
  shot(QStringLiteral("14_answer_and_picture"));
  store = driver.dumpUntil([&](const QJsonObject& dump) {
    for (const QJsonValue& message : dump.value("messages").toArray()) {
      const QJsonObject fields = message.toObject();
      if (fields.value("sender").toString() != uiGuid && fields.value("readDate").isNull())
        return false;
    }
    return true;
  });
  for (const QJsonValue& message : store.value("messages").toArray()) {
    const QJsonObject fields = message.toObject();
    if (fields.value("sender").toString() == uiGuid) continue;
    EXPECT_FALSE(fields.value("readDate").isNull()) << json(fields);
  }

  // 5. Quit through the tray menu and start again on the same folder.
  ASSERT_TRUE(ui->quit()) << ui->log();
  ASSERT_TRUE(ui->start(backend));
  ASSERT_TRUE(ui->waitFor(QStringLiteral("checkApplicationPasswordWidget")));
  shot(QStringLiteral("15_password_after_restart"));
  ASSERT_TRUE(ui->type(QStringLiteral("passwordField"), kPassword));
  ASSERT_TRUE(ui->click(QStringLiteral("loginButton")));
  ASSERT_TRUE(ui->click(QStringLiteral("chatListEntry"), {{QStringLiteral("text"), driverId}}));
  ASSERT_TRUE(showsText(QStringLiteral("messageRow"), kAnswer));
  // In order from top to bottom: the first text, then the answer below it.
  const int firstTop = topOf(QStringLiteral("messageRow"), kFirstText);
  const int answerTop = topOf(QStringLiteral("messageRow"), kAnswer);
  EXPECT_TRUE(firstTop >= 0 && answerTop > firstTop) << firstTop << " " << answerTop << "\n"
                                                     << ui->tree();
  EXPECT_EQ(ui->texts(QStringLiteral("mediaMessage")).size(), 2) << ui->tree();
  shot(QStringLiteral("16_history_after_restart"));

  // Two more texts while the user is on the contacts tab; the chat opened from the contact's
  // page, which does not mark it read first, shows where the unread ones begin.
  ASSERT_TRUE(ui->click(QStringLiteral("contacts")));
  ASSERT_TRUE(
      ui->waitFor(QStringLiteral("contactListEntry"), {{QStringLiteral("text"), driverId}}));
  for (const QString& text : {kLaterFirst, kLaterSecond}) {
    const QJsonObject sent = driver.call("send", {{"to", uiGuid}, {"text", text}});
    ASSERT_TRUE(sent.value("ok").toBool()) << json(sent);
  }
  ASSERT_TRUE(ui->click(QStringLiteral("chats")));
  ASSERT_TRUE(showsText(QStringLiteral("chatListBadge"), QStringLiteral("2")));
  ASSERT_TRUE(ui->click(QStringLiteral("contacts")));
  ASSERT_TRUE(ui->click(QStringLiteral("contactListEntry"), {{QStringLiteral("text"), driverId}}));
  ASSERT_TRUE(ui->click(QStringLiteral("contactChatButton")));
  ASSERT_TRUE(showsText(QStringLiteral("messageRow"), kLaterSecond));
  EXPECT_TRUE(showsText(QStringLiteral("lastReadLabel"), QStringLiteral("Unread messages")))
      << ui->tree();
  // Above the older of the two, below what was read before.
  const int separatorTop = topOf(QStringLiteral("lastReadSeparator"), QString());
  EXPECT_TRUE(separatorTop > topOf(QStringLiteral("messageRow"), kAnswer) &&
              separatorTop < topOf(QStringLiteral("messageRow"), kLaterFirst))
      << separatorTop << "\n"
      << ui->tree();
  shot(QStringLiteral("16b_unread_separator"));
  // Paged up to the start of the conversation: today's chip above the first text.
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(ui->key(QStringLiteral("chatStreamList"), QStringLiteral("PageUp")));
  }
  EXPECT_TRUE(ui->waitFor(QStringLiteral("dateChipLabel"))) << ui->tree();
  shot(QStringLiteral("16c_date_chip"));
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(ui->key(QStringLiteral("chatStreamList"), QStringLiteral("PageDown")));
  }

  // 6. The dark theme and back: the chat stream is drawn in each.
  const QColor light = streamColour(QStringLiteral("17_stream_light"));
  switchTheme(QStringLiteral("dark"));
  const QColor dark = streamColour(QStringLiteral("18_stream_dark"));
  switchTheme(QStringLiteral("light"));
  const QColor lightAgain = streamColour(QStringLiteral("19_stream_light_again"));
  EXPECT_LT(dark.lightness() + 60, light.lightness())
      << dark.name().toStdString() << " " << light.name().toStdString();
  EXPECT_EQ(lightAgain, light);
}

}  // namespace
}  // namespace mervo::journey_e2e_test

namespace mervo::journey_e2e_test {
namespace {

// Step 4: a file through the attachment menu and the send-attachments dialog.
TEST_F(JourneyE2eTest, AThreeMegabyteFileFromTheComposerArrivesWhole) {
  ASSERT_TRUE(ui->start(backend));
  test::ClientProcess& driver = started(QStringLiteral("driver"));
  const QJsonObject driverAccount = driver.call("register");
  ASSERT_TRUE(driverAccount.value("ok").toBool()) << json(driverAccount);
  registerThroughTheWizard();
  openNewChatWith(driverAccount.value("accountId").toString());
  ASSERT_FALSE(HasFailure());

  QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
  const QString path = root.filePath(QStringLiteral("three-megabytes.bin"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  file.close();
  const QString sha256 =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

  ASSERT_TRUE(ui->ok(ui->call("chooseFiles", {{"paths", QJsonArray{path}}})));
  ASSERT_TRUE(ui->click(QStringLiteral("composerAttachments")));
  ASSERT_TRUE(ui->click(QStringLiteral("attachmentMenuFiles")));
  ASSERT_TRUE(ui->waitFor(QStringLiteral("sendAttachmentWidget"))) << ui->tree();
  shot(QStringLiteral("attachment_dialog"));
  ASSERT_TRUE(ui->click(QStringLiteral("sendAttachmentSend")));
  const QJsonObject store = driver.dumpUntil(
      [&](const QJsonObject& dump) {
        // The file is in place a moment before its message says it is downloaded.
        for (const QJsonValue& message : dump.value("messages").toArray()) {
          const QJsonObject attachment = message.toObject().value("attachment").toObject();
          if (attachment.value("sha256").toString() == sha256 &&
              attachment.value("downloaded").toBool()) {
            return true;
          }
        }
        return false;
      },
      120s);
  bool arrived = false;
  for (const QJsonValue& message : store.value("messages").toArray()) {
    const QJsonObject attachment = message.toObject().value("attachment").toObject();
    if (attachment.value("sha256").toString() != sha256) continue;
    arrived = true;
    EXPECT_TRUE(attachment.value("downloaded").toBool());
    EXPECT_EQ(attachment.value("size").toDouble(), double(bytes.size()));
  }
  EXPECT_TRUE(arrived) << json(store);
  shot(QStringLiteral("attachment_sent"));
}

}  // namespace
}  // namespace mervo::journey_e2e_test
