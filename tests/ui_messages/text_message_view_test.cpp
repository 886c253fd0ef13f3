// The text view's drawing decisions without a window, its gestures, and the plain-text links:
// the detector order, what each link's activation reaches, and mentions that lower-casing
// lengthens.
#include "functions/name_directory.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/citation_content.h"
#include "model/model_services.h"
#include "support/fake_clock.h"
#include "support/fake_file_platform.h"
#include "support/fake_model_services.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/message_views_warm_up.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/text_linkifier.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui_messages/fixed_bubble_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mervo::text_message_view_test {
namespace {

const QString kEva = QStringLiteral("0:{00000000-0000-0000-0000-00000000000e}");
const QString kBen = QStringLiteral("0:{00000000-0000-0000-0000-00000000000b}");
// The same width goes into describe() and into the direct measuring in the widths test; the two
// results can be compared only because of that.
constexpr double kViewWidth = 1000;

// Knows the current account and nobody else, so the one name a mention can match is the nickname
// given here.
class MentionDirectory final : public NameDirectory {
 public:
  explicit MentionDirectory(QString nickname) : _nickname(std::move(nickname)) {}
  std::optional<PersonNames> currentAccount() const override {
    // The nickname goes into two of the name fields and the other two stay empty, so whichever of
    // them is read, no other name can turn up.
    return PersonNames{QStringLiteral("0:{me}"), _nickname, {}, {}, _nickname};
  }
  std::optional<PersonNames> contactFromMemoryMap(const QString&) const override {
    return std::nullopt;
  }

 private:
  QString _nickname;
};

// Most tests call text_message_rules or text_linkifier directly and need no window; those about
// gestures, alerts and fonts build real widgets. The process-wide services, hooks, settings,
// scheduler and name directory are replaced or reset around each test.
class TextMessageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain text of a message comes from the catalogue.
    ModelServices services = savedServices;
    // Just the texts are exchanged in the copy; the remaining services stay those that were in
    // place.
    services.texts = catalogue;
    setModelServices(std::move(services));
    SettingsManager::resetForTests();
    FrameScheduler::resetForTests();
    // This must follow the reset, which would otherwise discard it.
    FrameScheduler::instance().setRootAttached(true);
    test::installFixedBubbleHooks();
  }
  void TearDown() override {
    setModelServices(savedServices);
    setBubbleHooks(std::nullopt);
    // Set by the mention tests only, but cleared after each test, so no nickname reaches a test
    // that expects none.
    NameDirectory::setInstance(nullptr);
    FrameScheduler::resetForTests();
    SettingsManager::resetForTests();
  }

  // No sender means a message of one's own; a guid means a received one. The running number gives
  // each message a guid of its own.
  static std::shared_ptr<ChatMessage> textMessage(std::optional<QString> sender,
                                                  const QString& text) {
    auto m = std::make_shared<ChatMessage>("chat", QStringLiteral("text-%1").arg(++counter),
                                           ChatMessageType::regularMessage);
    m->senderGuid = std::move(sender);
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    m->chatMessageData->content = text.toUtf8();
    return m;
  }
  // The inputs hold plain pointers, so the chat and the messages must live until the call returns.
  // By default a message has no neighbours, no citation handler and no background image behind it.
  TextMessageLook describe(const ChatMessage& m, const Chat& chat,
                           MessagePreviewType type = MessagePreviewType::normal,
                           const ChatMessage* previous = nullptr, const ChatMessage* next = nullptr,
                           bool citationHandler = false, bool background = false) {
    TextMessageInputs in;
    in.chat = &chat;
    in.message = &m;
    in.previous = previous;
    in.next = next;
    in.previewType = type;
    in.hasCitationHandler = citationHandler;
    in.hasBackgroundImage = background;
    in.viewWidth = kViewWidth;
    return text_message_rules::describe(&context, in);
  }
  // No callback is set here; a test that wants gestures adds them before it builds the widget.
  static MessageViewArguments arguments(std::shared_ptr<Chat> chat,
                                        std::shared_ptr<ChatMessage> m) {
    MessageViewArguments a;
    a.kind = MessageViewKind::text;
    a.chat = std::move(chat);
    a.message = std::move(m);
    a.index = 2;
    return a;
  }

  static inline int counter = 0;
  // Taken while the fixture is constructed, before SetUp puts the fake catalogue in, so TearDown
  // can restore what was there.
  const ModelServices savedServices = modelServices();
  // New for each test, so a text changed in one does not carry over to the next.
  std::shared_ptr<test::FakeCatalogue> catalogue = std::make_shared<test::FakeCatalogue>();
  QWidget context;
  std::shared_ptr<Chat> privateChat =
      std::make_shared<Chat>("0:{private}", true, ChatType::private_);
  std::shared_ptr<Chat> group = std::make_shared<Chat>("0:{group}", true, ChatType::group);
};

