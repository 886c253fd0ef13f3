// The rules of the status, date-chip, call, self-destructing, feed and fallback views without a
// window, their gestures, the listener registration of the message-view base on the real store,
// and the factory that builds them.
#include "controller/voip_call_manager.h"
#include "database/providers/messages_db_provider.h"
#include "functions/date_texts.h"
#include "functions/name_directory.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/feed_message_content.h"
#include "model/status_message_data.h"
#include "state/application_state.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/av_call_message_widget.h"
#include "ui/messages/contact_message_widget.h"
#include "ui/messages/date_chip_widget.h"
#include "ui/messages/feed_message_widget.h"
#include "ui/messages/highlight_message_widget.h"
#include "ui/messages/location_message_widget.h"
#include "ui/messages/message_view_factory.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/self_destructing_message_widget.h"
#include "ui/messages/status_message_widget.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/unknown_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"
#include "ui_messages/fixed_bubble_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

namespace mervo::message_views_test {
namespace {

// TapArea has no meta-object of its own, so findChild<TapArea*> would match any widget.
template <typename W>
TapArea* tapAreaIn(W& widget) {
  // Goes by object name first and lets dynamic_cast confirm the type. Returns the first match, or
  // null if the view has none, which the gesture tests read as "this view takes no taps". The word
  // template is needed because the type of widget depends on W.
  for (QWidget* child : widget.template findChildren<QWidget*>(QStringLiteral("tapArea"))) {
    if (auto* area = dynamic_cast<TapArea*>(child)) return area;
  }
  return nullptr;
}

// The directory below knows the first three. kStranger is left out of it on purpose, to reach the
// wordings used when an actor's name can't be found.
const QString kMe = QStringLiteral("0:{00000000-0000-0000-0000-00000000000a}");
const QString kEva = QStringLiteral("0:{00000000-0000-0000-0000-00000000000e}");
const QString kBen = QStringLiteral("0:{00000000-0000-0000-0000-00000000000b}");
const QString kStranger = QStringLiteral("0:{00000000-0000-0000-0000-00000000000f}");

// A directory with fixed answers, so that the expected sentences depend on no stored account.
class FakeDirectory final : public NameDirectory {
 public:
  // The own name still appears in lists of people, as in "You removed 'Me and Eva' as member."
  std::optional<PersonNames> currentAccount() const override {
    return PersonNames{kMe, {}, {}, {}, QStringLiteral("Me")};
  }
  // The own GUID isn't answered here, just like a stranger's; the own name comes from
  // currentAccount alone.
  std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const override {
    if (guid == kEva) return PersonNames{kEva, {}, {}, {}, QStringLiteral("Eva")};
    if (guid == kBen) return PersonNames{kBen, {}, {}, {}, QStringLiteral("Ben")};
    return std::nullopt;
  }
};

// Makes a status message with its data attached. An omitted list or info stays nullopt, which is
// not the same input as an empty list or an empty string.
std::shared_ptr<ChatMessage> statusMessage(std::optional<QString> actor, ChatStatusAction action,
                                           std::optional<QStringList> users,
                                           std::optional<QString> info = std::nullopt) {
  auto m = std::make_shared<ChatMessage>("group", "status", ChatMessageType::chatStatusMessage);
  // Without this object the rules answer "null-data", as the last check of the next test shows.
  m->statusMessageData = std::make_shared<StatusMessageData>();
  m->statusMessageData->actorGuid = std::move(actor);
  m->statusMessageData->action = action;
  m->statusMessageData->userGuids = std::move(users);
  m->statusMessageData->additionalInfo = std::move(info);
  return m;
}

// Runs a table of actor, action, users and info through statusText and compares whole sentences,
// then tries the two inputs that hold no usable status.
TEST(StatusMessageRulesTest, EveryActionByActorAndList) {
  const FakeDirectory contacts;
  const auto& s = *l10n::S::current();
  using A = ChatStatusAction;
  // Names are joined in the order of the list, so this one reads "Eva and Ben".
  const QStringList two = {kEva, kBen};
  const QStringList me = {kMe};
  const QStringList meAndEva = {kMe, kEva};
  // Actor, users and info are optional so that the table can tell a missing value from an empty
  // one.
  struct Case {
    std::optional<QString> actor;
    A action;
    std::optional<QStringList> users;
    std::optional<QString> info;
    QString expected;
  };
  // An empty pair of braces means a missing value, while QStringList() is a list that is there but
  // empty; both give the wording for additional members. An actor the directory doesn't know is
  // worded like no actor at all. For membersJoined the list decides and not the actor: with only
  // the own GUID in it the text is "You have joined." even though Eva is the actor. For
  // membersRemoved, the own account removing only itself reads as leaving, but with Eva in the
  // list too it reads as removing both.
  const std::vector<Case> cases = {
      {kMe, A::groupUpdated, {}, {}, "You updated the group info."},
      {kEva, A::groupUpdated, {}, {}, "Eva updated group info."},
      {kStranger, A::groupUpdated, {}, {}, "Group information updated."},
      {{}, A::groupUpdated, {}, {}, "Group information updated."},
      {kMe, A::groupNameChanged, {}, QString("Team"), "You changed the group name to 'Team'."},
      {kEva, A::groupNameChanged, {}, QString("Team"), "Eva changed group name to 'Team'."},
      {{}, A::groupNameChanged, {}, QString("Team"), "Group name was changed to 'Team'."},
      {{}, A::groupNameChanged, {}, {}, "Group name was changed to ''."},
      {kMe, A::groupImageChanged, {}, {}, "You changed the group image."},
      {kEva, A::groupImageChanged, {}, {}, "Eva changed the group image."},
      {kStranger, A::groupImageChanged, {}, {}, "Group image changed."},
      {kMe, A::membersInvited, two, {}, "You invited 'Eva and Ben' as member."},
      {kMe, A::membersInvited, QStringList(), {}, "You invited additional members."},
      {kEva, A::membersInvited, QStringList{kBen}, {}, "Eva invited Ben."},
      {kStranger, A::membersInvited, QStringList{kBen}, {}, "Ben are invited."},
      {kEva, A::membersInvited, {}, {}, "Eva invited additional members."},
      {{}, A::membersInvited, {}, {}, "Additional members were invited."},
      {kEva, A::membersJoined, me, {}, "You have joined."},
      {kEva, A::membersJoined, two, {}, "Eva and Ben joined."},
      {kMe, A::membersJoined, {}, {}, "A member joined."},
      {kMe, A::membersRemoved, me, {}, "You left this group."},
      {kMe, A::membersRemoved, meAndEva, {}, "You removed 'Me and Eva' as member."},
      {kMe, A::membersRemoved, {}, {}, "You removed some members."},
      {kEva, A::membersRemoved, QStringList{kBen}, {}, "Ben has / have left the group."},
      {kStranger, A::membersRemoved, {}, {}, "A member left."},
      {kMe, A::adminsAdded, QStringList{kEva}, {}, "You added 'Eva' as admin."},
      {kMe, A::adminsAdded, {}, {}, "You added additional admins."},
      {kEva, A::adminsAdded, QStringList{kBen}, {}, "Eva added Ben as admin."},
      {{}, A::adminsAdded, QStringList{kBen}, {}, "Ben added as admin."},
      {kEva, A::adminsAdded, {}, {}, "Eva added additional admins."},
      {kStranger, A::adminsAdded, {}, {}, "Additional admins were added."},
      {kMe, A::adminsRemoved, QStringList{kEva}, {}, "You removed 'Eva' from admins."},
      {kMe, A::adminsRemoved, {}, {}, "You removed some admins."},
      {kEva, A::adminsRemoved, QStringList{kBen}, {}, "Eva removed Ben from admins."},
      {kStranger, A::adminsRemoved, QStringList{kBen}, {}, "Ben was removed from admins."},
      {kEva, A::adminsRemoved, {}, {}, "Eva removed some admins."},
      {{}, A::adminsRemoved, {}, {}, "Some admins were removed from this group."},
      {kMe, A::groupDeleted, {}, {}, "bla"},
  };
  // All rows fail at the same source line, so the message adds action and actor, with a dash for a
  // missing actor.
  for (const Case& c : cases) {
    const auto m = statusMessage(c.actor, c.action, c.users, c.info);
    EXPECT_EQ(status_message_rules::statusText(*m, kMe, contacts, s), c.expected)
        << enumName(c.action).toStdString() << " actor " << c.actor.value_or("-").toStdString();
  }

  // A regular message without status data gives "wrong type" and not "null-data", so the type is
  // looked at before the data.
  auto regular = std::make_shared<ChatMessage>("chat", "m", ChatMessageType::regularMessage);
  EXPECT_EQ(status_message_rules::statusText(*regular, kMe, contacts, s), "wrong type");
  auto bare = std::make_shared<ChatMessage>("chat", "m", ChatMessageType::chatStatusMessage);
  EXPECT_EQ(status_message_rules::statusText(*bare, kMe, contacts, s), "null-data");
}

TEST(StatusMessageRulesTest, LabelColoursAndTheOpaqueRule) {
  // The first argument chooses the dark colours, the second asks for a fully opaque background.
  const auto dark = status_message_rules::statusLabelColors(true, false);
  EXPECT_EQ(dark.background, QColor::fromRgba(0xFF232323));
  EXPECT_EQ(dark.text, QColor::fromRgba(0xFFF4F5F7));
  const auto light = status_message_rules::statusLabelColors(false, false);
  // rgb() leaves the alpha out, so this compares the colour alone; the next line then checks that
  // it is half transparent, 128 of 255.
  EXPECT_EQ(light.background.rgb(), QColor::fromRgba(0xFFB6BABF).rgb());
  EXPECT_EQ(light.background.alpha(), 128);
  EXPECT_EQ(light.text, QColor(Qt::black));
  EXPECT_EQ(status_message_rules::statusLabelColors(false, true).background.alpha(), 255);
  EXPECT_EQ(status_message_rules::statusLabelColors(true, true).background.alpha(), 255);

  SettingsManager::resetForTests();
  auto chat = std::make_shared<Chat>("0:{chat}", true, ChatType::group);
  // Three steps of one rule: no background image gives false, an image gives true, and the same
  // image blurred gives false again. The order matters, since each step builds on the setting
  // stored by the one before.
  EXPECT_FALSE(status_message_rules::opaqueOverBackground(chat.get()));
  SettingsManager::instance().setBackgroundImageForChat(QStringLiteral("waves.jpg"), chat.get());
  EXPECT_TRUE(status_message_rules::opaqueOverBackground(chat.get()));
  // Blurring is a toggle and starts switched off after the reset, so a single call turns it on.
  SettingsManager::instance().toggleBlurBackgroundImageForChat(chat.get());
  EXPECT_FALSE(status_message_rules::opaqueOverBackground(chat.get()));
  SettingsManager::resetForTests();
}

// Sets the process's time zone for as long as the object lives and puts the earlier one back at
// the end. The environment belongs to the whole process, so no other thread should work with local
// times meanwhile.
class ZoneScope {
 public:
  // The old value is saved by the initialiser, before the body overwrites it.
  explicit ZoneScope(const char* zone) : _old(qgetenv("TZ")) {
    qputenv("TZ", zone);
    // The C library keeps the zone it has read; tzset makes it read TZ again.
    tzset();
  }
  ~ZoneScope() {
    // qgetenv returns an empty array when the variable isn't set, so in that case it is removed
    // again and not left behind with an empty value.
    if (_old.isEmpty()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", _old);
    }
    // Needed a second time, or local times would go on in the test's zone although the variable is
    // already restored.
    tzset();
  }

