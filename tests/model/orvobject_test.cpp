/*
 * Tests the JSON form and the change notification of OrvObject through a small subclass, then
 * ChangeSubscription on a bare ChangeNotifier. A subscription holds one registration: listen makes
 * it, stop or the end of the subscription removes it, and notifyListeners runs the registered
 * callbacks in the order they joined. Several tests change things while callbacks run: listeners
 * stop, join, throw or destroy the notifier.
 */
#include "model/orvobject.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mervo::orvobject_test {
namespace {

// Each Note hands the address of this logger to its base, so it lives at namespace scope and
// outlasts the notes.
const Logger noteLogger(QStringLiteral("Note"));

// A stored subclass: its own keys after the base's.
class Note : public OrvObject {
 public:
  explicit Note(QString guid) : OrvObject(std::move(guid), &noteLogger) {}
  std::optional<QString> text;

  Json toJson() const override {
    // The writer starts from the base's object, which puts guid first. An unset text is written as
    // null, not left out.
    JsonWriter w(OrvObject::toJson());
    w.text("text", text);
    return w.take();
  }
};

TEST(OrvObjectTest, BaseFormIsTheGuidAndSubclassesWriteThroughTheBase) {
  const OrvObject plain(QStringLiteral("99999:{abc}"));
  EXPECT_EQ(toJsonBytes(plain.toJson()), QByteArray(R"({"guid":"99999:{abc}"})"));

  auto note = std::make_shared<Note>(QStringLiteral("1:{x}"));
  // Called through a base pointer, toJson must dispatch virtually; otherwise only the guid would
  // be written.
  const std::shared_ptr<OrvObject> asBase = note;
  EXPECT_EQ(toJsonBytes(asBase->toJson()), QByteArray(R"({"guid":"1:{x}","text":null})"));
  note->text = QStringLiteral("hi");
  EXPECT_EQ(toJsonBytes(asBase->toJson()), QByteArray(R"({"guid":"1:{x}","text":"hi"})"));
}

TEST(OrvObjectTest, NotificationLogsTheReasonOnTheSubclassLogger) {
  test::LogCapture logs;
  Note note(QStringLiteral("g"));
  int calls = 0;
  const ChangeSubscription listening(&note, [&] { ++calls; });
  note.notifyListeners(QStringLiteral("Saved g"));
  // Listeners run inside notifyListeners, so the count and the log can be checked as soon as it
  // returns.
  EXPECT_EQ(calls, 1);
  const auto records = logs.records();
  // Stops the test here if the count is wrong, since records[0] is read next.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].loggerName, QStringLiteral("Note"));
  EXPECT_EQ(records[0].level, LogLevel::Fine);
  EXPECT_EQ(records[0].message, QStringLiteral("_notifyListeners: Saved g"));
}

TEST(OrvObjectTest, ListenersChangingTheListDuringNotification) {
  Note note(QStringLiteral("g"));
  std::vector<QString> calls;
  // The first callback captures these three by reference, so they are declared before it. The
  // optional lets that callback destroy its own subscription with reset.
  std::optional<ChangeSubscription> first;
  ChangeSubscription second;
  ChangeSubscription added;
  first.emplace(&note, [&] {
    calls.push_back(QStringLiteral("first"));
    first.reset();  // ends its own subscription while running
    second.stop();  // a later one is not called any more
    added.listen(&note, [&] { calls.push_back(QStringLiteral("added")); });  // not this time
  });
  second.listen(&note, [&] { calls.push_back(QStringLiteral("second")); });
  const ChangeSubscription third(&note, [&] { calls.push_back(QStringLiteral("third")); });

  note.notifyListeners(QStringLiteral("one"));
  // Second was stopped before its turn and added joined too late for this round, while third still
  // runs although the list changed under the loop.
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("third")}));
  calls.clear();
  note.notifyListeners(QStringLiteral("two"));
  // Only third and added are still registered, and added comes last because it joined last.
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("third"), QStringLiteral("added")}));
}