TEST_F(TextMessageViewTest, BubbleTypeDropsTheTailOnlyInsideAReceivedGroupRun) {
  // With 4 as the setting the two outcomes can be told apart: 4 means that the setting was kept, 0
  // that the tail was dropped.
  SettingsManager::instance().setDefaultChatBubbleType(4);
  const auto first = textMessage(kEva, "one");
  const auto middle = textMessage(kEva, "two");
  const auto last = textMessage(kEva, "three");
  // The first of the run has a follower but no predecessor. Both neighbours must come from the
  // same sender for the tail to go, so it keeps type 4.
  EXPECT_EQ(describe(*first, *group, MessagePreviewType::normal, nullptr, middle.get()).bubbleType,
            4);
  const TextMessageLook inRun =
      describe(*middle, *group, MessagePreviewType::normal, first.get(), last.get());
  EXPECT_EQ(inRun.bubbleType, 0);
  // The shape follows the type, unlike the call view's.
  EXPECT_EQ(inRun.outline.clipper, 0);
  // The inset must belong to type 0 as well; one taken from the setting would leave room for a
  // tail that is not drawn.
  EXPECT_EQ(inRun.contentInset, contentInset(0, BubbleType::receiverBubble));
  EXPECT_EQ(describe(*last, *group, MessagePreviewType::normal, middle.get(), nullptr).bubbleType,
            4);
  // Another sender in between, a private chat, or a sent message keep the setting.
  const auto ben = textMessage(kBen, "ben");
  EXPECT_EQ(
      describe(*middle, *group, MessagePreviewType::normal, first.get(), ben.get()).bubbleType, 4);
  EXPECT_EQ(describe(*middle, *privateChat, MessagePreviewType::normal, first.get(), last.get())
                .bubbleType,
            4);
  // These three share the absence of a sender, so they look like a run too. It is their direction
  // that keeps the tail.
  const auto mine1 = textMessage(std::nullopt, "a");
  const auto mine2 = textMessage(std::nullopt, "b");
  const auto mine3 = textMessage(std::nullopt, "c");
  EXPECT_EQ(
      describe(*mine2, *group, MessagePreviewType::normal, mine1.get(), mine3.get()).bubbleType, 4);
}

TEST_F(TextMessageViewTest, EmojiFormsAndTheEmptyText) {
  struct Case {
    const char* name;
    QString text;
    bool citation;
    TextBodyForm form;
    int spaceBelow;
  };
  // One emoji with no citation stands alone with nothing below it. Several, one that cites, or no
  // text at all go into a bubble with 24 below, and a single letter makes the whole text plain
  // with 8. The family is three emojis held together by joiners and counts as one; a space between
  // emojis does not make the text plain.
  const std::vector<Case> cases = {
      {"one emoji", QStringLiteral("😀"), false, TextBodyForm::singleEmoji, 0},
      {"one family emoji", QStringLiteral("👨‍👩‍👧"), false, TextBodyForm::singleEmoji,
       0},
      {"two emojis", QStringLiteral("😀😀"), false, TextBodyForm::emojisInBubble, 24},
      {"two with a space", QStringLiteral("😀 😀"), false, TextBodyForm::emojisInBubble, 24},
      {"one with a citation", QStringLiteral("😀"), true, TextBodyForm::emojisInBubble, 24},
      // A message without text reads as the catalogue's content error; with that empty too,
      // the text is empty.
      {"the empty text", QString(), false, TextBodyForm::emojisInBubble, 24},
      {"text", QStringLiteral("hi 😀"), false, TextBodyForm::plain, 8},
  };
  // An empty entry is needed for the case without text, which would otherwise be measured by the
  // catalogue's wording.
  catalogue->texts[QStringLiteral("contentError")] = QString();
  for (const Case& c : cases) {
    auto m = textMessage(kEva, c.text);
    if (c.citation) m->chatMessageData->citation = CitationContent();
    // The last argument supplies the citation handler, so that the cited emoji is treated as
    // cited.
    const TextMessageLook look =
        describe(*m, *privateChat, MessagePreviewType::normal, nullptr, nullptr, true);
    EXPECT_EQ(look.form, c.form) << c.name;
    EXPECT_EQ(look.spaceBelow, c.spaceBelow) << c.name;
    // Emojis are drawn at three times the size in both of their forms, and the empty text follows
    // them.
    EXPECT_DOUBLE_EQ(look.fontSizeFactor, c.form == TextBodyForm::plain ? 1.0 : 3.0) << c.name;
  }
  // A citation counts only when it can be tapped.
  auto cited = textMessage(kEva, QStringLiteral("😀"));
  cited->chatMessageData->citation = CitationContent();
  // Here describe() is left at its default without a handler, so the same cited emoji as in the
  // table stands alone.
  EXPECT_EQ(describe(*cited, *privateChat).form, TextBodyForm::singleEmoji);
}