 private:
  QByteArray _old;
};

// A faded line keeps its fade where the fill leaves room for it and is made more opaque, up to
// the ink itself, where it would not read as small text.
TEST(FadedInkTest, RaisedOnlyAsFarAsTheFillNeeds) {
  // One ink on one fill with the alpha asked for, and the bounds in which the resulting alpha has
  // to lie.
  struct Case {
    QRgb ink;
    QRgb fill;
    double alpha;
    double atLeast;
    double atMost;
  };
  // The alpha asked for in the first three rows is 128 / 255, about 0.502, so a lower bound of
  // 0.55 proves that it was raised and an upper bound of 0.9 that it wasn't simply made opaque.
  // White on 0x009BAF reaches only about 3.3:1 even at full strength, so there the rule ends at
  // the ink itself. On black there is contrast to spare and 0.5 stays 0.5.
  const Case cases[] = {
      {0xFF000000, 0xFFE6E8EB, 128 / 255.0, 0.55, 0.9},  // received, light: raised a little
      {0xFFFFFFFF, 0xFF393C40, 128 / 255.0, 0.55, 0.9},  // received, dark: raised a little
      {0xFFFFFFFF, 0xFF009BAF, 128 / 255.0, 1.0, 1.0},   // the own bubble: the ink itself
      {0xFFFFFFFF, 0xFF000000, 0.5, 0.5, 0.5},           // room enough: the fade as asked
  };
  for (const Case& c : cases) {
    const QColor shown =
        message_view_parts::fadedInk(QColor::fromRgba(c.ink), QColor::fromRgba(c.fill), c.alpha);
    // Only the alpha may change; red, green and blue stay those of the ink.
    EXPECT_EQ(shown.rgb(), QColor::fromRgba(c.ink).rgb());
    // QColor stores alpha as a 16-bit integer, so 0.5 doesn't come back exactly; the small
    // tolerance allows for that.
    EXPECT_GE(shown.alphaF(), c.atLeast - 1e-3) << std::hex << c.fill;
    EXPECT_LE(shown.alphaF(), c.atMost + 1e-3) << std::hex << c.fill;
  }
}

// A sender's colour is darkened on a light bubble and lightened on a dark one only as far as
// it needs to read there.
TEST(FadedInkTest, ReadableOnMovesAColourOnlyAsFarAsNeeded) {
  const QColor light = QColor::fromRgba(0xFFE6E8EB);
  const QColor dark = QColor::fromRgba(0xFF393C40);
  const QColor teal = QColor::fromRgba(0xFF439BAD);
  // The last argument is the contrast to reach. By the usual luminance formula the teal has about
  // 2.6:1 on the light fill, so it has to be moved; the lower lightness shows that it went towards
  // dark.
  const QColor onLight = message_view_parts::readableOn(teal, light, 3.0);
  EXPECT_GE(message_view_parts::contrastRatio(onLight, light), 3.0);
  EXPECT_LT(onLight.lightnessF(), teal.lightnessF());
  // The opposite direction: this purple has only about 2:1 on the dark fill and has to become
  // lighter.
  const QColor onDark = message_view_parts::readableOn(QColor::fromRgba(0xFF8C53A1), dark, 3.0);
  EXPECT_GE(message_view_parts::contrastRatio(onDark, dark), 3.0);
  EXPECT_GT(onDark.lightnessF(), QColor::fromRgba(0xFF8C53A1).lightnessF());
  // Reading already: unchanged.
  EXPECT_EQ(message_view_parts::readableOn(Qt::black, light, 3.0), QColor(Qt::black));
}

TEST(DateChipRulesTest, CurrentSectionAndNoneShowTheTimeOthersTheirName) {
  // Has to come first: the local times below are worked out in this zone, and as the first object
  // made it is also the last to go, after the fake clock.
  ZoneScope zone("Europe/Berlin");
  const DateTime now = DateTime::local(2024, 5, 6, 15, 30);  // early afternoon
  // chipText is handed the present as an argument, but nicelyFormattedDateTime takes only the time
  // to format. The fake clock stands at the same moment for code that asks for the time itself.
  test::FakeClock clock(now.microsecondsSinceEpoch());
  const auto& s = *l10n::S::current();
  const DateTime morning = DateTime::local(2024, 5, 6, 9, 5);
  // One and the same time, 9:05, with five different sections: the name shown follows the section
  // passed in, and chipText doesn't work it out from the time.
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::morning, now, s), "This morning");
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::earlyMorning, now, s), "Early morning");
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::noonish, now, s), "Noonish");
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::afternoon, now, s), "Late afternoon");
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::earlyEvening, now, s), "Early evening");
  const QString time = nicelyFormattedDateTime(morning);
  // Looks only for the hour and the minutes, so the check doesn't depend on how the rest of the
  // text is arranged.
  EXPECT_TRUE(time.contains("9") && time.contains("05")) << time.toStdString();
  // The section of the present shows its time, as do `now`, `none` and no section.
  const DateTime lunch = DateTime::local(2024, 5, 6, 14, 10);
  EXPECT_EQ(date_chip_rules::chipText(lunch, DaySection::earlyAfternoon, now, s),
            nicelyFormattedDateTime(lunch));
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::now, now, s), time);
  EXPECT_EQ(date_chip_rules::chipText(morning, std::nullopt, now, s), time);
  const DateTime yesterday = DateTime::local(2024, 5, 5, 22, 0);
  EXPECT_EQ(date_chip_rules::chipText(yesterday, DaySection::none, now, s),
            nicelyFormattedDateTime(yesterday));
  // A chip of this morning still reads "This morning" whatever the hour now, but in the morning
  // itself it shows its time.
  const DateTime stillMorning = DateTime::local(2024, 5, 6, 10, 0);
  // The same chip as in the first check; only the present has moved, from 15:30 to 10:00, and the
  // name gives way to the time.
  EXPECT_EQ(date_chip_rules::chipText(morning, DaySection::morning, stillMorning, s), time);

  // The chip stands out against its theme: light with dark text in the dark theme, and the reverse
  // in the light one.
  const auto dark = date_chip_rules::chipColors(true);
  EXPECT_EQ(dark.background, QColor::fromRgba(0xFFD2D5D9));
  EXPECT_EQ(dark.text, QColor::fromRgba(0xFF0F0F0F));
  const auto light = date_chip_rules::chipColors(false);
  EXPECT_EQ(light.background, QColor::fromRgba(0xFF393C40));
  EXPECT_EQ(light.text, QColor::fromRgba(0xFFF9FAFB));
}

