// The links the desktop opens with the program: which arguments are links, and that a link given
// before anyone listens is not lost.
#include "platform/app_links.h"
#include "build_settings.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace mervo::app_links_test {
namespace {

TEST(AppLinksTest, OnlyArgumentsOfTheInvitationSchemeAreLinks) {
  // The scheme comes from the build's own link base, so the test holds for whatever scheme the
  // build is set to.
  const QString base = QString::fromUtf8(build_settings::kInvitationLinkBase);
  const QString scheme = QUrl(base).scheme();
  EXPECT_TRUE(AppLinks::isLink(base + QStringLiteral("?p=1")));
  // URL schemes ignore case, and the host here is not the one of the base, so the scheme alone
  // decides.
  EXPECT_TRUE(AppLinks::isLink(scheme.toUpper() + QStringLiteral("://host/x")));
  // The last two start with a valid base and are refused only for the line feed or carriage return
  // in them.
  for (const QString& argument :
       {QStringLiteral("--verbose"), QStringLiteral(""), QStringLiteral("/home/u/file.txt"),
        QStringLiteral("other-scheme://host/x"), base + QStringLiteral("?p=1\nshow"),
        base + QStringLiteral("\r")}) {
    EXPECT_FALSE(AppLinks::isLink(argument)) << argument.toStdString();
  }
  EXPECT_EQ(AppLinks::linksIn({QStringLiteral("-x"), base + QStringLiteral("?a"),
                               QStringLiteral("y"), base + QStringLiteral("?b")}),
            (QStringList{base + QStringLiteral("?a"), base + QStringLiteral("?b")}));
}

TEST(AppLinksTest, LinksBeforeTheFirstListenerAreDeliveredToItInOrder) {
  AppLinks links;
  links.deliver(QStringLiteral("https://a/1"));
  links.deliver(QStringLiteral("https://a/2"));
  // The spy connects in its constructor and so becomes the first listener; the two held links
  // reach it later, through the event loop.
  QSignalSpy spy(&links, &AppLinks::linkReceived);
  EXPECT_EQ(spy.count(), 0);  // not from inside connect()
  // The wait stops at the first signal and nothing waits after the third link, so all three have
  // to be out when deliver() returns.
  ASSERT_TRUE(spy.wait(5000));
  links.deliver(QStringLiteral("https://a/3"));
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("https://a/1"));
  EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("https://a/2"));
  EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("https://a/3"));
}

}  // namespace
}  // namespace mervo::app_links_test
