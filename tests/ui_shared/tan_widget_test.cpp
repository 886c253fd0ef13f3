// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "ui/shared/tan_widget.h"
#include "support/ui/ui_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace mervo::tan_widget_test {
namespace {

using namespace std::chrono_literals;

// Puts one code control on a page and plays its owner: entered codes and resends are recorded, and
// answer decides whether a code is accepted. The callbacks hold a pointer to this object, so it
// must stay where it was built.
struct TanFixture {
  test::UiFixture ui;
  // Becomes null when the control is deleted, as the removal test does.
  QPointer<TanWidget> tan;
  QStringList entered;
  int resends = 0;
  bool answer = false;

  TanFixture(int length, TanType type, bool withResend = true, int width = 1000) : ui(width) {
    TanWidgetOptions options;
    options.tanLength = length;
    options.tanType = type;
    // The lambda passes the pointer on to a static coroutine. A coroutine's parameters are copied
    // into its frame, whereas a lambda's captures stay in the lambda object and could be gone when
    // the coroutine resumes.
    options.onTanEntered = [this](QString code) -> QCoro::Task<bool> { return check(this, code); };
    if (withResend) options.onResendTan = [this]() -> QCoro::Task<> { return resend(this); };
    tan = new TanWidget(std::move(options));
    ui.pages->addWidget(tan);
    ui.pages->setCurrentWidget(tan);
    ui.processEvents();
  }
  static QCoro::Task<bool> check(TanFixture* f, QString code) {
    f->entered << code;
    const bool answer = f->answer;
    co_return answer;
  }
  static QCoro::Task<> resend(TanFixture* f) {
    ++f->resends;
    co_return;
  }
  void type(const QString& text) { QTest::keyClicks(tan->field()->lineEdit(), text); }
  // Goes through the clipboard so that the text arrives in one piece, not key by key.
  void paste(const QString& text) {
    QApplication::clipboard()->setText(text);
    tan->field()->lineEdit()->paste();
  }
};

TEST(TanWidgetTest, NumericRefusesLettersAndFollowsTheLength) {
  TanFixture f(6, TanType::numeric);
  EXPECT_FALSE(f.tan->field()->lineEdit()->echoMode() != QLineEdit::Normal);
  // Typed keys are judged one at a time: 1 and 2 are kept, the letter is refused.
  f.type(QStringLiteral("12a"));
  EXPECT_EQ(f.tan->field()->text(), QStringLiteral("12"));
  // A paste is judged as a whole: the x refuses all of it, and the 3 and 4 are not picked out.
  f.paste(QStringLiteral("3x4"));
  EXPECT_EQ(f.tan->field()->text(), QStringLiteral("12"));
  f.type(QStringLiteral("345"));
  // "12345" is one digit short of the six.
  EXPECT_FALSE(f.tan->verifyButton()->isEnabled());
  f.type(QStringLiteral("6"));
  EXPECT_TRUE(f.tan->verifyButton()->isEnabled());
  f.type(QStringLiteral("7"));  // the length limit
  EXPECT_EQ(f.tan->field()->text(), QStringLiteral("123456"));
  QTest::keyClick(f.tan->field()->lineEdit(), Qt::Key_Backspace);
  EXPECT_FALSE(f.tan->verifyButton()->isEnabled());
}

TEST(TanWidgetTest, AlphaNumericTakesAnyCharacterAndARejectedCodeStays) {
  TanFixture f(4, TanType::alphaNumeric);
  f.type(QStringLiteral("a-Z"));
  f.paste(QStringLiteral("é"));
  // The hyphen and the accented letter are accepted, and each counts as one of the four
  // characters.
  EXPECT_EQ(f.tan->field()->text(), QStringLiteral("a-Zé"));
  ASSERT_TRUE(f.tan->verifyButton()->isEnabled());
  QTest::mouseClick(f.tan->verifyButton(), Qt::LeftButton);
  // The owner's answer comes from a coroutine, so events are pumped before its effect is read.
  f.ui.processEvents();
  EXPECT_EQ(f.entered, QStringList{QStringLiteral("a-Zé")});
  EXPECT_TRUE(f.tan->field()->hasError());
  EXPECT_EQ(f.tan->field()->text(), QStringLiteral("a-Zé"));
  // Editing clears the error and leaves three characters, which the next step needs as its short
  // code.
  QTest::keyClick(f.tan->field()->lineEdit(), Qt::Key_Backspace);
  EXPECT_FALSE(f.tan->field()->hasError());

  // A short code goes into the error state at once, without asking.
  f.tan->verify();
  EXPECT_TRUE(f.tan->field()->hasError());
  EXPECT_EQ(f.entered.size(), 1);
}

// Each number is the seconds until the resend button is back, one more than the countdown's first
// value: 15, 30 and 60 are shown, and after reaching 0 it takes one further second. The delay
// doubles with each resend, so it ends at 120.
TEST(TanWidgetTest, ResendCountDownDoubles) {
  TanFixture f(6, TanType::numeric);
  for (qint64 expected : {16, 31, 61}) {
    ASSERT_TRUE(f.tan->resendButton()->isVisible());
    QTest::mouseClick(f.tan->resendButton(), Qt::LeftButton);
    // Must neither restart the countdown nor resend: the text below is still the first value, and
    // the total at the end is 3.
    f.tan->_onResendTan();  // a second press while locked
    EXPECT_FALSE(f.tan->resendButton()->isVisible());
    EXPECT_EQ(f.tan->countdownButton()->text(), QString::number(expected - 1));
    if (expected == 31) {
      f.ui.advance(3s);
      test::writeGrab(f.ui.pages, QStringLiteral("tan_countdown_1000"));
      f.ui.setWidth(749);
      f.ui.processEvents();
      test::writeGrab(f.ui.pages, QStringLiteral("tan_countdown_749"));
      f.ui.setWidth(750);
      f.ui.processEvents();
      test::writeGrab(f.ui.pages, QStringLiteral("tan_countdown_750"));
      // With the 3 seconds from above this makes 30, the same expected - 1 that the other branch
      // passes in single steps.
      f.ui.advance(std::chrono::seconds(expected - 4));
    } else {
      for (qint64 i = 0; i < expected - 1; ++i) f.ui.advance(1s);
    }
    EXPECT_FALSE(f.tan->resendButton()->isVisible()) << expected;
    EXPECT_EQ(f.tan->countdownButton()->text(), QStringLiteral("0"));
    f.ui.advance(1s);
    EXPECT_TRUE(f.tan->resendButton()->isVisible()) << expected;
  }
  EXPECT_EQ(f.resends, 3);
  EXPECT_EQ(f.tan->resendDelay(), 120);
}

TEST(TanWidgetTest, WithoutOwnerResendOnlyCountsDownAndRemovalStopsIt) {
  TanFixture f(6, TanType::numeric, false);
  // With no owner callback there is nothing to send, but the lock and the countdown start all the
  // same.
  f.tan->_onResendTan();
  EXPECT_TRUE(f.tan->resendLocked());
  f.ui.advance(1s);
  // Deleted while the countdown is still running, so a tick is due after the control is gone.
  delete f.tan;
  f.ui.advance(2s);  // the removed control's timer is gone with it
}

}  // namespace
}  // namespace mervo::tan_widget_test
