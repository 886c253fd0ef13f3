// The page of one known contact: large avatar, the mute and chat buttons, its identifiers, the
// settings of the chat with it when there is one, and the block row.
#pragma once

#include "ui/contacts/contact_page_presenter.h"

#include <QMargins>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace mervo {

class AccountAppBar;
class Contact;

class ContactButtonRowWidget : public QWidget {
  Q_OBJECT

 public:
  ContactButtonRowWidget(std::shared_ptr<Contact> contact,
                         std::function<void(InfoButton)> onButtonPressed, bool showChatButton,
                         QMargins padding = {}, QWidget* parent = nullptr);
};

class ContactInfoWidget : public QWidget {
  Q_OBJECT

 public:
  ContactInfoWidget(std::shared_ptr<Contact> contact, QMargins padding = {},
                    QWidget* parent = nullptr);
};

class ContactBlockUnblockWidget : public QWidget {
  Q_OBJECT

 public:
  ContactBlockUnblockWidget(std::shared_ptr<Contact> contact, std::function<void()> onTap,
                            QMargins padding = {}, QWidget* parent = nullptr);
};

class ContactWidget : public QWidget {
  Q_OBJECT

 public:
  ContactWidget(QString contactGuid, bool hideButtonRow = false, bool showChatButton = false,
                ContactActionHandler onActionButtonClicked = {}, QWidget* parent = nullptr);
  ~ContactWidget() override;

  ContactPagePresenter& presenter() { return _presenter; }
  AccountAppBar* appBar() const { return _appBar; }
  QScrollArea* body() const { return _body; }
  int draws() const { return _draws; }

  QCoro::Task<> editContact();

 private:
  void draw();

  ContactPagePresenter _presenter;
  QVBoxLayout* _layout = nullptr;
  AccountAppBar* _appBar = nullptr;
  QScrollArea* _body = nullptr;
  int _draws = 0;
};

// The contact page in a floating sheet; completes when it closes.
QCoro::Task<> showContactSheet(QWidget* context, QString contactGuid, bool hideButtonRow,
                               bool showChatButton,
                               ContactActionHandler onActionButtonClicked = {});

}  // namespace mervo
