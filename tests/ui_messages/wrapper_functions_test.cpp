// Bubble assembly: the byline's marks, the avatar column, the edited and forwarded mark, the
// flexes and the measured widths.
#include "ui/messages/wrapper_functions.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/edit_or_delete_message.h"
#include "ui/messages/message_byline_widget.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui_messages/media_fakes.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace mervo::wrapper_functions_test {
namespace {

using namespace wrapper_functions;

// The one guid for which the fixture's hooks return a contact; a message from another sender
// counts as coming from someone unknown.
const QString kSender = QStringLiteral("0:{22222222-2222-2222-2222-222222222222}");

// Replaces the bubble hooks with fixed answers, so that the wrapper functions run without an
// account or a contact store. Tests steer the result by changing the message or the contact in
// known.
class WrapperFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BubbleHooks hooks;
    hooks.ownContact = [] { return std::shared_ptr<Contact>(); };
    // Captures the fixture and reads known at each call, so a picture or trust status set halfway
    // through a test reaches the next bubble built.
    hooks.contactFromMemoryMap = [this](const QString& guid) {
      return guid == kSender ? known : nullptr;
    };
    hooks.isSystemContact = [](const QString&) { return false; };
    hooks.showAuthorNameInChat = [](const Chat*) { return true; };
    // An opaque background: an alpha below 255 in a bubble colour must then come from bubbleColor
    // itself.
    hooks.bubbleBackground = [](QWidget*, ChatMessageDirection, const Chat*) {
      return QColor::fromRgba(0xFF112233);
    };
    hooks.openContact = [](std::shared_ptr<Contact>) {};
    setBubbleHooks(hooks);
  }
  // The hooks are global and one of them captures this fixture, so they must be gone before the
  // fixture is destroyed.
  void TearDown() override { setBubbleHooks(std::nullopt); }

  // Builds a fresh plain text message on each call. Tests can alter its status or history without
  // touching another row's message.
  static std::shared_ptr<ChatMessage> received(const QString& sender = kSender) {
    auto m = std::make_shared<ChatMessage>("chat", "m", ChatMessageType::regularMessage);
    m->senderGuid = sender;
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    m->chatMessageData->content = QByteArray("Hello there, this is a message of some length");
    return m;
  }

  std::shared_ptr<Contact> known = std::make_shared<Contact>(kSender);
};