// The bubble hooks of the views: a known sender and fixed colours.
class MessageViewsTest : public ::testing::Test {
 protected:
  // Clears the process-wide state before installing anything, so a test doesn't depend on those
  // that ran before it.
  void SetUp() override {
    SettingsManager::resetForTests();
    ApplicationState::resetForTests();
    FrameScheduler::resetForTests();
    // The views register with the store after a frame, so the scheduler has to believe that a root
    // is attached although these tests mostly have no window.
    FrameScheduler::instance().setRootAttached(true);
    test::installFixedBubbleHooks();
  }
  void TearDown() override {
    // Takes away the hooks that SetUp installed, so that tests of other fixtures don't get the
    // fixed colours and sender.
    setBubbleHooks(std::nullopt);
    FrameScheduler::resetForTests();
    SettingsManager::resetForTests();
    ApplicationState::resetForTests();
  }

  // Makes a call invitation with a GUID of its own. Tests that need another kind of content change
  // contentType afterwards. A missing send date stays missing, which the expiry check treats as a
  // case of its own.
  static std::shared_ptr<ChatMessage> callMessage(std::optional<QString> sender,
                                                  std::optional<DateTime> sent) {
    auto m = std::make_shared<ChatMessage>("chat", QStringLiteral("call-%1").arg(++counter),
                                           ChatMessageType::regularMessage);
    m->senderGuid = std::move(sender);
    m->sendDate = std::move(sent);
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::legacyAvCallInvite);
    return m;
  }
  // Fills in just what every view needs. The handlers stay unset, so a view made from these
  // arguments takes no gestures until a test adds one.
  static MessageViewArguments arguments(MessageViewKind kind, std::shared_ptr<Chat> chat,
                                        std::shared_ptr<ChatMessage> message) {
    MessageViewArguments a;
    a.kind = kind;
    a.chat = std::move(chat);
    a.message = std::move(message);
    a.index = 3;
    return a;
  }

  // Shared by all tests of the fixture and never reset, so no two call messages of one run have
  // the same GUID.
  static inline int counter = 0;
  std::shared_ptr<Chat> privateChat =
      std::make_shared<Chat>("0:{private}", true, ChatType::private_);
  std::shared_ptr<Chat> group = std::make_shared<Chat>("0:{group}", true, ChatType::group);
};

