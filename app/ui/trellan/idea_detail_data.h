// The idea and the task picked in their lists, as the home shell hands them to the details.
#pragma once

#include "model/trellan/idea.h"

#include <QString>

#include <optional>

namespace mervo {

struct IdeaDetailData {
  trellan::IdeaPtr idea;

  // The idea's id as text; none for a draft without id.
  std::optional<QString> idText() const {
    if (!idea || !idea->id) return std::nullopt;
    return QString::number(*idea->id);
  }
};

struct TaskDetailData {
  trellan::TaskPtr task;

  std::optional<QString> idText() const {
    if (!task || !task->id) return std::nullopt;
    return QString::number(*task->id);
  }
};

}  // namespace mervo