TEST(OrvObjectTest, ListenerMayDropTheLastReferenceAndAFailingOneDoesNotStopOthers) {
  test::LogCapture logs;
  auto note = std::make_shared<Note>(QStringLiteral("g"));
  bool laterCalled = false;
  // Made before the note ends and left after it: their ends touch nothing.
  std::vector<ChangeSubscription> listening;
  // The failing listener is registered first, so whatever the next one does proves that the loop
  // went on after the exception.
  listening.emplace_back(note.get(), [] { throw std::runtime_error("boom"); });
  listening.emplace_back(note.get(), [&note] { note.reset(); });  // ends the object meanwhile
  listening.emplace_back(note.get(), [&laterCalled] { laterCalled = true; });
  note->notifyListeners(QStringLiteral("r"));
  // Null shows that the second listener ran. It released the only reference while notifyListeners
  // was still running on the object.
  EXPECT_EQ(note, nullptr);
  EXPECT_FALSE(laterCalled);  // its object is gone
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_notifyListeners: listener failed: boom")),
            1);
}

}  // namespace
}  // namespace mervo::orvobject_test

namespace mervo {
namespace {

TEST(ChangeSubscriptionTest, ListensWhileTheNotifierLivesAndOutlivesItSafely) {
  auto notifier = std::make_unique<ChangeNotifier>();
  int heard = 0;
  ChangeSubscription subscription(notifier.get());
  // Naming a notifier does not register anything yet; that takes a call of listen with a callback.
  EXPECT_FALSE(subscription.listening());
  ASSERT_TRUE(subscription.listen([&heard] { ++heard; }));
  notifier->notifyListeners(QStringLiteral("one"));
  EXPECT_EQ(heard, 1);

  // Moved: one registration, which goes with the subscription that holds it.
  ChangeSubscription moved(std::move(subscription));
  notifier->notifyListeners(QStringLiteral("two"));
  EXPECT_EQ(heard, 2);
  // After stop the subscription still knows its notifier, so the next listen need not name one.
  moved.stop();
  EXPECT_FALSE(notifier->hasListeners());

  // A notifier that ends first is neither listened to nor left later.
  ASSERT_TRUE(moved.listen([&heard] { ++heard; }));
  // This one names the notifier but has not registered when it ends. Its listen must then return
  // false and not reach the destroyed object.
  ChangeSubscription late(notifier.get());
  notifier.reset();
  EXPECT_FALSE(moved.listening());
  EXPECT_EQ(moved.notifier(), nullptr);
  EXPECT_FALSE(late.listen([&heard] { ++heard; }));
}

TEST(ChangeSubscriptionTest, MovesToAnotherNotifierAndAnEmptyOneListensToNothing) {
  ChangeNotifier first;
  ChangeNotifier second;
  QStringList heard;
  ChangeSubscription subscription;
  // Without a notifier, or with a null one, listen returns false and registers nothing.
  EXPECT_FALSE(subscription.listen([&heard] { heard << QStringLiteral("none"); }));
  EXPECT_FALSE(subscription.listen(nullptr, [&heard] { heard << QStringLiteral("none"); }));

  ASSERT_TRUE(subscription.listen(&first, [&heard] { heard << QStringLiteral("first"); }));
  ASSERT_TRUE(subscription.listen(&second, [&heard] { heard << QStringLiteral("second"); }));
  EXPECT_FALSE(first.hasListeners()) << "the first notifier is left";
  first.notifyListeners(QStringLiteral("a"));
  second.notifyListeners(QStringLiteral("b"));
  // Comparing the whole list also proves that neither the "none" callbacks nor the one left behind
  // on first ran.
  EXPECT_EQ(heard, QStringList{QStringLiteral("second")});

  // Assigned over: the old registration ends, the new one is kept.
  subscription = ChangeSubscription(&first, [&heard] { heard << QStringLiteral("assigned"); });
  EXPECT_FALSE(second.hasListeners());
  first.notifyListeners(QStringLiteral("c"));
  EXPECT_EQ(heard, (QStringList{QStringLiteral("second"), QStringLiteral("assigned")}));

  // A subscription made during a notification hears the next one.
  ChangeSubscription late;
  // The check of listening() makes the starter register late once and not again at each
  // notification.
  const ChangeSubscription starter(&second, [&] {
    if (!late.listening()) late.listen(&second, [&heard] { heard << QStringLiteral("late"); });
  });
  second.notifyListeners(QStringLiteral("d"));
  // Notification "d" only registers late, so the two earlier entries remain. Notification "e" then
  // reaches it.
  EXPECT_EQ(heard.size(), 2);
  second.notifyListeners(QStringLiteral("e"));
  EXPECT_EQ(heard.last(), QStringLiteral("late"));
}

}  // namespace
}  // namespace mervo
