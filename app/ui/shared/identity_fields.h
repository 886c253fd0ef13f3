// Controls that collect how a person is identified: an e-mail address, an account ID, and the
// choice between the ways. They only report text; checking it is the owner's business.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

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

}  // namespace mervo
