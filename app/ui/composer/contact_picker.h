// The page on which the user chooses one of the account's own contacts to send as a contact
// card: the private contacts in the contact list's order, without marks or swipe actions.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

class ContactSearchField;
class SortedContactListWidget;

class ContactPicker : public QWidget {
  Q_OBJECT

 public:
  // `onContactSelected` gets the GUID of each tapped contact; closing the page is the caller's.
  ContactPicker(QString title, std::function<void(QString)> onContactSelected,
                QWidget* parent = nullptr);

  // The list, or null when the account has no private contact at all.
  SortedContactListWidget* list() const { return _list; }
  // Shown only without any private contact; it filters nothing.
  ContactSearchField* searchField() const { return _search; }

 private:
  SortedContactListWidget* _list = nullptr;
  ContactSearchField* _search = nullptr;
};

namespace contact_picker {
// Shows the picker in a floating sheet over `context` (top 30, bottom 106, the theme's barrier)
// and completes with the first contact tapped, its own sheet closed; none when the sheet was
// closed without a choice.
QCoro::Task<std::optional<QString>> pickContact(QWidget* context, QString title);
}  // namespace contact_picker

}  // namespace mervo