// The look must agree with a direct call of calculateMessageTextSizes, so that the bubble is not
// sized by one measurement and its text laid out by another.
TEST_F(TextMessageViewTest, WidthsFromTheSameMeasuring) {
  struct Case {
    const char* name;
    QString text;
    bool fromMe;
    bool citation;
    MessagePreviewType type;
  };
  // 660 characters, meant to need more than one line at the view width of 1000.
  const QString wide = QString(QStringLiteral("wide words ")).repeated(60);
  const std::vector<Case> cases = {
      {"narrow received", "ok", false, false, MessagePreviewType::normal},
      {"narrow sent", "ok", true, false, MessagePreviewType::normal},
      {"narrow cited", "ok", false, true, MessagePreviewType::normal},
      {"wide received", wide, false, false, MessagePreviewType::normal},
      {"wide complete", wide, true, true, MessagePreviewType::complete},
      {"wide small", wide, false, false, MessagePreviewType::small},
  };
  for (const Case& c : cases) {
    auto m = textMessage(c.fromMe ? std::nullopt : std::optional<QString>(kEva), c.text);
    if (c.citation) m->chatMessageData->citation = CitationContent();
    const TextMessageLook look = describe(*m, *group, c.type, nullptr, nullptr, true);
    // A normal bubble is measured as a complete one, since its text is not cut; a small one keeps
    // its own measuring.
    const MessagePreviewType measured = c.type == MessagePreviewType::small
                                            ? MessagePreviewType::small
                                            : MessagePreviewType::complete;
    // A complete preview may take the whole row, the other types 85 parts of 100.
    const int flex = c.type == MessagePreviewType::complete ? 100 : 85;
    const MessageTextSizes sizes = wrapper_functions::calculateMessageTextSizes(
        &context, group.get(), c.citation, *m, c.text, measured, 1, flex, kViewWidth);
    EXPECT_EQ(look.measuredPreviewType, measured) << c.name;
    EXPECT_EQ(look.rowFlex, flex) << c.name;
    EXPECT_DOUBLE_EQ(look.sizes.maxWidth, sizes.maxWidth) << c.name;
    // The bubble adds its side insets, 12 when sent and 20 when received, and 14 more to the text,
    // up to the maximum. A received text 100 wide gives 100 + 20 + 14 = 134.
    const double expected =
        std::min(sizes.contentWidth + (c.fromMe ? 12 : 20) + 14, sizes.maxWidth);
    EXPECT_DOUBLE_EQ(look.width, expected) << c.name;
    // The box is rounded up to whole pixels and has a floor of 150, or 250 with a citation. A
    // bubble of 134 thus gets a box of 150, and one of 180.3 a box of 181.
    EXPECT_EQ(look.contentBoxWidth, int(std::ceil(std::max(expected, c.citation ? 250.0 : 150.0))))
        << c.name;
    EXPECT_EQ(look.minimumContentHeight, look.contentInset.top() + 40 + look.contentInset.bottom())
        << c.name;
  }
  // The same rule with plain numbers: 134 received, 126 sent, and 600 + 12 + 14 = 626 cut to the
  // maximum of 500.
  EXPECT_DOUBLE_EQ(text_message_rules::bubbleWidth(100, 500, ChatMessageDirection::toMe), 134);
  EXPECT_DOUBLE_EQ(text_message_rules::bubbleWidth(100, 500, ChatMessageDirection::fromMe), 126);
  EXPECT_DOUBLE_EQ(text_message_rules::bubbleWidth(600, 500, ChatMessageDirection::fromMe), 500);
}

