// The screenshot draws the code of a fixed link instead of the realistic account's, so that
// the decoded text can be compared with it.
#include "ui/shared/qr_code_widget.h"
#include "model/account.h"
#include "support/ui/ui_fixture.h"
#include "ui/kernel/snack_bar.h"
#include "ui/shared/widget_ports.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <coroutine>
#include <utility>

namespace mervo::qr_code_widget_test {
namespace {

const QString kLink =
    QStringLiteral("https://invite.example.org/a/ABCD1234#k=Zm9vYmFyMTIzNDU2Nzg5");

// Suspends its awaiter until release(), so a test can remove the view in between.
// The awaiter is copied by the promise, so it refers to the gate that keeps the waiter.
struct Gate {
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { gate->_waiter = waiter; }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
  void release() {
    if (auto waiter = std::exchange(_waiter, {})) waiter.resume();
  }
  std::coroutine_handle<> _waiter;
};

// Answers at once, or when released while held.
class FakeLinks : public InvitationLinks {
 public:
  std::shared_ptr<Account> currentAccount() const override { return account; }
  QCoro::Task<std::optional<QString>> generateQrCodeStringMervo(
      std::shared_ptr<Account> asked) override {
    ++calls;
    EXPECT_EQ(asked, account);
    if (hold) co_await gate.wait();
    // A copy: co_return of the member itself moves from it here.
    std::optional<QString> reply = answer;
    co_return reply;
  }

  std::shared_ptr<Account> account =
      std::make_shared<Account>(QStringLiteral("ME123456"), OVKeyPairMap{});
  std::optional<QString> answer = kLink;
  bool hold = false;
  int calls = 0;
  Gate gate;
};

class QrCodeWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { InvitationLinks::install(&links); }
  void TearDown() override { InvitationLinks::install(nullptr); }

  QrCodeWidget* makeView() {
    auto* view = new QrCodeWidget(QMargins(8, 8, 8, 8), &ui.window);
    ui.window.setCentralWidget(view);
    test::UiFixture::processEvents();
    return view;
  }
  static bool showsProgress(QWidget* view) {
    return view->findChild<QWidget*>(QStringLiteral("qrCodeProgress")) &&
           !view->findChild<QWidget*>(QStringLiteral("qrCodeImage"));
  }

  test::UiFixture ui;
  FakeLinks links;
};

TEST_F(QrCodeWidgetTest, TheGrabDecodesToTheLinkAndATapCopiesExactlyIt) {
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  auto* view = makeView();
  EXPECT_EQ(links.calls, 1);
  ASSERT_EQ(view->linkText(), kLink);
  auto* code = view->findChild<QWidget*>(QStringLiteral("qrCodeImage"));
  ASSERT_TRUE(code);
  auto* link = view->findChild<QLabel*>(QStringLiteral("qrCodeLink"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->text().remove(QChar(0x200B)), kLink) << "shown with break opportunities";
  EXPECT_TRUE(link->font().underline());
  test::writeGrab(view, QStringLiteral("qr_code_widget"));

  // The grab includes the centre image: the code must read through it.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  ASSERT_TRUE(code->grab().save(path));
  QProcess decode;
  decode.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
  ASSERT_TRUE(decode.waitForFinished(10000));
  EXPECT_EQ(QString::fromUtf8(decode.readAllStandardOutput()).trimmed(), kLink);

  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), kLink);
  ASSERT_TRUE(SnackBar::current());
  EXPECT_EQ(SnackBar::current()->text(), "Copied to clipboard");
}

TEST_F(QrCodeWidgetTest, WithoutAccountOrLinkTheProgressStaysAndNothingIsRebuilt) {
  links.account = nullptr;
  auto* noAccount = makeView();
  EXPECT_EQ(links.calls, 0);
  EXPECT_TRUE(showsProgress(noAccount));
  EXPECT_EQ(noAccount->findChild<QWidget*>(QStringLiteral("qrCodeProgress"))->size(),
            QSize(64, 64));

  links.account = std::make_shared<Account>(QStringLiteral("ME123456"), OVKeyPairMap{});
  links.answer.reset();
  auto* noLink = makeView();
  EXPECT_EQ(links.calls, 1);
  EXPECT_TRUE(showsProgress(noLink));
  EXPECT_FALSE(noLink->linkText());
  // An account change later does not ask again.
  links.account = std::make_shared<Account>(QStringLiteral("OTHER123"), OVKeyPairMap{});
  ui.advance(std::chrono::seconds(5));
  EXPECT_EQ(links.calls, 1);
  EXPECT_TRUE(showsProgress(noLink));
}

TEST_F(QrCodeWidgetTest, AnAnswerAfterTheViewWasRemovedTouchesNothing) {
  links.hold = true;
  QPointer<QrCodeWidget> view = makeView();
  EXPECT_TRUE(showsProgress(view));
  delete view.data();
  links.gate.release();
  test::UiFixture::processEvents();
  EXPECT_FALSE(view);

  // A held answer that arrives while the view lives shows the code.
  QPointer<QrCodeWidget> live = makeView();
  EXPECT_TRUE(showsProgress(live));
  links.gate.release();
  test::UiFixture::processEvents();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->linkText(), kLink);
  EXPECT_TRUE(live->findChild<QWidget*>(QStringLiteral("qrCodeImage")));
}

}  // namespace
}  // namespace mervo::qr_code_widget_test
