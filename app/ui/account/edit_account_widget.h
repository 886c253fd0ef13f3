// The own account's editing page: picture, nickname and names, the account ID, and for private
// accounts the change of phone number and e-mail address with codes; the deletion of the
// account. The first-setup form (isNewAccount) ends the account creation instead.
#pragma once

#include "ui/account/edit_account_widget_presenter.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/tan_widget.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mervo {

class AccountAppBar;
class AccountAvatarWidget;
class EditableFieldWidget;

// A list entry with a text: highlighted in the company colour with white text and a forward
// arrow, otherwise grey without an icon; its action runs only while it is enabled.
class ProceedEntry : public QWidget {
  Q_OBJECT

 public:
  ProceedEntry(const QString& text, std::function<void()> action, bool enabled, bool highlighted,
               QWidget* parent = nullptr);
  bool highlighted() const { return _highlighted; }
  bool enabledEntry() const { return _enabled; }
  QLabel* label() const { return _label; }
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> _action;
  bool _enabled;
  bool _highlighted;
  QLabel* _label;
};

class EditAccountWidget : public QWidget {
  Q_OBJECT

 public:
  explicit EditAccountWidget(bool isNewAccount, QWidget* parent = nullptr);
  ~EditAccountWidget() override;

  EditAccountPresenter& presenter() { return *_presenter; }
  AccountAppBar* appBar() const { return _appBar; }
  QPushButton* saveButton() const { return _save; }
  AccountAvatarWidget* avatar() const { return _avatar; }
  EditableFieldWidget* nicknameField() const { return _nicknameField; }
  EditableFieldWidget* firstnameField() const { return _firstnameField; }
  PhoneEntryWidget* phoneEntry() const { return _phoneEntry; }
  EmailEntryWidget* emailEntry() const { return _emailEntry; }
  TanWidget* tanWidget() const { return _tan; }
  QWidget* busyLayer() const { return _busyLayer; }
  // The entries of the phone, e-mail and deletion sections by objectName.
  ProceedEntry* entry(const QString& name) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();
  void drawAppBar();
  // What differs between the phone and the e-mail section.
  struct ContactSection {
    QString name;  // "phone" or "email": the entries' objectName prefix
    QWidget* holder = nullptr;
    QString* mode = nullptr;
    QPointer<QWidget>* verifyEntry = nullptr;
    bool editing = false;
    bool codeShown = false;
    QString label;
    std::optional<QString> stored;
    std::function<void()> edit;
    std::function<void()> verify;
    std::function<QWidget*()> editor;
    std::function<QWidget*()> codeEntry;
  };
  void drawContactSection(const ContactSection& section);
  void drawPhoneSection();
  void drawEmailSection();
  void drawDeletion();
  void placeBusyLayer();
  // The backdrop of the busy layer: the body under it, blurred.
  void blurUnderBusyLayer();
  QWidget* codeEntry(const QString& text, const QString& target, int length, bool numeric,
                     SearchType type, std::function<QCoro::Task<>()> resend);

  EditAccountPresenter* _presenter;
  QVBoxLayout* _layout;
  QWidget* _body = nullptr;
  QVBoxLayout* _bodyLayout = nullptr;
  AccountAppBar* _appBar = nullptr;
  QPushButton* _save = nullptr;
  AccountAvatarWidget* _avatar = nullptr;
  QWidget* _buttonsHolder = nullptr;
  QWidget* _buttons = nullptr;
  EditableFieldWidget* _nicknameField = nullptr;
  EditableFieldWidget* _firstnameField = nullptr;
  QWidget* _phoneHolder = nullptr;
  QWidget* _emailHolder = nullptr;
  QWidget* _deletionHolder = nullptr;
  QString _phoneMode;
  QString _emailMode;
  QPointer<PhoneEntryWidget> _phoneEntry;
  QPointer<EmailEntryWidget> _emailEntry;
  QPointer<TanWidget> _tan;
  QPointer<QWidget> _phoneVerify;
  QPointer<QWidget> _emailVerify;
  QWidget* _busyLayer = nullptr;
};

}  // namespace mervo
