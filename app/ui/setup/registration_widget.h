// The registration branch's first page (how the account is identified), the notice of the
// anonymous option, and the page of an invitation QR code that no entry leads to.
#pragma once

#include "ui/setup/registration_presenter.h"
#include "ui/setup/setup_page.h"

namespace mervo {

class EmailEntryWidget;
class PhoneEntryWidget;
class ProceedEntry;

class RegistrationWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit RegistrationWidget(QWidget* parent = nullptr,
                              RegistrationPresenter* presenter = nullptr);

  RegistrationPresenter* presenter() const { return _presenter; }
  EmailEntryWidget* emailEntry() const { return _email; }
  PhoneEntryWidget* phoneEntry() const { return _phone; }
  ProceedEntry* registrationEntry() const { return _entry; }

 protected:
  void draw() override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void stateChanged();
  void refreshEntry();
  void replaceEntries();

  RegistrationPresenter* _presenter;
  QPointer<EmailEntryWidget> _email;
  QPointer<PhoneEntryWidget> _phone;
  QPointer<QWidget> _entryHolder;
  QPointer<ProceedEntry> _entry;
  AccountIdentificationOption _drawnOption = AccountIdentificationOption::none;
};

// The centred notice of the anonymous option.
class AnonymousWidget : public QWidget {
  Q_OBJECT

 public:
  explicit AnonymousWidget(QWidget* parent = nullptr);
};

class ScanInvitationWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit ScanInvitationWidget(QWidget* parent = nullptr);

 protected:
  void draw() override;
};

// The creation page for what the registration collected, in place of the registration page.
void startAccountCreation(const QWidget* page, RegistrationRequest request);

}  // namespace mervo
