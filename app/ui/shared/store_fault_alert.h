// The alert that tells the user the store cannot be written (the disk is full or the data
// folder read-only); shown once per fault, over whatever screen is open.
#pragma once

#include "database/store_write_faults.h"

#include <memory>

namespace mervo {

class StoreFaultAlert final : public StoreWriteFaultReporter {
 public:
  void storeWriteFailed(bool diskFull) override;
};

std::shared_ptr<StoreWriteFaultReporter> makeStoreFaultAlert();

}  // namespace mervo