TEST_F(TextMessageViewTest, MarkdownOrPlainBySettingAndPreviewType) {
  const auto m = textMessage(kEva, "**bold** text");
  struct Case {
    bool markdown;
    MessagePreviewType type;
    TextBodyForm form;
    int maxLines;
    bool linkified;
    bool scrolls;
  };
  // A small preview stays plain even with Markdown on and shows two lines. A limited one is cut at
  // ten lines when plain but scrolls as Markdown. Links are detected just where plain text is
  // shown in full, and 0 stands for no line limit. A complete preview does not scroll in either
  // form.
  const std::vector<Case> cases = {
      {false, MessagePreviewType::small, TextBodyForm::plain, 2, false, false},
      {false, MessagePreviewType::limited, TextBodyForm::plain, 10, false, false},
      {false, MessagePreviewType::normal, TextBodyForm::plain, 0, true, false},
      {false, MessagePreviewType::complete, TextBodyForm::plain, 0, true, false},
      {true, MessagePreviewType::small, TextBodyForm::plain, 2, false, false},
      {true, MessagePreviewType::limited, TextBodyForm::markdown, 0, false, true},
      {true, MessagePreviewType::normal, TextBodyForm::markdown, 0, false, true},
      {true, MessagePreviewType::complete, TextBodyForm::markdown, 0, false, false},
  };
  for (const Case& c : cases) {
    // The manager is asked first because the setting can only be flipped, so a case does not
    // depend on the one before it.
    if (SettingsManager::instance().shouldDisplayMarkdownForChat(privateChat.get()) != c.markdown) {
      SettingsManager::instance().toggleShouldDisplayMarkdownForChat(privateChat.get());
    }
    const TextMessageLook look = describe(*m, *privateChat, c.type);
    const std::string name = std::to_string(int(c.type)) + (c.markdown ? " md" : " plain");
    EXPECT_EQ(look.form, c.form) << name;
    EXPECT_EQ(look.maxLines, c.maxLines) << name;
    EXPECT_EQ(look.linkified, c.linkified) << name;
    EXPECT_EQ(look.scrollsVertically, c.scrolls) << name;
    if (c.type == MessagePreviewType::small) {
      EXPECT_DOUBLE_EQ(look.plainFontFactor, 0.9) << name;
    }
  }
  // Mentions only in group chats.
  EXPECT_FALSE(describe(*m, *privateChat, MessagePreviewType::normal).mentions);
  // The group is brought to plain text first, since the mentions belong to the links of the plain
  // form.
  if (SettingsManager::instance().shouldDisplayMarkdownForChat(group.get())) {
    SettingsManager::instance().toggleShouldDisplayMarkdownForChat(group.get());
  }
  EXPECT_TRUE(describe(*m, *group, MessagePreviewType::normal).mentions);
}

TEST_F(TextMessageViewTest, ShadowOnlyWithABackgroundImageAndTheParseError) {
  auto m = textMessage(kEva, "hello");
  TextMessageLook look = describe(*m, *privateChat);
  EXPECT_EQ(look.elevation, 0);
  EXPECT_FALSE(look.shadowColor);
  // The last argument puts a background image behind the bubble. That alone raises the elevation
  // from 0 to 3 and brings a shadow colour.
  look = describe(*m, *privateChat, MessagePreviewType::normal, nullptr, nullptr, false, true);
  EXPECT_EQ(look.elevation, 3);
  ASSERT_TRUE(look.shadowColor);
  // The shadow depends on the bubble's fill, so the expected colour is derived from the look
  // itself and not written down.
  EXPECT_EQ(*look.shadowColor, ui_functions::chatBubbleShadowColor(&context, look.fill));
  EXPECT_EQ(look.margin, QMargins(1, 1, 1, 1));
  EXPECT_EQ(describe(*m, *group).margin, QMargins(0, 1, 0, 1));

  // A message whose data is missing altogether must still be described, with this fixed text in
  // place of its own.
  m->chatMessageData.reset();
  EXPECT_EQ(describe(*m, *privateChat).text, "*** ERROR PARSING A MESSAGE ***");
}

