// The registration branch's account creation: the local account and device, the request to the
// backend, and what follows its answer.
#pragma once

#include "ui/setup/create_account_presenter.h"
#include "ui/setup/setup_page.h"

class QPushButton;

namespace mervo {

class CreateAccountWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit CreateAccountWidget(std::shared_ptr<NewAccountService> newAccountService,
                               QWidget* parent = nullptr);

  CreateAccountPresenter* presenter() const { return _presenter; }
  QCoro::Task<> _overwriteAccountAsk();
  QCoro::Task<> _restoreAccountAsk();

 protected:
  void draw() override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* _overwriteRestoreButtons();

  CreateAccountPresenter* _presenter;
};

}  // namespace mervo
