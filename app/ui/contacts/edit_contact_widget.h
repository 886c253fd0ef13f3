// The contact editor (local nickname, local picture, the account ID) and the dialog around it
// for a received contact card.
#pragma once

#include "ui/contacts/edit_contact_presenter.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mervo {

class AccountAppBar;
class Contact;
class TextEditingController;

class EditContactWidget : public QWidget {
  Q_OBJECT

 public:
  // `close` ends the page (its sheet or the dialog around it); by default the route showing it
  // is popped.
  EditContactWidget(std::shared_ptr<Contact> contact, bool markAsVerified,
                    std::function<void()> close = {}, QWidget* parent = nullptr);

  ContactEdit& edit() { return _edit; }
  bool saving() const { return _saving; }
  QPushButton* saveButton() const { return _save; }
  AccountAppBar* appBar() const { return _appBar; }
  int draws() const { return _draws; }

  void nicknameChanged(const QString& text);
  void deletePressed();
  void undoPressed();
  void imagePicked(const QByteArray& bytes);
  // The close button: the discard question.
  QCoro::Task<> closePressed();
  QCoro::Task<> saveContact();

 Q_SIGNALS:
  // After each drawing, with the values applied to the working copy.
  void drawn();

 private:
  void build();
  void close();

  ContactEdit _edit;
  std::function<void()> _close;
  bool _saving = false;
  bool _closed = false;
  int _draws = 0;
  QVBoxLayout* _layout = nullptr;
  QVBoxLayout* _bodyLayout = nullptr;
  AccountAppBar* _appBar = nullptr;
  QPushButton* _save = nullptr;
  QWidget* _avatar = nullptr;
  QWidget* _buttons = nullptr;
  TextEditingController* _nickname = nullptr;
};

class EditContactDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 640;
  static constexpr int kTopMargin = 24;
  static constexpr int kCornerRadius = 8;

  EditContactDialog(std::shared_ptr<Contact> contact, QColor shade, bool dismissible,
                    QWidget* parent = nullptr);
  EditContactWidget* page() const { return _page; }
  QWidget* panel() const { return _panel; }

  // Dismiss: closes without asking or storing.
  void dismiss();
  // Stores the embedded page's copy, then closes.
  QCoro::Task<> save();

  // Pushes the dialog over the root navigator; completes when it has closed.
  static QCoro::Task<> show(std::shared_ptr<Contact> contact, QColor shade, bool dismissible);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void close();
  QColor _shade;
  bool _dismissible;
  bool _closed = false;
  QWidget* _panel = nullptr;
  EditContactWidget* _page = nullptr;
};

// The editor in a floating sheet with a transparent shade; completes when the sheet closes.
QCoro::Task<> showEditContactSheet(QWidget* context, std::shared_ptr<Contact> contact,
                                   bool markAsVerified);

}  // namespace mervo
