// Coupling between two client processes through the backend as a process: the existing device
// offers a TAN, the new device requests with it, both see the same fingerprint, and the existing
// device confirms or cancels; a TAN typed in the wrong case is refused.
#include "e2e/client_processes.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

namespace mervo::coupling_e2e_test {
namespace {

using test::ClientProcess;

// Runs each test against separate client processes, driven by named calls that answer with JSON.
// The existing device has to register and offer first, because the account ID and TAN in its offer
// are what the new device's request is built from. From then on each side's progress is read by
// polling its coupling state.
class CouplingE2eTest : public test::ClientProcessesTest {
 protected:
  // The coupling state once `done` holds; the last one read when it never does.
  static QJsonObject stateWhen(ClientProcess& process,
                               const std::function<bool(const QJsonObject&)>& done) {
    QElapsedTimer timer;
    timer.start();
    QJsonObject state;
    // The limit is checked only between calls, so one slow call can run past 60 s. Running out of
    // time is not reported here, which is why callers check the returned state again.
    while (timer.elapsed() < 60000) {
      state = process.call("couplingState");
      if (done(state)) break;
      QThread::msleep(100);
    }
    return state;
  }
  static bool sawFingerprint(const QJsonObject& state) {
    // Looks through the whole event list, so a later event does not hide the fingerprint.
    return state.value("events").toArray().contains(QJsonValue("fingerprint"));
  }
  static bool answered(const QJsonObject& state) {
    // A missing key also reads as an empty string. Any answer ends the wait, a refusal included,
    // so the tests then compare the exact word.
    return !state.value("requestResponse").toString().isEmpty();
  }
  // The existing device registered and offering; the offer's TAN and account ID.
  QJsonObject offered(ClientProcess& existing) {
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(existing.call("register").value("ok").toBool());
    const QJsonObject offer = existing.call("offerCoupling");
    EXPECT_TRUE(offer.value("ok").toBool()) << QJsonDocument(offer).toJson().toStdString();
    EXPECT_EQ(offer.value("tan").toString().size(), 9);
    return offer;
  }
};

TEST_F(CouplingE2eTest, BothSidesShowOneFingerprintAndTheConfirmationAcceptsTheRequest) {
  ClientProcess& existing = started("existing");
  const QJsonObject offer = offered(existing);
  ClientProcess& fresh = started("new");
  const QJsonObject request = fresh.call(
      "requestCoupling", {{"accountId", offer.value("accountId")}, {"tan", offer.value("tan")}});
  ASSERT_TRUE(request.value("ok").toBool()) << QJsonDocument(request).toJson().toStdString();
  const QString fingerprint = request.value("fingerprint").toString();
  ASSERT_EQ(fingerprint.size(), 64);

  const QJsonObject seen = stateWhen(existing, sawFingerprint);
  ASSERT_TRUE(sawFingerprint(seen)) << QJsonDocument(seen).toJson().toStdString();
  // The existing device shows the fingerprint in groups split by spaces, the new one without:
  // "ab12 cd34" has to compare equal to "ab12cd34".
  EXPECT_EQ(seen.value("fingerprint").toString().remove(QLatin1Char(' ')), fingerprint);

  const QJsonObject confirmed = existing.call("confirmCoupling");
  EXPECT_TRUE(confirmed.value("delivered").toBool())
      << QJsonDocument(confirmed).toJson().toStdString();
  const QJsonObject answer = stateWhen(fresh, answered);
  EXPECT_EQ(answer.value("requestResponse").toString(), "accepted");
  EXPECT_EQ(stateWhen(existing,
                      [](const QJsonObject& s) { return s.value("status").toString() == "done"; })
                .value("status")
                .toString(),
            "done");
}

TEST_F(CouplingE2eTest, TheExistingDevicesCancelReachesTheNewDevice) {
  ClientProcess& existing = started("existing");
  const QJsonObject offer = offered(existing);
  ClientProcess& fresh = started("new");
  ASSERT_TRUE(fresh
                  .call("requestCoupling",
                        {{"accountId", offer.value("accountId")}, {"tan", offer.value("tan")}})
                  .value("ok")
                  .toBool());
  // Waits until the request has reached the existing device, so that the cancel has a request to
  // act on.
  ASSERT_TRUE(sawFingerprint(stateWhen(existing, sawFingerprint)));
  ASSERT_TRUE(existing.call("cancelCoupling").value("ok").toBool());
  EXPECT_EQ(stateWhen(fresh, answered).value("requestResponse").toString(), "canceled");
}

TEST_F(CouplingE2eTest, ATanWithOneLetterInTheWrongCaseIsRefused) {
  ClientProcess& existing = started("existing");
  const QJsonObject offer = offered(existing);
  QString tan = offer.value("tan").toString();
  // Flips just the first letter and stops: "1aB" becomes "1AB", leaving digits and later letters
  // alone.
  for (QChar& c : tan) {
    if (!c.isLetter()) continue;
    c = c.isUpper() ? c.toLower() : c.toUpper();
    break;
  }
  ClientProcess& fresh = started("new");
  // The call succeeds even with the wrong TAN; the refusal arrives later as the request's
  // response.
  ASSERT_TRUE(fresh.call("requestCoupling", {{"accountId", offer.value("accountId")}, {"tan", tan}})
                  .value("ok")
                  .toBool());
  const QJsonObject answer = stateWhen(fresh, answered);
  EXPECT_EQ(answer.value("requestResponse").toString(), "invalidTan")
      << QJsonDocument(answer).toJson().toStdString();
  // Read once, as stateWhen would spend its full 60 s waiting for an event that must not come.
  EXPECT_FALSE(sawFingerprint(existing.call("couplingState")));
}

}  // namespace
}  // namespace mervo::coupling_e2e_test