// Checks the rule that chooses icon and colour by itself first, then a real view that gathers the
// same inputs.
TEST_F(MessageViewsTest, CallIconByExpiryAndOngoingCall) {
  const qint64 nowUs = 1'700'000'000'000'000LL;
  test::FakeClock clock(nowUs);
  // The minutes are widened before the multiplication: 239 minutes are 14,340,000,000
  // microseconds, more than 32 bits hold.
  const auto ago = [&](int minutes) {
    return DateTime::fromMicrosecondsSinceEpoch(nowUs - qint64(minutes) * 60'000'000, true);
  };
  QWidget context;
  struct Case {
    const char* name;
    std::optional<DateTime> sent;
    bool performingAvc;
    QString icon;
  };
  // The two ages lie one minute either side of four hours. A message without a send date counts as
  // not expired, and a call in progress greys out even an invitation one minute old.
  const std::vector<Case> cases = {
      {"3 h 59 min", ago(239), false, "video_call_solid"},
      {"4 h 1 min", ago(241), false, "video_call"},
      {"no send date", std::nullopt, false, "video_call_solid"},
      {"in a call", ago(1), true, "video_call"},
  };
  for (const Case& c : cases) {
    auto m = callMessage(kEva, c.sent);
    AvCallInputs in;
    in.chat = privateChat.get();
    in.message = m.get();
    // Expiry is worked out from the message and the fake clock by the call manager; the rule is
    // only told the result.
    in.expired = VoipCallManager::callExpired(*m);
    in.performingAvc = c.performingAvc;
    const AvCallLook look = av_call_rules::describe(&context, in);
    EXPECT_EQ(look.iconName, c.icon) << c.name;
    // Icon and colour go together: the outlined icon is always grey, the solid one has the text
    // colour of the bubble.
    if (c.icon == "video_call") {
      EXPECT_EQ(look.iconColor, QColor::fromRgba(0xFF9E9E9E)) << c.name;
    } else {
      EXPECT_EQ(look.iconColor, QColor(Qt::black)) << c.name;  // received, light theme
    }
  }

  // The real view reads the clock and the call flag at every build.
  ApplicationState::instance().setPerformingAvc(true);
  AvCallMessageWidget view(
      arguments(MessageViewKind::avCall, privateChat, callMessage(kEva, ago(5))));
  EXPECT_EQ(view.look().iconName, "video_call");
  ApplicationState::instance().setPerformingAvc(false);
  // Builds the view again after the flag was cleared, so that look() reports the present state.
  view.refresh();
  EXPECT_EQ(view.look().iconName, "video_call_solid");
}

