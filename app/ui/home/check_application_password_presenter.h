// The application-password check: verifies the entered password through the secure storage,
// locks the buttons for a growing time after a wrong one, submits the password handed over in
// the environment once, and resets the application as a last resort.
#pragma once

#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace mervo {

class GuardedTimer;

// The reset's four steps, in their order; replaceable for tests.
struct ApplicationResetSteps {
  std::function<QCoro::Task<>()> deleteApplicationPassword;
  std::function<QCoro::Task<>()> deleteLocalAccountList;
  std::function<QCoro::Task<>()> emptyApplicationDataDirectory;
  std::function<void()> setApplicationStateNone;
  static ApplicationResetSteps standard();
};

class CheckApplicationPasswordPresenter : public Presenter {
  Q_OBJECT

 public:
  // The longest single wait of the lock-out; longer ones are re-armed in steps of it.
  static constexpr std::chrono::milliseconds kLongestTimerStep{std::chrono::hours(24 * 20)};

  explicit CheckApplicationPasswordPresenter(QObject* parent = nullptr);

  using Verifier = std::function<QCoro::Task<bool>(QString password)>;
  void setVerifier(Verifier verifier) { _verifier = std::move(verifier); }
  void setResetSteps(ApplicationResetSteps steps) { _resetSteps = std::move(steps); }
  // Removes the check page once the password is right.
  void setCloser(std::function<void()> closer) { _closer = std::move(closer); }

  const QString& password() const { return _password; }
  bool verifying() const { return _verifying; }
  bool wrongPassword() const { return _wrongPassword; }
  qint64 lockSeconds() const { return _lockSeconds; }
  // Of the last build.
  bool showsField() const { return _showsField; }
  bool showsButtons() const { return !_verifying && !_wrongPassword; }
  bool loginEnabled() const { return !_password.isEmpty(); }
  bool twoColumns() const { return _twoColumns; }

  void setPassword(const QString& text);
  void submit(const QString& text);
  void login();
  void startVerification();
  QCoro::Task<> _verifyPassword();
  QCoro::Task<> _deleteDatabase();

 protected:
  void prepare() override;

 private:
  void armLockOut(std::chrono::milliseconds remaining);
  void lockOutEnded();

  QString _password;
  bool _verifying = false;
  bool _wrongPassword = false;
  qint64 _lockSeconds = 3;
  bool _environmentPending = true;
  bool _showsField = true;
  bool _twoColumns = true;
  Verifier _verifier;
  ApplicationResetSteps _resetSteps;
  std::function<void()> _closer;
  QPointer<GuardedTimer> _lockTimer;
};

}  // namespace mervo
