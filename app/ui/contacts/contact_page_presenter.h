// The contact details page without a window: which parts show for the caller's flags and the
// contact, its identifier rows, and the page's life (listeners, the online-state poll, the
// server lookup, the buttons).
#pragma once

#include "functions/change_notifier.h"
#include "model/chat_message.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace mervo {

class Chat;
class Contact;
class GuardedTimer;

struct ContactPageFlags {
  bool hideButtonRow = false;
  bool showChatButton = false;
};

struct ContactInfoRow {
  QString caption;
  QString value;
  // The Mervo ID row carries the tenant badge of this identifier.
  std::optional<QString> tenantIdent;
  friend bool operator==(const ContactInfoRow&, const ContactInfoRow&) = default;
};

struct ContactMuteButton {
  QString icon;
  QString label;
  bool red = false;
};

class ContactPageRules {
 public:
  static bool showsButtonRow(const ContactPageFlags& flags, const Contact& contact);
  static bool showsEditButton(const ContactPageFlags& flags);
  // A close button, else the back button.
  static bool closesWithCloseButton(const ContactPageFlags& flags);
  static ContactMuteButton muteButton(Contact& contact);
  static QString blockLabel(const Contact& contact);
  // First name, last name, department, e-mail, phone and Mervo ID, each when not empty.
  static std::vector<ContactInfoRow> infoRows(const Contact& contact);
  // The contact's tenant identifier, "default" without one.
  static QString tenantIdent(const Contact& contact);
};

using ContactActionHandler = std::function<bool(QString contactGuid, InfoButton button)>;

class ContactPagePresenter : public Presenter {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kFirstPoll{5};
  static constexpr std::chrono::seconds kPollInterval{30};
  // The account ID shown for an account the server no longer knows.
  static constexpr char kDeletedAccountId[] = "--------";

  ContactPagePresenter(QString contactGuid, ContactPageFlags flags,
                       ContactActionHandler onActionButtonClicked, QObject* parent = nullptr);
  ~ContactPagePresenter() override;

  const QString& contactGuid() const { return _guid; }
  const ContactPageFlags& flags() const { return _flags; }
  const std::shared_ptr<Contact>& contact() const { return _contact; }
  const std::shared_ptr<Chat>& chat() const { return _chat; }
  // The display name, "⏳" while the maps do not hold the contact.
  QString title() const;
  bool showsButtonRow() const;
  bool showsEditButton() const { return ContactPageRules::showsEditButton(_flags); }
  bool showsChatCards() const { return _contact && _chat; }

  // Listeners, the first timer, the contact and chat, and the server lookup of a non-company
  // contact.
  void open();
  // Cancels the timer and removes the listeners.
  void close();

  // The contact and the chat read again, then a redraw.
  void stateChanged();
  // The row's buttons; `context` is the page for the questions.
  QCoro::Task<> buttonPressed(QWidget* context, InfoButton button);
  // The block row.
  QCoro::Task<> toggleBlockUnblock(QWidget* context);

 private:
  void read();
  void pollFired();
  static QCoro::Task<> lookUpOnServer(QPointer<ContactPagePresenter> self, QString guid);
  static QCoro::Task<> refreshOnlineState(QPointer<ContactPagePresenter> self, QString guid);

  QString _guid;
  ContactPageFlags _flags;
  ContactActionHandler _onAction;
  std::shared_ptr<Contact> _contact;
  std::shared_ptr<Chat> _chat;
  QPointer<GuardedTimer> _timer;
  ChangeSubscription _providerListener;
  ChangeSubscription _managerListener;
  bool _open = false;
};

}  // namespace mervo