TEST_F(MessageViewsTest, CallBubbleTypeWidthAndNothingStored) {
  QWidget context;
  // Nothing stored: shape 9 with the insets of type 9.
  auto received = callMessage(kEva, std::nullopt);
  // Holds plain pointers and owns nothing, so the messages and chats it refers to have to live as
  // long as it is used.
  AvCallInputs in;
  in.chat = privateChat.get();
  in.message = received.get();
  AvCallLook look = av_call_rules::describe(&context, in);
  // The number 9 also has to arrive in the outline and the insets; a different number in one of
  // them would put the content in the wrong place inside the shape.
  EXPECT_EQ(look.bubbleType, 9);
  EXPECT_EQ(look.outline.clipper, 9);
  EXPECT_EQ(look.outline.bubbleType, BubbleType::receiverBubble);
  EXPECT_EQ(look.contentInset, contentInset(9, BubbleType::receiverBubble));
  EXPECT_EQ(look.fill, QColor::fromRgba(0xFFE6E8EB));
  EXPECT_EQ(look.elevation, 0);
  EXPECT_FALSE(look.shadowColor);

  // A received group call between two of the same sender: type 0.
  auto previous = callMessage(kEva, std::nullopt);
  auto next = callMessage(kEva, std::nullopt);
  in.chat = group.get();
  // Both neighbours come from Eva, as does the message itself. In a group this makes it the middle
  // of a run and gives type 0; the same neighbours in a private chat leave it at 9.
  in.previous = previous.get();
  in.next = next.get();
  EXPECT_EQ(av_call_rules::describe(&context, in).bubbleType, 0);
  in.chat = privateChat.get();
  EXPECT_EQ(av_call_rules::describe(&context, in).bubbleType, 9);

  // The width: "XX" at four times the size plus 3c + 22, at least 80.
  EXPECT_DOUBLE_EQ(av_call_rules::widthLimit(100, ChatMessageDirection::toMe), 100 + 60 + 22);
  EXPECT_DOUBLE_EQ(av_call_rules::widthLimit(100, ChatMessageDirection::fromMe), 100 + 36 + 22);
  EXPECT_DOUBLE_EQ(av_call_rules::widthLimit(10, ChatMessageDirection::fromMe), 80);
  // look still is the result of the first describe above, so this shows that a really measured
  // text goes beyond the minimum of 80.
  EXPECT_GT(look.widthLimit, 80 + 1);

  // A deleted call keeps its fill; a background image lifts it with the shadow colour.
  in.hasBackgroundImage = true;
  look = av_call_rules::describe(&context, in);
  EXPECT_EQ(look.elevation, 3);
  ASSERT_TRUE(look.shadowColor);
  EXPECT_EQ(*look.shadowColor, ui_functions::chatBubbleShadowColor(&context, look.fill));
}

TEST_F(MessageViewsTest, CallGesturesReachTheLongPressOnlyWhenGiven) {
  auto m = callMessage(kEva, std::nullopt);
  {
    // With no handler given there is no tap area at all, so the view doesn't swallow clicks meant
    // for something behind it.
    AvCallMessageWidget silent(arguments(MessageViewKind::avCall, privateChat, m));
    EXPECT_FALSE(tapAreaIn(silent));
  }
  int presses = 0;
  MessageViewArguments a = arguments(MessageViewKind::avCall, privateChat, m);
  a.onLongPress = MessageTapHandler([&](std::shared_ptr<ChatMessage> pressed, QPointF) {
    EXPECT_EQ(pressed, m);
    ++presses;
  });
  AvCallMessageWidget view(a);
  // The view has to be shown and laid out before the clicks, since the centre of the tap area is
  // taken from its real size.
  view.resize(400, 120);
  view.show();
  QApplication::processEvents();
  auto* area = tapAreaIn(view);
  ASSERT_TRUE(area);
  const QPoint centre = area->rect().center();
  // A left click, a right click and a left button held for 600 milliseconds each call the handler
  // once, which makes the three presses expected below.
  QTest::mouseClick(area, Qt::LeftButton, {}, centre);
  QTest::mouseClick(area, Qt::RightButton, {}, centre);
  // Made only now, so that the hold is measured on a clock the test moves itself and needs no real
  // waiting.
  test::FakeClock clock;
  QTest::mousePress(area, Qt::LeftButton, {}, centre);
  clock.advance(std::chrono::milliseconds(600));
  QTest::mouseRelease(area, Qt::LeftButton, {}, centre);
  EXPECT_EQ(presses, 3);
}

