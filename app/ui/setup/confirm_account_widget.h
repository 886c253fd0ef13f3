// The registration branch's confirmation by the code the backend sent, and the end of every
// registration: the new account registered, opened and handed to its first-setup editing.
#pragma once

#include "api/account_service.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/setup/setup_page.h"
#include "ui/shared/tan_widget.h"

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace mervo {

// The code entry a status asks for: its prompt, the number or address after it, length and kind.
struct ConfirmationCodeEntry {
  QString prompt;
  QString target;
  int length = 6;
  TanType type = TanType::numeric;
};
std::optional<ConfirmationCodeEntry> confirmationCodeEntry(const NewAccountService& service);

class ConfirmAccountPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit ConfirmAccountPresenter(std::shared_ptr<NewAccountService> service,
                                   QObject* parent = nullptr);
  const std::shared_ptr<NewAccountService>& service() const { return _service; }
  bool finalizing() const { return _finalizing; }
  // The code entry's check: the backend's answer, and the page drawn again.
  QCoro::Task<bool> confirm(QString code);
  // The go-back dialog's Back: the service starts over.
  void abandon();
  void setFinalize(std::function<QCoro::Task<bool>()> finalize) { _finalize = std::move(finalize); }
  QCoro::Task<> customizeAccount();

 private:
  std::shared_ptr<NewAccountService> _service;
  std::function<QCoro::Task<bool>()> _finalize;
  bool _finalizing = false;
};

class ConfirmAccountWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit ConfirmAccountWidget(std::shared_ptr<NewAccountService> newAccountService,
                                QWidget* parent = nullptr);
  ConfirmAccountPresenter* presenter() const { return _presenter; }
  TanWidget* tanWidget() const { return _tan; }
  // The go-back dialog.
  QCoro::Task<> goBack();

 protected:
  void draw() override;

 private:
  ConfirmAccountPresenter* _presenter;
  QPointer<TanWidget> _tan;
  NewAccountStatus _drawnStatus = NewAccountStatus::unspecified;
  bool _drawn = false;
};

// Registers the service's account, makes it current and replaces `page` with the account's
// first-setup editing; true when the page was replaced. Logs and changes nothing on a failure.
QCoro::Task<bool> finalizeAccountCreation(QPointer<QWidget> page,
                                          std::shared_ptr<NewAccountService> service);

}  // namespace mervo
