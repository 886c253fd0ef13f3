/*
 * Answers three questions for the database code (the account, the pause state, the tenant) through
 * process-wide pointers that higher layers set. Each instance() looks at its pointer on every call
 * and falls back to a function-local default while it is null. The pointers own nothing, so an
 * installed source must stay alive until it is replaced.
 */
#include "database/store_hooks.h"

namespace mervo {
namespace {

class NoAccount : public CurrentAccountSource {
 public:
  bool hasCurrentAccount() const override { return false; }
  std::optional<QString> currentAccountGuid() const override { return std::nullopt; }
  std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const override { return {}; }
  bool hasAccounts() const override { return false; }
};

class NeverPausing : public AppPauseSource {
 public:
  bool appIsPausing() const override { return false; }
};

class DefaultTenant : public TenantSource {
 public:
  QString tenantId() const override { return QStringLiteral("default"); }
};

const CurrentAccountSource* gAccountSource = nullptr;
const AppPauseSource* gPauseSource = nullptr;
const TenantSource* gTenantSource = nullptr;

}  // namespace

const CurrentAccountSource& CurrentAccountSource::instance() {
  static const NoAccount none;
  // Resolved per call: a reference kept across setInstance still names the earlier source.
  // Installing null brings the default back.
  return gAccountSource ? *gAccountSource : none;
}

void CurrentAccountSource::setInstance(const CurrentAccountSource* source) {
  gAccountSource = source;
}

const AppPauseSource& AppPauseSource::instance() {
  static const NeverPausing never;
  return gPauseSource ? *gPauseSource : never;
}

void AppPauseSource::setInstance(const AppPauseSource* source) {
  gPauseSource = source;
}

const TenantSource& TenantSource::instance() {
  static const DefaultTenant tenant;
  return gTenantSource ? *gTenantSource : tenant;
}

void TenantSource::setInstance(const TenantSource* source) {
  gTenantSource = source;
}

}  // namespace mervo
