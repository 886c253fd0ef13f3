// The look check that every screenshot passes through: each rule fails a grab that breaks it,
// a clean page passes in both themes, and a stand-in is refused unless the test names it.
#include "support/ui/look_check.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/stand_in.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

namespace mervo::look_check_test {
namespace {

using test::LookRule;

// Gives a new page, made current in the fixture's stack and owned by it. Widgets added to it
// afterwards have to be shown with showChildren before a grab.
QWidget* page(test::UiFixture& ui) {
  auto* widget = new QWidget();
  widget->setObjectName(QStringLiteral("lookPage"));
  widget->setAutoFillBackground(true);
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  return widget;
}

// Children made after their page is shown stay hidden until shown.
void showChildren(QWidget* page) {
  // Direct children are enough, as showing a widget also shows the descendants that were not
  // hidden on purpose. Going deeper would bring up those as well.
  for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->show();
  }
}

QList<test::LookFinding> findingsOf(QWidget* widget, bool dark) {
  showChildren(widget);
  // Showing the children posts layout and paint work. Running it first means the check sees final
  // places and sizes.
  test::UiFixture::processEvents();
  return test::checkLook({widget, widget->grab().toImage(), QPoint(), dark});
}

// Looks for the one expected finding and accepts others beside it, since a page built to break one
// rule may well break a second.
bool has(const QList<test::LookFinding>& findings, LookRule rule, const QString& object) {
  for (const auto& finding : findings) {
    if (finding.rule == rule && finding.object == object) return true;
  }
  return false;
}

QString listed(const QList<test::LookFinding>& findings) {
  QStringList texts;
  for (const auto& finding : findings) texts << finding.text();
  return texts.join(QStringLiteral("\n"));
}

// One page that breaks a rule. The build function fills the empty page, which is 400 by 300, and
// the finding must carry both the rule and the object name given here.
struct BrokenRule {
  const char* name;
  bool dark;
  LookRule rule;
  const char* object;
  std::function<void(QWidget*)> build;
};

TEST(LookCheckTest, EachRuleFailsTheGrabThatBreaksIt) {
  const BrokenRule cases[] = {
      {"a label cut at its width", false, LookRule::cutText, "cutNotice",
       [](QWidget* p) {
         auto* label = new QLabel(
             QStringLiteral("Unfortunately, your version of mervo2 is too old for this message"),
             p);
         label->setObjectName(QStringLiteral("cutNotice"));
         // Without word wrap the sentence needs far more than 220 pixels in one line, so its end
         // is cut off.
         label->setGeometry(20, 20, 220, 24);
       }},
      {"a wrapped label past its height", false, LookRule::cutText, "wrappedNotice",
       [](QWidget* p) {
         auto* label = new QLabel(QStringLiteral("A notice that wraps over three or four lines "
                                                 "in a label only one line high"),
                                  p);
         label->setObjectName(QStringLiteral("wrappedNotice"));
         label->setWordWrap(true);
         // The height of 22 holds one line, while at 160 wide the text wraps over several.
         label->setGeometry(20, 20, 160, 22);
       }},
      {"text at 2:1", false, LookRule::contrast, "faintText",
       [](QWidget* p) {
         auto* label = new QLabel(QStringLiteral("Coupling in progress"), p);
         label->setObjectName(QStringLiteral("faintText"));
         // White has a luminance of 1 and this grey about 0.45, which gives 1.05 / 0.50, about 2.1
         // to 1.
         label->setStyleSheet(QStringLiteral("color: #b3b3b3; background: white;"));
         label->setGeometry(20, 20, 300, 30);
       }},
      {"white on 0xDDDEDE", true, LookRule::contrast, "progressRow",
       [](QWidget* p) {
         auto* label = new QLabel(QStringLiteral("Transferring the chats"), p);
         label->setObjectName(QStringLiteral("progressRow"));
         label->setStyleSheet(QStringLiteral("color: white; background: #dddede;"));
         label->setGeometry(20, 20, 300, 20);
       }},
      {"a scroll bar with arrow buttons", false, LookRule::toolkitWidget, "arrowScroll",
       [](QWidget* p) {
         auto* area = new QScrollArea(p);
         area->setGeometry(20, 20, 200, 120);
         auto* tall = new QWidget();
         // 600 high in an area of 120, so the vertical scroll bar is needed and gets shown.
         tall->setFixedSize(150, 600);
         area->setWidget(tall);
         area->verticalScrollBar()->setObjectName(QStringLiteral("arrowScroll"));
         // The toolkit's own form, whatever the theme installs.
         QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
         // setStyle does not take ownership of the style, so the area is made its parent and
         // deletes it.
         fusion->setParent(area);
         area->verticalScrollBar()->setStyle(fusion);
       }},
      {"a light band in a dark grab", true, LookRule::themeBand, "lightBand",
       [](QWidget* p) {
         auto* band = new QWidget(p);
         band->setObjectName(QStringLiteral("lightBand"));
         band->setStyleSheet(QStringLiteral("background: #e6e8eb;"));
         band->setAttribute(Qt::WA_StyledBackground);
         // The band runs over the full width of 400 and is 40 high, a light strip across an
         // otherwise dark page.
         band->setGeometry(0, 60, 400, 40);
       }},
      {"a dark band in a light grab", false, LookRule::themeBand, "darkBand",
       [](QWidget* p) {
         auto* band = new QWidget(p);
         band->setObjectName(QStringLiteral("darkBand"));
         band->setStyleSheet(QStringLiteral("background: #1c1c1c;"));
         band->setAttribute(Qt::WA_StyledBackground);
         band->setGeometry(0, 60, 400, 40);
       }},
      {"a child outside the grab", false, LookRule::outsideWindow, "strayButton",
       [](QWidget* p) {
         auto* label = new QLabel(QStringLiteral("Next"), p);
         label->setObjectName(QStringLiteral("strayButton"));
         // From 370 and 80 wide the label ends at 450, so 50 pixels lie outside the grab's width
         // of 400.
         label->setGeometry(370, 20, 80, 24);
       }},
      {"two sibling texts on top of each other", false, LookRule::overlap, "firstName",
       [](QWidget* p) {
         auto* first = new QLabel(QStringLiteral("Anna Berg"), p);
         first->setObjectName(QStringLiteral("firstName"));
         first->setGeometry(20, 20, 120, 24);
         auto* second = new QLabel(QStringLiteral("Last seen today"), p);
         second->setObjectName(QStringLiteral("secondName"));
         // The first label covers x 20 to 140 and y 20 to 44, this one x 40 to 190 and y 26 to 50.
         // They share an area of 100 by 18, and the finding is expected under the first one's
         // name.
         second->setGeometry(40, 26, 150, 24);
       }},
  };
  for (const BrokenRule& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so no theme or page is left over from the one before.
    test::UiFixture ui(c.dark ? Brightness::dark : Brightness::light, 400, 300);
    QWidget* p = page(ui);
    c.build(p);
    const auto findings = findingsOf(p, c.dark);
    EXPECT_TRUE(has(findings, c.rule, QString::fromLatin1(c.object)))
        << listed(findings).toStdString();
    // And writeGrab fails the test with the widget's name.
    EXPECT_NONFATAL_FAILURE(test::writeGrab(p, QStringLiteral("look_check/broken")), c.object);
  }
}

TEST(LookCheckTest, AReadablePagePassesInBothThemes) {
  for (const bool dark : {false, true}) {
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 400, 300);
    QWidget* p = page(ui);
    auto* layout = new QVBoxLayout(p);
    auto* title = new QLabel(QStringLiteral("Anna Berg"));
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    auto* text =
        new QLabel(QStringLiteral("A paragraph that wraps over two lines when the page "
                                  "is narrow, and fits."));
    text->setWordWrap(true);
    layout->addWidget(text);
    // Takes up the height left over, so the two labels keep the height their text needs.
    layout->addStretch(1);
    const auto findings = findingsOf(p, dark);
    // No finding of any rule is allowed here, in contrast to the broken pages, where further
    // findings are accepted.
    EXPECT_TRUE(findings.isEmpty()) << listed(findings).toStdString();
  }
}