TEST_F(MessageViewsTest, SelfDestructingPlaceholderTapsAndRegistersOnlyTheMessage) {
  auto m = callMessage(kEva, std::nullopt);
  // The helper makes a call invitation; this turns it into ordinary text, the kind of content the
  // placeholder stands for.
  m->chatMessageData->contentType = MessageContentType::plainText;
  std::vector<std::shared_ptr<ChatMessage>> tapped;
  MessageViewArguments a;
  a.kind = MessageViewKind::selfDestructing;
  a.chat = group;
  a.message = m;
  a.onTap = MessageTapHandler(
      [&](std::shared_ptr<ChatMessage> message, QPointF) { tapped.push_back(message); });
  a.hasBackgroundImage = true;
  SelfDestructingMessageWidget view(a);
  // Registered during the first build, on the message only: no store key.
  EXPECT_TRUE(view.listenersRegistered());
  EXPECT_TRUE(view.listenerTag().isEmpty());
  EXPECT_TRUE(m->hasListeners());
  EXPECT_EQ(view.look().bubbleType, 9);  // a sender GUID: no run of one sender
  // With a background image the shadow is the fill darkened by 0.2.
  EXPECT_EQ(view.look().shadowColor, ui_functions::darkenColorBy(view.look().fill, 0.2));
  ASSERT_TRUE(view.findChild<QWidget*>("selfDestructingBox"));
  EXPECT_EQ(view.findChild<QWidget*>("selfDestructingBox")->size(), QSize(128, 128));
  auto* area = tapAreaIn(view);
  ASSERT_TRUE(area);
  // Calls the tap directly, so this view needs neither showing nor a layout.
  area->tap();
  ASSERT_EQ(tapped.size(), 1u);
  EXPECT_EQ(tapped.front(), m);

  // A change of the message redraws at once.
  const int builds = view.buildCount();
  m->notifyListeners("test");
  // The count has gone up without any event being processed, so the listener rebuilds within the
  // notification itself.
  EXPECT_EQ(view.buildCount(), builds + 1);

  MessageViewArguments silent = a;
  // The same arguments without the handler: the placeholder is built, but nothing in it can be
  // tapped.
  silent.onTap.reset();
  SelfDestructingMessageWidget plain(silent);
  EXPECT_FALSE(tapAreaIn(plain));
}

TEST_F(MessageViewsTest, SelfDestructingRowShareAndRunRule) {
  QWidget context;
  auto anonymous = std::make_shared<ChatMessage>("chat", "anon", ChatMessageType::regularMessage);
  anonymous->senderGuid = kEva;
  // The last argument alone decides the share of the row: 40 with true, 85 with false in the
  // second call, all else being equal.
  auto look = self_destructing_rules::describe(&context, group.get(), *anonymous, false, true);
  EXPECT_EQ(look.rowShare, 40);
  EXPECT_EQ(look.bubbleType, 9);
  EXPECT_FALSE(look.shadowColor);
  EXPECT_EQ(
      self_destructing_rules::describe(&context, group.get(), *anonymous, false, false).rowShare,
      85);
}

TEST_F(MessageViewsTest, UpdateRequiredTextWithAndWithoutVersion) {
  const auto& s = *l10n::S::current();
  auto m = callMessage(kEva, std::nullopt);
  // Without version data the sentence keeps its place for them, which leaves two spaces and an
  // empty pair of brackets.
  EXPECT_EQ(fallback_view_rules::clientTooOldText(*m, s),
            "Unfortunately, your version of mervo2 does not support this message. The minimum "
            "version required to display this message is  (). Please upgrade mervo2 to view this "
            "message.");
  m->chatMessageData->senderVersion = QStringLiteral("2.4");
  m->chatMessageData->senderBuildNo = QStringLiteral("812");
  // The version comes first and the build number follows in brackets.
  EXPECT_TRUE(fallback_view_rules::clientTooOldText(*m, s).contains("is 2.4 (812)."));

  ClientUpdateRequiredWidget view(privateChat, m);
  // Received from Eva with nothing stored in the settings, so the bubble has the default type 9
  // and the padding that belongs to it.
  EXPECT_EQ(view.bubbleType(), 9);
  EXPECT_EQ(view.bubble()->backgroundColor(), QColor::fromRgba(0xFF393C40));
  EXPECT_EQ(view.bubble()->padding(), contentInset(9, BubbleType::receiverBubble));
  EXPECT_EQ(view.bubble()->margin(), QMargins());
}

TEST_F(MessageViewsTest, UnknownMessageBubbleAndSlots) {
  auto m = callMessage(kEva, std::nullopt);
  // The third argument is the content key; it turns up again below as a property of the content
  // widget, where it can be found from outside.
  UnknownMessageWidget view(privateChat, m, QStringLiteral("key-1"));
  EXPECT_EQ(view.bubble()->margin(), QMargins(12, 12, 12, 12));
  EXPECT_EQ(view.bubble()->padding(), QMargins(20, 16, 12, 12));
  EXPECT_EQ(view.bubble()->backgroundColor(), QColor::fromRgba(0xFFE6E8EB));
  auto* text = view.findChild<QLabel*>("messageText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "!! Unknown message format. Please contact the sender !!");
  EXPECT_EQ(view.findChild<QWidget*>("messageContent")->property("contentKey").toString(), "key-1");
  EXPECT_FALSE(tapAreaIn(view));
  // At most 70 % of the row, on the sender's side.
  view.resize(1000, 200);
  view.show();
  QApplication::processEvents();
  // The view is 1000 wide, so 70 % ends at 700.
  EXPECT_LE(view.bubble()->geometry().right(), 700);
  // mapTo gives the position in the view's own coordinates however deeply the bubble is nested.
  // Less than 50 from the left edge means it stands on the side of received messages.
  EXPECT_LT(view.bubble()->mapTo(&view, QPoint()).x(), 50);
}

TEST_F(MessageViewsTest, FeedBlockEscapesTheItemAndCallsItsHandlers) {
  auto item = std::make_shared<FeedMessageContent>("feed-1");
  // Holds markup characters on purpose. The block is built as HTML, so a title put in as it is
  // would be read as tags.
  item->title = QStringLiteral("<b>News</b> & more");
  item->body = QStringLiteral("line one\nline two");
  const QString html = feed_view_rules::feedBlockHtml(*item, Qt::black, 16, 16, 12, "Tap to open…");
  // The title is closed by two breaks, which leave an empty line before the body; a line break
  // within the body becomes one break.
  EXPECT_TRUE(html.contains("&lt;b&gt;News&lt;/b&gt; &amp; more<br><br>"));
  EXPECT_TRUE(html.contains("line one<br>line two"));
  EXPECT_TRUE(html.contains("text-decoration:underline"));
  // Logical pixels, as the theme gives them (points would be a third larger).
  EXPECT_TRUE(html.contains("font-size:16px; font-weight:700"));
  EXPECT_FALSE(html.contains("pt;"));
  EXPECT_TRUE(html.contains("font-style:italic\">Tap to open…"));
  // With neither title nor body the title's span is still written, holding just the two breaks, so
  // an empty item is valid input.
  FeedMessageContent empty("feed-2");
  EXPECT_TRUE(feed_view_rules::feedBlockHtml(empty, Qt::black, 16, 16, 12, "x")
                  .contains("underline\"><br><br></span>"));

  std::vector<QString> calls;
  MessageViewArguments a;
  a.kind = MessageViewKind::feed;
  a.feedContent = item;
  a.index = 4;
  a.contentKey = std::optional<QString>(QStringLiteral("k"));
  // The handler is a coroutine: it gets the item, the index and the content key by value, so they
  // stay valid if it is suspended.
  a.onFeedTap = FeedHandler([&](std::shared_ptr<FeedMessageContent> c, int index,
                                std::optional<QString> key) -> QCoro::Task<> {
    calls.push_back(
        QStringLiteral("tap %1 %2 %3").arg(c->guid()).arg(index).arg(key.value_or("-")));
    co_return;
  });
  FeedMessageWidget view(a);
  EXPECT_EQ(view.bubble()->clipper(),
            SettingsManager::chatBubbleForDirectionAndType(ChatMessageDirection::toMe, 9));
  EXPECT_EQ(view.bubble()->margin(), QMargins(1, 1, 1, 1));
  auto* box = view.findChild<QWidget*>("feedBox");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->minimumSize(), QSize(150, 62));
  EXPECT_EQ(box->maximumWidth(), 2048);
  auto* area = tapAreaIn(view);
  ASSERT_TRUE(area);
  area->tap();
  // Lets any work the tap has queued run before the calls are counted.
  QApplication::processEvents();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.front(), "tap feed-1 4 k");
  // The item's own change redraws the view.
  item->notifyListeners("test");
  // Looks the tap area up again instead of using the pointer from above, since a redraw may
  // replace the widgets inside the view.
  EXPECT_TRUE(tapAreaIn(view));
}

