#include "application/engine_wiring.h"

#include "api/message_service.h"
#include "controller/job_functions.h"
#include "controller/message_processors.h"
#include "database/providers/jobs_journal_db_provider.h"
#include "functions/logger.h"
#include "model/job.h"
#include "model/model_services.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("JobController"));

class JobTable final : public JobQueue {
 public:
  QCoro::Task<bool> saveJob(const Job* job) override {
    // The provider keeps what it is given; the caller keeps its own object.
    std::shared_ptr<Job> copy = Job::fromJson(job->toJson());
    copy->creationDate = job->creationDate;
    try {
      const bool saved = co_await JobsJournalDbProvider::instance().saveJob(copy);
      co_return saved;
    } catch (const std::exception& error) {
      logger.severe(QStringLiteral("saveJob: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
  }
};

class IncomingJobs final : public IncomingJobSpooler {
 public:
  QCoro::Task<> spoolProcessIncomingMessages(bool isFromPush, bool isSilent) override {
    co_await job_functions::processIncomingMessages(isFromPush, isSilent);
  }
};

}  // namespace

void installEngineServices() {
  ModelServices model = modelServices();
  model.jobs = std::make_shared<JobTable>();
  setModelServices(std::move(model));

  MessageServiceHooks hooks;
  hooks.jobs = std::make_shared<IncomingJobs>();
  setMessageServiceHooks(std::move(hooks));

  EnginePorts ports = enginePorts();
  ports.processors = std::make_shared<MessageProcessors>();
  setEnginePorts(std::move(ports));
}

}  // namespace mervo