TEST_F(TextMessageViewTest, GesturesWithoutCallbacksDoNothingAndWithThemReachTheirHandler) {
  const auto m = textMessage(kEva, "hello there");
  {
    TextMessageWidget silent(arguments(privateChat, m));
    silent.resize(500, 120);
    silent.show();
    QApplication::processEvents();
    // The object name is not enough: a plain widget may carry it where there is nothing to tap.
    // Only the type tells whether clicks would be taken.
    for (QWidget* child : silent.findChildren<QWidget*>(QStringLiteral("tapArea"))) {
      EXPECT_FALSE(dynamic_cast<TapArea*>(child)) << "a tap area without callbacks";
    }
    EXPECT_EQ(silent.listenerTag().left(4), "TMW#");
  }
  QStringList calls;
  MessageViewArguments a = arguments(privateChat, m);
  // The handlers refer to `calls` and `m`, which are declared before the view and so outlive it.
  a.onTap = MessageTapHandler([&](std::shared_ptr<ChatMessage> message, QPointF) {
    EXPECT_EQ(message, m);
    calls << "tap";
  });
  a.onLongPress =
      MessageTapHandler([&](std::shared_ptr<ChatMessage>, QPointF) { calls << "long"; });
  TextMessageWidget view(a);
  view.resize(500, 120);
  view.show();
  QApplication::processEvents();
  TapArea* area = nullptr;
  for (QWidget* child : view.findChildren<QWidget*>(QStringLiteral("tapArea"))) {
    if (auto* found = dynamic_cast<TapArea*>(child)) area = found;
  }
  ASSERT_TRUE(area);
  const QPoint centre = area->rect().center();
  // The clock must be in place before the first press. The holding time below is advanced on it,
  // so the test does not wait.
  test::FakeClock clock;
  QTest::mouseClick(area, Qt::LeftButton, {}, centre);
  QTest::mouseClick(area, Qt::RightButton, {}, centre);
  // Held just short of the long press, then for it.
  for (const int heldMs : {499, 500}) {
    QTest::mousePress(area, Qt::LeftButton, {}, centre);
    clock.advance(std::chrono::milliseconds(heldMs));
    QTest::mouseRelease(area, Qt::LeftButton, {}, centre);
  }
  QApplication::processEvents();
  // The left click gives the first tap and the right click the first long press; the two held
  // presses add the second pair. A press that fired twice, or both ways, would lengthen the list.
  EXPECT_EQ(calls, QStringList({"tap", "long", "tap", "long"}));
  EXPECT_TRUE(view.bubble());
}

// Joining the elements into one string lets a case compare their order, kind, target and visible
// text at once.
QString kinds(const LinkElements& elements) {
  QStringList out;
  for (const LinkElement& e : elements) out << e.toString();
  return out.join(QStringLiteral(" | "));
}