TEST_F(MessageViewsTest, FactoryBuildsTheseViewsAndLeavesOthersToTheFallback) {
  // A null factory puts the standard one back, so the test doesn't get one that another test
  // installed.
  MessageViewFactory::install(nullptr);
  MessageViewFactory& factory = MessageViewFactory::current();
  auto m = callMessage(kEva, std::nullopt);
  // The widgets are built without a parent, so each unique_ptr owns its own. The same call message
  // is used for all kinds: the kind in the arguments decides which view is made, not the content.
  std::unique_ptr<QWidget> call(factory.build(arguments(MessageViewKind::avCall, privateChat, m)));
  EXPECT_TRUE(dynamic_cast<AvCallMessageWidget*>(call.get()));
  std::unique_ptr<QWidget> unknown(
      factory.build(arguments(MessageViewKind::unknown, privateChat, m)));
  EXPECT_TRUE(dynamic_cast<UnknownMessageWidget*>(unknown.get()));
  std::unique_ptr<QWidget> update(
      factory.build(arguments(MessageViewKind::clientUpdateRequired, privateChat, m)));
  EXPECT_TRUE(dynamic_cast<ClientUpdateRequiredWidget*>(update.get()));
  std::unique_ptr<QWidget> text(factory.build(arguments(MessageViewKind::text, privateChat, m)));
  EXPECT_TRUE(dynamic_cast<TextMessageWidget*>(text.get()));
  std::unique_ptr<QWidget> location(
      factory.build(arguments(MessageViewKind::location, privateChat, m)));
  EXPECT_TRUE(dynamic_cast<LocationMessageWidget*>(location.get()));
  std::unique_ptr<QWidget> contact(
      factory.build(arguments(MessageViewKind::contact, privateChat, m)));
  EXPECT_TRUE(dynamic_cast<ContactMessageWidget*>(contact.get()));
  std::unique_ptr<QWidget> image(factory.build(arguments(MessageViewKind::image, privateChat, m)));
  EXPECT_TRUE(image.get());
  // Status messages have a method of their own, which takes chat and message without view
  // arguments.
  std::unique_ptr<QWidget> status(
      factory.buildStatusMessage(group, statusMessage(kEva, ChatStatusAction::groupUpdated, {})));
  EXPECT_TRUE(dynamic_cast<StatusMessageWidget*>(status.get()));
}

