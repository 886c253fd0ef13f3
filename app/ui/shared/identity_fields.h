// Controls that collect how a person is identified: an e-mail address, an account ID, and the
// choice between the ways. They only report text; checking it is the owner's business.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QListWidget;

namespace mervo {

class EditableFieldWidget;
class Navigator;

enum class AccountIdentificationOption { none, anon, phone, email, accountID };

class EmailEntryWidget : public QWidget {
  Q_OBJECT

 public:
  EmailEntryWidget(std::function<void(QString)> onChanged, QString email = {},
                   QWidget* parent = nullptr);
  const QString& email() const { return _email; }
  EditableFieldWidget* field() const { return _field; }
  void _emailEntered(const QString& text);

 private:
  std::function<void(QString)> _onChanged;
  QString _email;
  EditableFieldWidget* _field;
};

// The dial-code row: shows "+49" for an empty code; a tap opens the country sheet, and a chosen
// country reports "+" and its calling code.
class CountryCodeSelectorWidget : public QWidget {
  Q_OBJECT

 public:
  CountryCodeSelectorWidget(std::function<void(QString)> onSelected, QString countryCode,
                            QWidget* parent = nullptr);
  QString labelText() const;
  void openCountryList();
  // The list of the sheet; 500 pixels high.
  QListWidget* buildCountryList(Navigator* navigator);

 private:
  std::function<void(QString)> _onSelected;
  QString _shownCode;
};

class PhoneEntryWidget : public QWidget {
  Q_OBJECT

 public:
  PhoneEntryWidget(std::function<void(QString, QString)> onChanged, QString number = {},
                   QString countryCode = {}, bool showDisclaimer = false,
                   QWidget* parent = nullptr);
  EditableFieldWidget* field() const { return _field; }
  CountryCodeSelectorWidget* selector() const { return _selector; }
  void _phoneEntered(const QString& number);
  void _countryCodeSelected(const QString& countryCode);

 private:
  void buildSelector();

  std::function<void(QString, QString)> _onChanged;
  QString _countryCode;
  QString _number;
  QWidget* _selectorHolder = nullptr;
  CountryCodeSelectorWidget* _selector = nullptr;
  EditableFieldWidget* _field;
};

// The initial value is not used: the field always starts empty.
class AccountIdEntryWidget : public QWidget {
  Q_OBJECT

 public:
  AccountIdEntryWidget(std::function<void(QString)> onChanged, QString initialValue = {},
                       QWidget* parent = nullptr);
  EditableFieldWidget* field() const { return _field; }

 private:
  EditableFieldWidget* _field;
};

class AccountIdentificationOptionWidget : public QWidget {
  Q_OBJECT

 public:
  AccountIdentificationOptionWidget(std::function<void(AccountIdentificationOption)> onSelected,
                                    AccountIdentificationOption selected, QString title,
                                    QList<AccountIdentificationOption> options,
                                    QWidget* parent = nullptr);

  void _selectOption();
  static QString _fromOption(AccountIdentificationOption option);
  static AccountIdentificationOption _toOption(const QString& key);
  static QString _localizedOptionForKey(const QString& key);

 private:
  QWidget* buildDialog(Navigator* navigator);

  std::function<void(AccountIdentificationOption)> _onSelected;
  AccountIdentificationOption _selected;
  QString _title;
  QList<AccountIdentificationOption> _options;
};

// The option chooser (offering only the account ID) and, below it, the entry of the selected way.
class AccountIdentificationWidget : public QWidget {
  Q_OBJECT

 public:
  AccountIdentificationWidget(std::function<void(QString)> onTextEntered,
                              std::function<void(QString, QString)> onPhoneEntered,
                              std::function<void(AccountIdentificationOption)> onOptionSelected,
                              AccountIdentificationOption selected, QString title,
                              QWidget* parent = nullptr);
};

}  // namespace mervo