TEST_F(WrapperFunctionsTest, BylineMarksTimeAndDeliveryMark) {
  const DateTime sent = DateTime::local(2024, 3, 4, 9, 7);
  struct Case {
    const char* name;
    MessageBylineParams params;
    QString marks;
    std::optional<QString> delivery;
  };
  // Starts from a message that was sent at a known time, so each case states only what differs
  // from it. The case without a date has to reset it explicitly.
  auto params = [&](auto change) {
    MessageBylineParams p;
    p.sendDate = sent;
    p.sent = true;
    change(p);
    return p;
  };
  // The marks are compared in order, joined by spaces. A received message has no delivery mark;
  // for an own message the furthest state wins, so one that is both read and downloaded shows
  // message_read, not message_delivered.
  const std::vector<Case> cases = {
      {"all marks", params([](auto& p) {
         p.shareAllowed = false;
         p.flag = 1;
         p.scheduled = true;
         p.starred = true;
         p.pinned = true;
       }),
       "lock_solid flagged waiting starred pin_solid", std::nullopt},
      {"received plain", params([](auto&) {}), "", std::nullopt},
      {"own read", params([](auto& p) {
         p.fromMe = true;
         p.readByRecipients = true;
         p.downloadedByRecipients = true;
       }),
       "", "message_read"},
      {"own delivered", params([](auto& p) {
         p.fromMe = true;
         p.downloadedByRecipients = true;
       }),
       "", "message_delivered"},
      {"own sent", params([](auto& p) { p.fromMe = true; }), "", "message_sent"},
      {"own never sent", params([](auto& p) {
         p.fromMe = true;
         p.sent = false;
         p.sendDate.reset();
       }),
       "", "message_not_sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageBylineContent content = bylineContent(c.params);
    EXPECT_EQ(content.marks.join(' '), c.marks);
    EXPECT_EQ(content.deliveryMark, c.delivery);
    // An empty optional is unequal to any string, so received messages expect no double mark, just
    // like own messages that are not yet read.
    EXPECT_EQ(content.doubleMark, c.delivery == QString("message_read"));
    if (c.params.sendDate) {
      // Looks only for the digits of 9:07, so that both "9:07" and "09:07" pass whatever the time
      // format.
      EXPECT_TRUE(content.time.contains("9") && content.time.contains("07"))
          << content.time.toStdString();
    } else {
      EXPECT_FALSE(content.time.isEmpty());  // the current time
    }
  }
}

TEST_F(WrapperFunctionsTest, AvatarColumnByKnownSenderRunAndSendStatus) {
  auto* body = new QLabel("body");
  // Without a contact for the sender the function hands back the body itself instead of a new row,
  // so alone owns the label directly.
  std::unique_ptr<QWidget> alone(wrapWithAvatar(received("unknown"), body, 9, true));
  EXPECT_EQ(alone.get(), body);  // no avatar, no byline

  // Both trailing arguments equal the message's own sender, which puts the row inside a run: a 40
  // by 40 gap keeps the column and the byline is still there. With "other" in the first of the
  // two, as below, the 48 by 48 avatar is drawn instead.
  std::unique_ptr<QWidget> middle(
      wrapWithAvatar(received(), new QLabel("b"), 9, true, kSender, kSender));
  ASSERT_TRUE(middle->findChild<QWidget*>("avatarGap"));
  EXPECT_EQ(middle->findChild<QWidget*>("avatarGap")->size(), QSize(40, 40));
  EXPECT_FALSE(middle->findChild<QWidget*>("avatar"));
  EXPECT_TRUE(middle->findChild<MessageBylineWidget*>());

  std::unique_ptr<QWidget> first(
      wrapWithAvatar(received(), new QLabel("b"), 9, true, "other", kSender));
  auto* avatar = first->findChild<QWidget*>("avatar");
  ASSERT_TRUE(avatar);
  EXPECT_EQ(avatar->size(), QSize(48, 48));
  EXPECT_TRUE(avatar->property("trustBorder").toBool());

  // A failed status replaces the byline with the error widget. The two trailing arguments are left
  // out, as the outcome checked here does not need them.
  auto failed = received();
  failed->sendStatus = SendMessageStatus::noComprende;
  std::unique_ptr<QWidget> error(wrapWithAvatar(failed, new QLabel("b"), 9, true));
  EXPECT_TRUE(error->findChild<QWidget*>("sendError"));
  EXPECT_FALSE(error->findChild<MessageBylineWidget*>());

  EXPECT_TRUE(bubbleTypeAlignsTop(1));
  EXPECT_TRUE(bubbleTypeAlignsTop(10));
  EXPECT_FALSE(bubbleTypeAlignsTop(9));
  EXPECT_FALSE(bubbleTypeAlignsTop(0));
}

// The decoded pictures are kept between rows: each avatar still shows its sender's picture of
// the moment, also after the sender changed it.
TEST_F(WrapperFunctionsTest, AvatarShowsTheSendersCurrentPicture) {
  // A picture of one colour lets a single pixel identify it. The sample is taken in the middle of
  // the avatar, away from the border drawn around it.
  const auto png = [](QColor color) { return test::pngBytes(240, 240, color); };
  const auto shown = [](const std::shared_ptr<ChatMessage>& message) {
    std::unique_ptr<QWidget> row(
        wrapWithAvatar(message, new QLabel("b"), 9, true, "other", kSender));
    auto* avatar = row->findChild<QWidget*>("avatar");
    if (!avatar) return QColor();
    const QImage drawn = avatar->grab().toImage();
    return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
  };
  known->setProfileImage(png(Qt::red));
  EXPECT_EQ(shown(received()), QColor(Qt::red));
  // The same bytes again: the second row may use the picture kept from the first and must look no
  // different.
  EXPECT_EQ(shown(received()), QColor(Qt::red));
  known->setProfileImage(png(Qt::blue));
  EXPECT_EQ(shown(received()), QColor(Qt::blue));
  // Bytes that cannot be decoded must not leave the previous picture on show, so the blue has to
  // be gone.
  known->setProfileImage(QByteArray("not a picture"));
  EXPECT_NE(shown(received()), QColor(Qt::blue));
}

// Drawn circles are kept too: a later paint follows a change of the sender's trust.
TEST_F(WrapperFunctionsTest, AvatarBorderFollowsTheSendersTrust) {
  const auto border = [](const std::shared_ptr<ChatMessage>& message) {
    std::unique_ptr<QWidget> row(
        wrapWithAvatar(message, new QLabel("b"), 9, true, "other", kSender));
    auto* avatar = row->findChild<QWidget*>("avatar");
    if (!avatar) return QColor();
    const QImage drawn = avatar->grab().toImage();
    return drawn.pixelColor(drawn.width() / 2, 2);  // on the ring, at the top
  };
  // The expected ring colour comes from the theme and not from a literal, so the test survives a
  // change of palette. Comparing rgb() leaves alpha out.
  const PlatformColors& colors = PlatformTheme::instance().themeColorsOf();
  // Returns to untrusted at the end: a circle kept from the first pass may be reused, but the
  // verified ring drawn in between must not stay.
  for (TrustStatus status :
       {TrustStatus::untrusted, TrustStatus::verified, TrustStatus::untrusted}) {
    known->setTrustStatus(status);
    EXPECT_EQ(border(received()).rgb(), colors.trustColorForTrustStatus(status).rgb());
  }
}

TEST_F(WrapperFunctionsTest, EditedAndForwardedMarkAndDeletedColour) {
  EditOrDeleteMessage edit;
  edit.action = EditOrDeleteMessageAction::edit;
  EditOrDeleteMessage remove;
  remove.action = EditOrDeleteMessageAction::delete_;
  struct Case {
    const char* name;
    bool forwarded;
    std::vector<EditOrDeleteMessage> history;
    std::optional<QString> mark;
    int alpha;
  };
  // A delete anywhere in the history halves the alpha, 255 to 128, whether or not the message was
  // forwarded. For a forwarded message a history turns the mark from forward_solid into "edited",
  // even when its last entry is a delete; the deleted message that was not forwarded has no mark.
  const std::vector<Case> cases = {
      {"deleted with history", false, {edit, remove}, std::nullopt, 128},
      {"forwarded and edited", true, {edit}, "edited", 255},
      {"forwarded, deleted, history", true, {edit, remove}, "edited", 128},
      {"forwarded only", true, {}, "forward_solid", 255},
      {"plain", false, {}, std::nullopt, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = received();
    m->chatMessageData->isForwardedMessage = c.forwarded;
    // Without a history the field keeps its default, which is how an untouched message looks.
    if (!c.history.empty()) m->chatMessageData->editHistory = c.history;
    EXPECT_EQ(forwardMarkIcon(*m), c.mark);
    EXPECT_EQ(bubbleColor(nullptr, nullptr, *m).alpha(), c.alpha);
  }
}

TEST_F(WrapperFunctionsTest, FlexesMarginsAndMeasuredWidths) {
  // The first number is the bubble's share and the second the space beside it. A width given by
  // the caller, here 120, is taken over as it stands and replaces the 85 to 15 split.
  EXPECT_EQ(bubbleFlexes(std::nullopt, MessagePreviewType::normal), std::make_pair(85, 15));
  EXPECT_EQ(bubbleFlexes(std::nullopt, MessagePreviewType::complete), std::make_pair(100, 1));
  EXPECT_EQ(bubbleFlexes(120, MessagePreviewType::normal), std::make_pair(120, 1));

  const Chat privateChat("p", true, ChatType::private_);
  const Chat group("g", true, ChatType::group);
  auto m = received();
  // QMargins takes left, top, right, bottom: a received message in a group loses its side margins
  // but keeps those above and below.
  EXPECT_EQ(calculateMarginForChatBubble(&group, *m), QMargins(0, 1, 0, 1));
  EXPECT_EQ(calculateMarginForChatBubble(&privateChat, *m), QMargins(1, 1, 1, 1));

  const QString text = "A text long enough to wrap over several lines in a narrow bubble.";
  const auto inPrivate = calculateMessageTextSizes(
      nullptr, &privateChat, false, *m, text, MessagePreviewType::normal, 1, std::nullopt, 200);
  const auto inGroup = calculateMessageTextSizes(nullptr, &group, false, *m, text,
                                                 MessagePreviewType::normal, 1, std::nullopt, 200);
  // For the 200 available, a private chat allows 170, which is 85 percent, and a group allows a
  // fixed 52 more, so 222.
  EXPECT_DOUBLE_EQ(inGroup.maxWidth, inPrivate.maxWidth + 52);
  EXPECT_DOUBLE_EQ(inPrivate.maxWidth, 170);
  EXPECT_GT(inPrivate.height, 0);
  EXPECT_LE(inPrivate.contentWidth, inPrivate.maxWidth);
  const auto cited = calculateMessageTextSizes(nullptr, &privateChat, true, *m, text,
                                               MessagePreviewType::normal, 1, std::nullopt, 200);
  // Cited text has a lower bound of 250, so it may exceed the 170 that the same 200 allow
  // otherwise.
  EXPECT_GE(cited.maxWidth, 250);
  // No available width is passed here: the complete preview falls back on its own limit of 2048.
  const auto complete = calculateMessageTextSizes(nullptr, &privateChat, false, *m, text,
                                                  MessagePreviewType::complete, 1);
  EXPECT_DOUBLE_EQ(complete.maxWidth, 2048);
  // Each line of a text of several lines is measured by itself: the widest gives the width,
  // and each adds its height.
  const QString line = QStringLiteral("Yes! Meet at the station");
  const auto one = calculateMessageTextSizes(nullptr, &privateChat, false, *m, line,
                                             MessagePreviewType::complete, 1);
  // Both added lines are shorter than the first, so the width must equal that of the single line
  // while the height is three times as large.
  const auto three =
      calculateMessageTextSizes(nullptr, &privateChat, false, *m, line + "\n- water\n- snacks",
                                MessagePreviewType::complete, 1);
  EXPECT_DOUBLE_EQ(three.contentWidth, one.contentWidth);
  EXPECT_DOUBLE_EQ(three.height, 3 * one.height);
}

}  // namespace
}  // namespace mervo::wrapper_functions_test