TEST_F(MessageViewsTest, HighlightPageShowsTheChatTitleAndTheCompleteMessage) {
  // Stands in for the factory, records the arguments it is asked to build and returns simple
  // labels, so the page can be checked without a real message view.
  struct Recorder final : MessageViewFactory {
    QWidget* build(const MessageViewArguments& a) override {
      built.push_back(a);
      return new QLabel("cited");
    }
    QWidget* buildStatusMessage(std::shared_ptr<Chat>, std::shared_ptr<ChatMessage>) override {
      return new QLabel();
    }
    std::vector<MessageViewArguments> built;
  };
  auto recorder = std::make_shared<Recorder>();
  // Has to be installed before the page is made, because the page asks for its message view while
  // it is being constructed.
  MessageViewFactory::install(recorder);
  MessageViewHooks hooks;
  // The hooks give the page a build number and a marking as read that does nothing, so no store is
  // needed.
  hooks.myBuildNumber = [] { return 1000; };
  hooks.markMessageAsRead = [](std::shared_ptr<ChatMessage>) {};
  setMessageViewHooks(hooks);
  auto m = callMessage(kEva, std::nullopt);
  m->chatMessageData->contentType = MessageContentType::albumImage;  // takes the attachment tap
  HighlightMessageWidget page(privateChat, m,
                              [](std::shared_ptr<ChatMessage>, QPointF, QPointF) {});
  // Factory and hooks are process-wide. They are taken back before the first check, so a failing
  // ASSERT can't leave them behind for other tests; the recorder lives on through the local
  // pointer.
  MessageViewFactory::install(nullptr);
  setMessageViewHooks(std::nullopt);
  EXPECT_TRUE(page.findChild<QWidget*>("closeButton") || page.findChild<QWidget*>("backButton"));
  EXPECT_EQ(page.title()->text(), privateChat->title());
  // An ASSERT, because the lines after it read the first element.
  ASSERT_EQ(recorder->built.size(), 1u);
  EXPECT_EQ(recorder->built.front().index, 0);
  EXPECT_EQ(recorder->built.front().messagePreviewType, MessagePreviewType::complete);
  EXPECT_TRUE(recorder->built.front().onAttachmentTap);
  EXPECT_EQ(page.list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// The view side of the registrations, on the real store.
class MessageViewListenersTest : public MessageViewsTest {
 protected:
  // The base comes first, since it resets the state that the store is then opened on. A failing
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    MessageViewsTest::SetUp();
    db = env.openCurrentAccount(test::newAccountGuid());
    ASSERT_TRUE(db);
    MessagesDbProvider::instance().initialize();
  }
  // Lists the listeners the store holds for one message. A message missing from the cache gives an
  // empty list, the same as one nobody listens to.
  QStringList keysOf(const QString& guid) {
    const auto item = MessagesDbProvider::instance().cache().item(guid);
    return item ? item->listenerKeys() : QStringList();
  }

  // Declared before db, so it is destroyed after it: the environment is still there when the
  // database pointer is released.
  test::StoreEnvironment env;
  std::shared_ptr<AccountDatabaseInstance> db;
};

TEST_F(MessageViewListenersTest, EachViewKeepsItsOwnRegistration) {
  auto m = callMessage(kEva, std::nullopt);
  // Saved first, because the views register on the item that the store holds under this GUID.
  MessagesDbProvider::instance().saveChatMessage(m);
  // Two views of one message, such as a preview and a row. Each needs its own key in the store, or
  // closing one would silence the other.
  auto first =
      std::make_unique<AvCallMessageWidget>(arguments(MessageViewKind::avCall, privateChat, m));
  auto second =
      std::make_unique<AvCallMessageWidget>(arguments(MessageViewKind::avCall, privateChat, m));
  EXPECT_FALSE(first->listenersRegistered());  // only after the first frame
  // Registration waits for the first frame, so the events are run, twice to let work queued by the
  // first round finish too.
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_TRUE(first->listenersRegistered() && second->listenersRegistered());
  EXPECT_TRUE(first->listenerTag().startsWith("AvMW#"));
  EXPECT_NE(first->listenerTag(), second->listenerTag());
  EXPECT_EQ(keysOf(m->guid()).filter("AvMW#").size(), 2);

  // The preview goes; the row still hears the store, and the item is no orphan.
  first.reset();
  // Destroying a view removes its own key and leaves the other one.
  EXPECT_EQ(keysOf(m->guid()).filter("AvMW#").size(), 1);
  EXPECT_FALSE(MessagesDbProvider::instance().orphans().contains(m->guid()));
  const int builds = second->buildCount();
  // A new object under the same GUID, as the store delivers it when a message has changed; the
  // view has to switch to it and not go on showing the old one.
  auto changed = std::make_shared<ChatMessage>("chat", m->guid(), ChatMessageType::regularMessage);
  changed->senderGuid = kEva;
  changed->chatMessageData =
      std::make_shared<ChatMessageData>(MessageContentType::legacyAvCallInvite);
  MessagesDbProvider::instance().saveChatMessage(changed);
  QApplication::processEvents();
  EXPECT_GT(second->buildCount(), builds);
  EXPECT_EQ(second->message(), changed);
  // The message listener stays on the object it was added to.
  EXPECT_TRUE(m->hasListeners());
  second.reset();
  // The view now shows the other object but registered on this one, so its destructor has to
  // remove the listener from here.
  EXPECT_FALSE(m->hasListeners());
  EXPECT_TRUE(keysOf(m->guid()).filter("AvMW#").isEmpty());
  // With the last key gone the store counts the item as an orphan; while the row was alive it did
  // not.
  EXPECT_TRUE(MessagesDbProvider::instance().orphans().contains(m->guid()));
}

TEST_F(MessageViewListenersTest, AViewGoneBeforeItsFirstFrameRegistersNothing) {
  auto m = callMessage(kEva, std::nullopt);
  MessagesDbProvider::instance().saveChatMessage(m);
  // Taken after saving, so that only keys added by the view would make a difference below.
  const QStringList before = keysOf(m->guid());
  { AvCallMessageWidget view(arguments(MessageViewKind::avCall, privateChat, m)); }
  // Runs the frame the view had been waiting for. The view is destroyed by now, so the
  // registration it had planned must not take place.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(keysOf(m->guid()), before);
  EXPECT_FALSE(m->hasListeners());
}

TEST_F(MessageViewListenersTest, AStoreChangeForAMessageNoLongerHeldChangesNothing) {
  // Never saved, so the store has no item for it.
  auto m = callMessage(kEva, std::nullopt);
  AvCallMessageWidget view(arguments(MessageViewKind::avCall, privateChat, m));
  const int builds = view.buildCount();
  // Calls the store's callback directly with a GUID that isn't in the store. The lookup finds
  // nothing, and the view has to keep its message and skip the rebuild.
  view._itemChanged(QStringLiteral("0:{not-there}"));
  QApplication::processEvents();
  EXPECT_EQ(view.buildCount(), builds);
  EXPECT_EQ(view.message(), m);
}

}  // namespace
}  // namespace mervo::message_views_test
