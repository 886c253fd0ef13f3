#include "model/orvobject.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace mervo::orvobject_test {
namespace {

const Logger noteLogger(QStringLiteral("Note"));

// A stored subclass: its own keys after the base's.
class Note : public OrvObject {
 public:
  explicit Note(QString guid) : OrvObject(std::move(guid), &noteLogger) {}
  std::optional<QString> text;

  Json toJson() const override {
    JsonWriter w(OrvObject::toJson());
    w.text("text", text);
    return w.take();
  }
};

TEST(OrvObjectTest, BaseFormIsTheGuidAndSubclassesWriteThroughTheBase) {
  const OrvObject plain(QStringLiteral("99999:{abc}"));
  EXPECT_EQ(toJsonBytes(plain.toJson()), QByteArray(R"({"guid":"99999:{abc}"})"));

  auto note = std::make_shared<Note>(QStringLiteral("1:{x}"));
  const std::shared_ptr<OrvObject> asBase = note;
  EXPECT_EQ(toJsonBytes(asBase->toJson()), QByteArray(R"({"guid":"1:{x}","text":null})"));
  note->text = QStringLiteral("hi");
  EXPECT_EQ(toJsonBytes(asBase->toJson()), QByteArray(R"({"guid":"1:{x}","text":"hi"})"));
}

TEST(OrvObjectTest, NotificationLogsTheReasonOnTheSubclassLogger) {
  test::LogCapture logs;
  Note note(QStringLiteral("g"));
  int calls = 0;
  note.addListener([&] { ++calls; });
  note.notifyListeners(QStringLiteral("Saved g"));
  EXPECT_EQ(calls, 1);
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].loggerName, QStringLiteral("Note"));
  EXPECT_EQ(records[0].level, LogLevel::Fine);
  EXPECT_EQ(records[0].message, QStringLiteral("_notifyListeners: Saved g"));
}

TEST(OrvObjectTest, ListenersChangingTheListDuringNotification) {
  Note note(QStringLiteral("g"));
  std::vector<QString> calls;
  ChangeNotifier::ListenerId second = 0;
  ChangeNotifier::ListenerId self = 0;
  self = note.addListener([&] {
    calls.push_back(QStringLiteral("first"));
    note.removeListener(self);    // removes itself while running
    note.removeListener(second);  // a later one is not called any more
    note.addListener([&] { calls.push_back(QStringLiteral("added")); });  // not this time
  });
  second = note.addListener([&] { calls.push_back(QStringLiteral("second")); });
  note.addListener([&] { calls.push_back(QStringLiteral("third")); });

  note.notifyListeners(QStringLiteral("one"));
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("third")}));
  calls.clear();
  note.notifyListeners(QStringLiteral("two"));
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("third"), QStringLiteral("added")}));
  note.removeListener(9999);  // unknown ids are ignored
}

TEST(OrvObjectTest, ListenerMayDropTheLastReferenceAndAFailingOneDoesNotStopOthers) {
  test::LogCapture logs;
  auto note = std::make_shared<Note>(QStringLiteral("g"));
  bool laterCalled = false;
  note->addListener([] { throw std::runtime_error("boom"); });
  note->addListener([&note] { note.reset(); });  // destroys the object mid-notification
  note->addListener([&laterCalled] { laterCalled = true; });
  note->notifyListeners(QStringLiteral("r"));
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
  EXPECT_FALSE(subscription.listening());
  ASSERT_TRUE(subscription.listen([&heard] { ++heard; }));
  notifier->notifyListeners(QStringLiteral("one"));
  EXPECT_EQ(heard, 1);

  // Moved: one registration, which goes with the subscription that holds it.
  ChangeSubscription moved(std::move(subscription));
  notifier->notifyListeners(QStringLiteral("two"));
  EXPECT_EQ(heard, 2);
  moved.stop();
  EXPECT_FALSE(notifier->hasListeners());

  // A notifier that ends first is neither listened to nor left later.
  ASSERT_TRUE(moved.listen([&heard] { ++heard; }));
  ChangeSubscription late(notifier.get());
  notifier.reset();
  EXPECT_FALSE(moved.listening());
  EXPECT_EQ(moved.notifier(), nullptr);
  EXPECT_FALSE(late.listen([&heard] { ++heard; }));
}

}  // namespace
}  // namespace mervo
