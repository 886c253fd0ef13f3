// The broadcast lists (table broadcast), as the BroadcastList JSON form.
#pragma once

#include "database/providers/table_db_provider.h"

#include <optional>
#include <vector>

namespace mervo {

class BroadcastDbProvider final : public TableDbProvider {
 public:
  static BroadcastDbProvider& instance();

  QCoro::Task<bool> saveBroadcastList(Json list);
  // Absent when there is none.
  QCoro::Task<std::optional<std::vector<Json>>> loadBroadcastLists();
  QCoro::Task<bool> deleteBroadcastList(Json list);

 private:
  BroadcastDbProvider();
};

}  // namespace mervo
