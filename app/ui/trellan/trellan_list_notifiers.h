// The data-less signals through which the forms and details tell every shown idea or task list
// that the server's lists changed. One of each for the process, never destroyed.
#pragma once

#include "functions/change_notifier.h"

namespace mervo::trellan {

class IdeaListNotifier : public ChangeNotifier {
 public:
  static IdeaListNotifier& instance();
  void notify();
};

class TaskListNotifier : public ChangeNotifier {
 public:
  static TaskListNotifier& instance();
  void notify();
};

}  // namespace mervo::trellan