TEST(LookCheckTest, AStandInIsRefusedUnlessTheTestNamesIt) {
  test::UiFixture ui(Brightness::light, 400, 300);
  QWidget* p = page(ui);
  // markStandIn returns the label it was given, so it can be placed like an ordinary one. The name
  // passed to it is the one a test has to list to let it through.
  auto* standIn = markStandIn(new QLabel(QStringLiteral("chatListWidget"), p),
                              QStringLiteral("chatListWidget"));
  standIn->setGeometry(20, 20, 200, 30);
  showChildren(p);
  test::UiFixture::processEvents();
  // Starts with a text so that the empty path checked below must come from writeGrab's return
  // value. The macro's non-fatal form may use local variables such as this one.
  QString path = QStringLiteral("unset");
  EXPECT_NONFATAL_FAILURE(path = test::writeGrab(p, QStringLiteral("look_check/stand_in")),
                          "stand-in chatListWidget");
  EXPECT_TRUE(path.isEmpty()) << "not written";
  test::GrabOptions named;
  named.standIns << QStringLiteral("chatListWidget");
  EXPECT_FALSE(test::writeGrab(p, QStringLiteral("look_check/stand_in"), named).isEmpty());
}

TEST(LookCheckTest, AWaivedRuleIsNoFailure) {
  test::UiFixture ui(Brightness::light, 400, 300);
  QWidget* p = page(ui);
  auto* hint = new QLabel(QStringLiteral("Optional"), p);
  hint->setObjectName(QStringLiteral("hint"));
  hint->setStyleSheet(QStringLiteral("color: #b3b3b3;"));
  hint->setGeometry(20, 20, 200, 30);
  showChildren(p);
  test::GrabOptions options;
  // A waiver names a rule and an object together with the reason. The grey is the one of the
  // failing contrast case above, so the grab passes here through the waiver and not through its
  // colours.
  options.waivers << test::LookWaiver{LookRule::contrast, QStringLiteral("hint"),
                                      QStringLiteral("the hint colour pair of the field")};
  EXPECT_FALSE(test::writeGrab(p, QStringLiteral("look_check/waived"), options).isEmpty());
}

