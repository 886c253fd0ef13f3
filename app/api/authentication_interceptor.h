// The one process-wide holder of the access token: it fetches the token from the auth service
// (one refresh at a time, under the token lock), refreshes it when connectivity returns, and
// adds it to every call of a client that carries it as the metadata entry "authorization".
#pragma once

#include "api/grpc/grpc_client.h"
#include "functions/async.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mervo {

class AuthenticationInterceptor final
    : public GrpcInterceptor,
      public std::enable_shared_from_this<AuthenticationInterceptor> {
 public:
  static constexpr std::chrono::seconds kFallbackLifetime{300};
  static constexpr std::chrono::seconds kRefreshTimeout{5};
  static constexpr std::chrono::seconds kAlertDelay{5};

  // The process-wide instance, made on first use.
  static AuthenticationInterceptor& instance();
  static std::shared_ptr<AuthenticationInterceptor> shared();
  // Suspends and drops the process instance (a refresh still running keeps it until it ends);
  // the next instance() makes a fresh one. Before the application object goes.
  static void shutdownInstance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  ~AuthenticationInterceptor() override;

  // The credentials of the token. Four non-empty values replace the stored ones when they differ
  // (the token held for the old ones is dropped); identical values, or an empty one, change
  // nothing once initialised.
  void initialize(QString accountGuid, QString applicationSecret, QString deviceGuid,
                  QString deviceToken);
  // Fetches a new token; true when one is held afterwards. `caller` is only logged.
  QCoro::Task<bool> restart(QString caller);
  // Initialised, a token held and no failed server check.
  bool haveToken(const QString& caller) const;
  // The held token's expiry lies before now.
  bool tokenExpired() const;
  void suspend();

  // Adds the held token to a call's context; no check, no lock, no log.
  void intercept(grpc::ClientContext& context, const std::string& method) override;

  bool isInitialized() const { return _initialized; }
  bool isSuspended() const { return _suspended; }
  bool isListening() const { return _listening; }
  bool refreshFailed() const { return _refreshFailed; }
  bool serverCheckFailed() const { return _serverCheckFailed; }
  const QString& accountGuid() const { return _credentials.accountGuid; }
  const QString& deviceGuid() const { return _credentials.deviceGuid; }
  // The held token and its expiry (microseconds since the epoch); for tests and diagnostics.
  std::optional<std::string> accessToken() const;
  std::optional<qint64> expiryMicros() const;

 private:
  struct Credentials {
    QString accountGuid;
    QString applicationSecret;
    QString deviceGuid;
    QString deviceToken;
  };
  struct Token {
    std::string accessToken;
    // None when the server left the expiry unset.
    std::optional<qint64> expiryMicros;
  };

  AuthenticationInterceptor();
  void deviceStateChanged();
  // Runs on after a restart gave up on it: its server check still applies.
  static QCoro::Task<std::optional<Token>> refreshAuthToken(
      std::weak_ptr<AuthenticationInterceptor> self, Credentials credentials, QString guid);
  static QCoro::Task<bool> restartDetached(std::shared_ptr<AuthenticationInterceptor> self,
                                           QString caller);
  void serverCheckFailedNow();
  static QCoro::Task<> showIllegalServerAlert();

  AsyncMutex _tokenLock;
  std::optional<Token> _token;
  Credentials _credentials;
  // Counts the credential changes: a refresh for older credentials is not kept.
  quint64 _credentialsGeneration = 0;
  bool _initialized = false;
  bool _listening = false;
  ChangeSubscription _deviceListener;
  bool _suspended = false;
  bool _serverCheckFailed = false;
  bool _refreshFailed = false;
  QString _guid;
  std::vector<std::unique_ptr<ClockTimer>> _alertTimers;
};

}  // namespace mervo