// Each case is written out as the full list of elements, so text lost or doubled between two links
// shows up as well.
TEST_F(TextMessageViewTest, LinkifierOrderAndBounds) {
  NameDirectory::setInstance(std::make_shared<MentionDirectory>(QStringLiteral("Eva")));
  struct Case {
    const char* name;
    QString text;
    bool mentions;
    QString expected;
  };
  // A link needs a scheme, and a full stop after it goes back to the text. An address inside a URL
  // belongs to the URL, and a phone number loses its spaces in the target but not on screen. A
  // mention is found whatever its case, but just once: in "@Eva and @eva" the second stays text.
  // The emoji takes two UTF-16 units, so a detector that counts characters instead would split in
  // the wrong place.
  const std::vector<Case> cases = {
      {"no scheme", "see www.x.de.", false, "TextElement: 'see www.x.de.'"},
      {"full stop", "see https://x.de.", false,
       "TextElement: 'see ' | LinkElement: 'https://x.de' (https://x.de) | TextElement: '.'"},
      {"upper-case scheme", "HTTP://X.de/a?b=1 ok", false,
       "LinkElement: 'HTTP://X.de/a?b=1' (HTTP://X.de/a?b=1) | TextElement: ' ok'"},
      {"e-mail", "mail eva@example.org.", false,
       "TextElement: 'mail ' | EmailElement: 'mailto:eva@example.org' (eva@example.org) | "
       "TextElement: '.'"},
      {"e-mail inside a URL stays in the URL", "https://eva@example.org/x", false,
       "LinkElement: 'https://eva@example.org/x' (https://eva@example.org/x)"},
      {"phone", "call +49 30 1234567 now", false,
       "TextElement: 'call ' | PhoneNumberElement: 'tel:+49301234567' (+49 30 1234567) | "
       "TextElement: ' now'"},
      {"first mention only", "@Eva and @eva", true,
       "MentionElement: '@Eva' (@Eva) | TextElement: ' and @eva'"},
      {"no mention in private chats", "@Eva and @eva", false, "TextElement: '@Eva and @eva'"},
      {"mention before e-mail", "@eva mail eva@x.de", true,
       "MentionElement: '@eva' (@eva) | TextElement: ' mail ' | "
       "EmailElement: 'mailto:eva@x.de' (eva@x.de)"},
      {"after a non-BMP emoji", "😀 https://x.de/ü", false,
       "TextElement: '😀 ' | LinkElement: 'https://x.de/ü' (https://x.de/ü)"},
  };
  for (const Case& c : cases) {
    // The region lets phone numbers be read by national rules; these cases write theirs with the
    // country code.
    EXPECT_EQ(kinds(text_linkifier::linkify(c.text, c.mentions, "DE")), c.expected) << c.name;
  }
  const LinkElement mention = LinkElement::mentionOf(QStringLiteral("@Eva"));
  EXPECT_EQ(mention, LinkElement::mentionOf(QStringLiteral("@Eva")));
  // Finding a mention ignores case, but comparing two elements does not.
  EXPECT_NE(mention, LinkElement::mentionOf(QStringLiteral("@eva")));
  EXPECT_NE(mention, LinkElement::plain(QStringLiteral("@Eva")));
  // Same texts, other kind, so not equal. The outer parentheses keep the preprocessor from taking
  // the commas inside the braces for macro arguments.
  EXPECT_NE(mention, (LinkElement{LinkElementKind::url, "@Eva", "@Eva", "@Eva"}));
}

TEST_F(TextMessageViewTest, MentionWhoseLowerCaseIsLongerSplitsAtTheWrittenName) {
  NameDirectory::setInstance(std::make_shared<MentionDirectory>(QStringLiteral("İpek")));
  EXPECT_EQ(kinds(MentionLinkifier::parse({LinkElement::plain("@İpek hi")})),
            "MentionElement: '@İpek' (@İpek) | TextElement: ' hi'");
  EXPECT_EQ(kinds(MentionLinkifier::parse({LinkElement::plain("x @İPEK y")})),
            "TextElement: 'x ' | MentionElement: '@İPEK' (@İPEK) | TextElement: ' y'");
  // Lengthened letters before the mention shift it as well.
  EXPECT_EQ(kinds(MentionLinkifier::parse({LinkElement::plain("İİ @İpek")})),
            "TextElement: 'İİ ' | MentionElement: '@İpek' (@İpek)");
  // With eight such letters the shift grows to 8, from index 9 to 17, which lies beyond the end of
  // the written text.
  EXPECT_EQ(kinds(MentionLinkifier::parse({LinkElement::plain("İİİİİİİİ @İpek")})),
            "TextElement: 'İİİİİİİİ ' | MentionElement: '@İpek' (@İpek)");
}

