// The check that every screenshot passes through: a stand-in is refused unless the test names
// it; and the realistic account that the screenshots draw.
#include "support/ui/look_check.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/stand_in.h"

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
  for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->show();
  }
}

TEST(LookCheckTest, AStandInIsRefusedUnlessTheTestNamesIt) {
  test::UiFixture ui(Brightness::light, 400, 300);
  QWidget* p = page(ui);
  auto* standIn = markStandIn(new QLabel(QStringLiteral("chatListWidget"), p),
                              QStringLiteral("chatListWidget"));
  standIn->setGeometry(20, 20, 200, 30);
  showChildren(p);
  test::UiFixture::processEvents();
  QString path = QStringLiteral("unset");
  EXPECT_NONFATAL_FAILURE(path = test::writeGrab(p, QStringLiteral("look_check/stand_in")),
                          "stand-in chatListWidget");
  EXPECT_TRUE(path.isEmpty()) << "not written";
  test::GrabOptions named;
  named.standIns << QStringLiteral("chatListWidget");
  EXPECT_FALSE(test::writeGrab(p, QStringLiteral("look_check/stand_in"), named).isEmpty());
}

TEST(RealisticAccountTest, EveryKindOfContactAndMessage) {
  const auto& account = test::RealisticAccount::instance();
  EXPECT_EQ(account.contacts.size(), 12);
  EXPECT_EQ(account.groups.size(), 4);
  for (const char* kind : {"text",         "markdown", "mention",   "emoji",
                           "image",        "video",    "gif",       "animation",
                           "audio",        "voice",    "file-pdf",  "file-zip",
                           "file-unknown", "contact",  "location",  "location-picture",
                           "call",         "citation", "status",    "vanishing",
                           "deleted",      "edited",   "forwarded", "feed"}) {
    EXPECT_TRUE(account.message(QString::fromLatin1(kind))) << kind;
  }
  EXPECT_FALSE(account.versionText().startsWith(QStringLiteral("1.0.0 (1)")));
  EXPECT_TRUE(account.versionText().contains(QStringLiteral(" (")));
}

}  // namespace
}  // namespace mervo::look_check_test
