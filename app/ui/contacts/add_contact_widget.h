// Finding another user by account ID, phone number or e-mail address; a found user opens in the
// contact editor, whose Save adds the contact.
#pragma once

#include "ui/contacts/add_contact_presenter.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace mervo {

class SearchContactWidget : public QWidget {
  Q_OBJECT

 public:
  SearchContactWidget(bool isSearching,
                      std::function<void(AccountIdentificationOption)> onOptionChanged,
                      std::function<void(QString)> onEmailOrAccountIdChanged,
                      std::function<void(QString, QString)> onPhoneChanged,
                      AccountIdentificationOption selectedOption, bool searchEnabled,
                      std::function<void()> onSearch, QList<AccountIdentificationOption> options,
                      QWidget* parent = nullptr);

  // A redraw with new parameters; the entry is built anew only for another criterion.
  void update(bool isSearching, AccountIdentificationOption selectedOption, bool searchEnabled);
  QPushButton* searchButton() const { return _search; }
  QWidget* entry() const { return _entry; }

 private:
  void buildEntry();

  std::function<void(AccountIdentificationOption)> _onOptionChanged;
  std::function<void(QString)> _onEmailOrAccountIdChanged;
  std::function<void(QString, QString)> _onPhoneChanged;
  std::function<void()> _onSearch;
  QList<AccountIdentificationOption> _options;
  AccountIdentificationOption _selected;
  QVBoxLayout* _layout = nullptr;
  QWidget* _chooser = nullptr;
  QWidget* _entry = nullptr;
  QPushButton* _search = nullptr;
  QWidget* _progress = nullptr;
};

class AddContactWidget : public QWidget {
  Q_OBJECT

 public:
  explicit AddContactWidget(QWidget* parent = nullptr);

  ContactSearchCriteria& criteria() { return _criteria; }
  bool searching() const { return _searching; }
  SearchContactWidget* form() const { return _form; }

  void optionChanged(AccountIdentificationOption option);
  void emailOrAccountIdChanged(const QString& text);
  void phoneChanged(const QString& dialCode, const QString& number);
  QCoro::Task<> performSearch();

 private:
  void redraw();
  static QCoro::Task<> validated(QPointer<AddContactWidget> self, QCoro::Task<> validation);

  ContactSearchCriteria _criteria;
  bool _searching = false;
  SearchContactWidget* _form = nullptr;
};

// The add-contact page in a floating sheet with the contact sheets' shade; completes when the
// sheet closes.
QCoro::Task<> showAddContactSheet(QWidget* context);

}  // namespace mervo
