// The entry of the setup wizard: the welcome page (route "/introduction"), the terms of use and
// the choice of how to get an account.
#pragma once

#include "ui/setup/setup_entry_presenter.h"
#include "ui/setup/setup_page.h"

#include <qcoro/qcorotask.h>

namespace mervo {

class IntroductionWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit IntroductionWidget(QWidget* parent = nullptr);
  // "Let's get started": the terms in the user's language, then their page; nothing without.
  QCoro::Task<> letsGetStarted();

 protected:
  void draw() override;
};

class AcceptTacWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit AcceptTacWidget(QString tacText, QWidget* parent = nullptr);
  const QString& tacText() const { return _tacText; }
  void reject();
  void accept();

 protected:
  void draw() override;

 private:
  QWidget* buttonGroup(const TacButtonGroup& group);
  QString _tacText;
};

class AccountOptionsWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit AccountOptionsWidget(QWidget* parent = nullptr);
  // Pushes the page of the option above this one.
  void _buttonClicked(AccountOptionType type);

 protected:
  void draw() override;
};

// What the password page calls once the password is stored: the choice page in its place.
void showAccountOptionsInPlaceOf(const QWidget* page);

}  // namespace mervo