TEST(LookCheckTest, ContrastRatioOfKnownPairs) {
  // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. White on black gives
  // 1.05 / 0.05 = 21, the largest possible value; the pair below, white and a light grey, gives
  // about 1.35.
  EXPECT_NEAR(test::contrastRatio(0xFFFFFFFF, 0xFF000000), 21.0, 0.01);
  EXPECT_NEAR(test::contrastRatio(0xFFFFFFFF, 0xFFDDDEDE), 1.3, 0.05);
  EXPECT_NEAR(test::contrastRatio(0xFF0F0F0F, 0xFF000000), 1.1, 0.05);
}

// 😀 and ❤ fell to a monochrome face of the system while 🎉 came in colour: every emoji, with
// or without the emoji selector, comes from the bundled colour face in the theme's font.
TEST(ThemeFontTest, EveryEmojiIsDrawnInColour) {
  test::UiFixture ui(Brightness::light, 400, 300);
  for (const char* emoji : {"😀", "❤", "❤️", "🎉", "👍", "Hi 😀"}) {
    QLabel label(QString::fromUtf8(emoji));
    // The application font is the theme's, set by the fixture. Starting from it and changing the
    // size alone keeps its choice of emoji face.
    QFont font = QApplication::font();
    font.setPixelSize(28);
    label.setFont(font);
    label.setStyleSheet(QStringLiteral("color: black; background: white;"));
    label.resize(label.sizeHint());
    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The distance between the strongest and the weakest channel tells colour from grey.
        // Black, white and the greys between them give 0, while a red of (220, 40, 40) gives 180.
        // A glyph from a monochrome face, drawn in the label's black, would therefore hardly
        // count.
        coloured +=
            std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80
                ? 1
                : 0;
      }
    }
    // More than 20 such pixels are asked for, so that a few tinted edge pixels don't pass for a
    // coloured emoji. In "Hi 😀" the black letters add nothing, and the count has to come from the
    // emoji.
    EXPECT_GT(coloured, 20) << emoji;
  }
}

TEST(RealisticAccountTest, EveryKindOfContactAndMessage) {
  const auto& account = test::RealisticAccount::instance();
  EXPECT_EQ(account.contacts.size(), 12);
  EXPECT_EQ(account.groups.size(), 4);
  // Screenshots look messages up by these names, so a kind missing from the account is reported
  // here under its own name.
  for (const char* kind : {"text",         "markdown", "mention",   "emoji",
                           "image",        "video",    "gif",       "animation",
                           "audio",        "voice",    "file-pdf",  "file-zip",
                           "file-unknown", "contact",  "location",  "location-picture",
                           "call",         "citation", "status",    "vanishing",
                           "deleted",      "edited",   "forwarded", "feed"}) {
    EXPECT_TRUE(account.message(QString::fromLatin1(kind))) << kind;
  }
  // The version must not be the placeholder, but must still have the form of a version followed by
  // a bracket, which the next line checks.
  EXPECT_FALSE(account.versionText().startsWith(QStringLiteral("1.0.0 (1)")));
  EXPECT_TRUE(account.versionText().contains(QStringLiteral(" (")));
}

}  // namespace
}  // namespace mervo::look_check_test
