/*
 * Creates each notifier on the first call of its instance() and sends a change on to its listeners
 * with a short text naming the kind of list.
 */
#include "ui/trellan/trellan_list_notifiers.h"

namespace mervo::trellan {

IdeaListNotifier& IdeaListNotifier::instance() {
  static auto* notifier = new IdeaListNotifier();
  return *notifier;
}

void IdeaListNotifier::notify() {
  notifyListeners(QStringLiteral("ideas changed"));
}

TaskListNotifier& TaskListNotifier::instance() {
  static auto* notifier = new TaskListNotifier();
  return *notifier;
}

void TaskListNotifier::notify() {
  notifyListeners(QStringLiteral("tasks changed"));
}

}  // namespace mervo::trellan
