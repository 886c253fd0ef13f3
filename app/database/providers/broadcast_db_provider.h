// The broadcast lists (table broadcast); rows hold the BroadcastList JSON form.
#pragma once

#include "database/providers/table_db_provider.h"
#include "model/broadcastlist.h"

#include <memory>

#include <optional>
#include <vector>

namespace mervo {

class BroadcastDbProvider final : public TableDbProvider {
 public:
  static BroadcastDbProvider& instance();

  QCoro::Task<bool> saveBroadcastList(std::shared_ptr<BroadcastList> list);
  // Absent when there is none.
  QCoro::Task<std::optional<std::vector<std::shared_ptr<BroadcastList>>>> loadBroadcastLists();
  QCoro::Task<bool> deleteBroadcastList(std::shared_ptr<BroadcastList> list);

 private:
  BroadcastDbProvider();
};

}  // namespace mervo
