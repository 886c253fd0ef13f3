/*
 * Puts the company functions and the broadcast-list manager behind the interfaces their callers
 * use. Installing adds one adapter to each place and leaves the other ports as they are;
 * uninstalling takes them out in the reverse order.
 */
#include "application/company_wiring.h"

#include "config/settings_hooks.h"
#include "controller/engine_ports.h"
#include "controller/processor_ports.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/company_functions.h"

namespace mervo {
namespace {

class CompanyFunctionsUpdater final : public CompanyInfoUpdater {
 public:
  QCoro::Task<> updateCompanyInfo() override { co_await company_functions::updateCompanyInfo(); }
};

class ProcessorCompanyFunctions final : public ProcessorCompany {
 public:
  QCoro::Task<> refreshCompanyContacts(bool force) override {
    co_await company_functions::refreshCompanyContacts(force);
  }
  QCoro::Task<> processCompanyEncryptionInfo(CompanyEncryptionInfo info) override {
    co_await company_functions::processCompanyEncryptionInfo(std::move(info));
  }
};

class ManagerBroadcastLists final : public EngineBroadcastLists {
 public:
  QCoro::Task<> loadList() override { co_await BroadcastlistManager::instance().loadList(); }
};

}  // namespace

void installCompanyServices() {
  CompanyInfoUpdater::setInstance(std::make_shared<CompanyFunctionsUpdater>());
  ProcessorPorts processors = processorPorts();
  // The contact manager's directory refresh looks this port up at each call, so it takes effect
  // from here on without being wired again.
  processors.company = std::make_shared<ProcessorCompanyFunctions>();
  setProcessorPorts(std::move(processors));
  EnginePorts engine = enginePorts();
  engine.broadcastLists = std::make_shared<ManagerBroadcastLists>();
  setEnginePorts(std::move(engine));
}

// Only the members set by the installation are reset, on copies of the current bundles. A
// directory refresh that starts after the company port is gone returns without doing anything.
void uninstallCompanyServices() {
  EnginePorts engine = enginePorts();
  engine.broadcastLists.reset();
  setEnginePorts(std::move(engine));
  ProcessorPorts processors = processorPorts();
  processors.company.reset();
  setProcessorPorts(std::move(processors));
  CompanyInfoUpdater::setInstance(nullptr);
}

}  // namespace mervo
