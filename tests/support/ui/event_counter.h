// Counts the events of one type that a watched object receives.
#pragma once

#include <QEvent>
#include <QObject>

namespace mervo::test {

class EventCounter : public QObject {
 public:
  explicit EventCounter(QEvent::Type type) : _type(type) {}
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == _type) ++count;
    return false;
  }

 private:
  QEvent::Type _type;
};

}  // namespace mervo::test
