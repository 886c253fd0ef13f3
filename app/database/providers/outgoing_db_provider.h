// The outgoing queue (table outgoing); rows hold the OutgoingMessage JSON form. Every save stamps
// the row with now, so an item saved again moves behind the others.
#pragma once

#include "database/providers/table_db_provider.h"
#include "model/outgoing_message.h"

#include <memory>

#include <vector>

namespace mervo {

class OutgoingDbProvider final : public TableDbProvider {
 public:
  static OutgoingDbProvider& instance();

  QCoro::Task<bool> saveOutgoingMessage(std::shared_ptr<OutgoingMessage> message, bool notify);
  // Oldest save first; unreadable rows are skipped and left in place.
  QCoro::Task<std::vector<std::shared_ptr<OutgoingMessage>>> loadOutgoingMessages();
  QCoro::Task<bool> deleteOutgoingMessage(QString guid);

 private:
  OutgoingDbProvider();
};

}  // namespace mervo
