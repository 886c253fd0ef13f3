// The account creation page's rules: the text, what is shown below it and the next page for each
// status; one attempt at a time (its text stays until it ends); the first attempt by itself.
#pragma once

#include "api/account_service.h"
#include "ui/kernel/frame_scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

enum class CreateAccountBelow { progress, customizeAccount, retry, restoreAndOverwrite, nothing };

// The text of a status; `previous` is what the page showed before (kept while unspecified).
std::optional<QString> createAccountMessage(NewAccountStatus status,
                                            const std::optional<QString>& previous);
CreateAccountBelow createAccountBelow(NewAccountStatus status);
// The statuses after which the confirmation page takes this page's place.
bool opensConfirmation(NewAccountStatus status);

class CreateAccountPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit CreateAccountPresenter(std::shared_ptr<NewAccountService> service,
                                  QObject* parent = nullptr);

  const std::shared_ptr<NewAccountService>& service() const { return _service; }
  // The status the page draws: while an attempt runs, the one it started from.
  NewAccountStatus shownStatus() const;
  const std::optional<QString>& message() const { return _message; }
  CreateAccountBelow below() const { return createAccountBelow(shownStatus()); }
  bool attemptRunning() const { return _attemptRunning; }
  bool finalizing() const { return _finalizing; }
  bool showsBackArrow() const { return shownStatus() != NewAccountStatus::createdComplete; }
  // Retry and Overwrite account: not while an attempt runs.
  bool attemptButtonsEnabled() const { return !_attemptRunning; }
  bool customizeEnabled() const { return !_finalizing; }

  // The confirmation page in this one's place.
  void setOnConfirmation(std::function<void()> onConfirmation) {
    _onConfirmation = std::move(onConfirmation);
  }
  // finalizeAccountCreation; true when it replaced the page.
  void setFinalize(std::function<QCoro::Task<bool>()> finalize) { _finalize = std::move(finalize); }

  QCoro::Task<> _createInitial();
  QCoro::Task<> _tryCreateAccount(bool overwrite = false);
  QCoro::Task<> retry();
  QCoro::Task<> overwrite();
  QCoro::Task<> customizeAccount();
  void _updateMessage();

 protected:
  void prepare() override { _updateMessage(); }

 private:
  std::shared_ptr<NewAccountService> _service;
  std::optional<QString> _message;
  bool _creationStarted = false;
  bool _attemptRunning = false;
  bool _finalizing = false;
  NewAccountStatus _attemptStatus = NewAccountStatus::unspecified;
  std::function<void()> _onConfirmation;
  std::function<QCoro::Task<bool>()> _finalize;
};

}  // namespace mervo