TEST_F(TextMessageViewTest, ActivationGoesThroughOpenUrl) {
  test::RecordingLauncher launcher;
  const LinkElements elements =
      text_linkifier::linkify("eva@example.org +49 30 1234567 https://x.de/a", false, "DE");
  // The spaces between the links are elements too. They are activated along with the rest, and the
  // expected list shows that they open nothing.
  for (const LinkElement& e : elements) text_linkifier::activate(e);
  EXPECT_EQ(launcher.opened, QStringList({"external mailto:eva@example.org",
                                          "external tel:+49301234567", "external https://x.de/a"}));
  // A target that is no URI does nothing.
  launcher.opened.clear();
  text_linkifier::activate({LinkElementKind::url, "https://x y", "https://x y%zz", {}});
  EXPECT_TRUE(launcher.opened.isEmpty());
  // A mention opens the info alert and nothing else.
  test::UiFixture ui(400, 300);
  text_linkifier::activate(LinkElement::mentionOf(QStringLiteral("@Eva")));
  ASSERT_TRUE(
      QTest::qWaitFor([] { return AlertDialogService::instance().topAlert().has_value(); }));
  // A copy, since pressing the button below may take the alert away.
  const AlertRequest alert = *AlertDialogService::instance().topAlert();
  EXPECT_EQ(alert.title, "Info");
  EXPECT_EQ(alert.message, "You were mentioned.");
  ASSERT_EQ(alert.buttons.size(), 1);
  EXPECT_EQ(alert.buttons.front().title, "OK");
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  EXPECT_TRUE(launcher.opened.isEmpty());
  // The rich text carries every link by its index, escaped.
  const QString html = text_linkifier::richText(
      text_linkifier::linkify("<b> https://x.de", false, "DE"), QStringLiteral("#40c4ff"));
  EXPECT_TRUE(html.contains("&lt;b&gt;"));
  EXPECT_TRUE(html.contains("href=\"link:1\""));
  EXPECT_TRUE(html.contains("text-decoration: underline"));
}

// The warm-up after the chat list's first frame sets up the fonts that text bubbles draw in, so
// that the first chat to open finds their engines ready; its steps run one per turn.
TEST_F(TextMessageViewTest, TheWarmUpCoversTheFontsOfTextBubbles) {
  const std::vector<QFont> warmed = message_views_warm_up::streamFonts();
  // Compares family, size, weight and slant and leaves out QFont's other attributes, which
  // equality would take in. The tolerance absorbs rounding in sizes that are computed by a factor.
  const auto covered = [&warmed](const QFont& font) {
    return std::any_of(warmed.begin(), warmed.end(), [&font](const QFont& w) {
      return w.family() == font.family() && std::abs(w.pointSizeF() - font.pointSizeF()) < 0.01 &&
             w.weight() == font.weight() && w.italic() == font.italic();
    });
  };
  int labels = 0;
  for (const char* text : {"Hello there", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D",
                           "A line\nand a second one"}) {
    for (const auto& chat : {privateChat, group}) {
      TextMessageWidget view(arguments(chat, textMessage(kEva, QString::fromUtf8(text))));
      for (const QLabel* label : view.findChildren<QLabel*>()) {
        // The view is never shown, so isVisible() would be false for its labels; isVisibleTo()
        // tells whether they would appear with it. Empty labels draw no glyphs and need no font.
        if (label->text().isEmpty() || !label->isVisibleTo(&view)) continue;
        ++labels;
        EXPECT_TRUE(covered(label->font())) << text << ": " << qPrintable(label->font().toString())
                                            << " in " << label->metaObject()->className();
      }
    }
  }
  // Without a minimum the loop would pass even if no label had been looked at.
  EXPECT_GE(labels, 6);
  ASSERT_EQ(message_views_warm_up::pendingSteps(), 0);
  message_views_warm_up::start();
  const int steps = message_views_warm_up::pendingSteps();
  // There must be a step for each font and at least one more besides.
  EXPECT_GT(steps, int(warmed.size()));
  // Once only.
  message_views_warm_up::start();
  // The second start comes while steps are still waiting, and it must not queue them again.
  EXPECT_EQ(message_views_warm_up::pendingSteps(), steps);
  // The steps run from the event loop, which the wait keeps turning for up to ten seconds.
  // Emptying the queue here also leaves none behind for a later test.
  EXPECT_TRUE(QTest::qWaitFor([] { return message_views_warm_up::pendingSteps() == 0; }, 10'000));
}

}  // namespace
}  // namespace mervo::text_message_view_test
