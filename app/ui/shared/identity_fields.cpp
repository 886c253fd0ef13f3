/*
 * Builds the input rows for an e-mail address, a phone number and an account ID, and the chooser
 * between these ways. Typed text travels from an EditableFieldWidget through a lambda to the
 * owner's callback. Choices are made in a sheet or dialog that is opened detached and reports
 * through a copy of the callback. The labels of the selector rows are fixed at construction, so
 * showing a new choice takes a new widget: PhoneEntryWidget replaces its selector itself, while
 * the identification option has to be passed in again by the owner.
 */
#include "ui/shared/identity_fields.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/shared/dial_codes.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace mervo {

namespace {

// Creating the layout with `owner` installs it there, and addWidget makes `child` a child of
// `owner`, which then deletes it. `owner` must not have a layout yet, since Qt refuses a second
// one.
void fillWith(QWidget* owner, QWidget* child) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

QWidget* fieldGroup(const QString& caption, EditableFieldWidget* field) {
  return new GroupedWidget({custom_list_tile::materialWrappedListTile(field)}, caption);
}

}  // namespace

EmailEntryWidget::EmailEntryWidget(std::function<void(QString)> onChanged, QString email,
                                   QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged)), _email(std::move(email)) {
  setObjectName(QStringLiteral("emailEntry"));
  const auto s = l10n::S::current();
  // The initial text comes from the member `_email`; the parameter `email` has already been moved
  // from at this point.
  _field = new EditableFieldWidget(EditableFieldOptions{
      .onChanged = [this](QString text) { _emailEntered(text); },
      .fieldType = EditableFieldType::email,
      .initialText = _email,
      .allowEmpty = true,
      .maxLength = 64,
      .hintText = s->enterEmailAddress(),
  });
  fillWith(this, fieldGroup(s->emailAddress(), _field));
}

void EmailEntryWidget::_emailEntered(const QString& text) {
  // Reported in lower case; the field keeps the text as typed.
  _email = text.toLower();
  // The callback may be empty, and calling an empty std::function throws; hence this check before
  // each report in these widgets.
  if (_onChanged) _onChanged(_email);
}

// The row's title is computed here once. A chosen country is only reported and changes neither
// `_shownCode` nor the label, so whoever uses the selector must build a new one with the new code.
CountryCodeSelectorWidget::CountryCodeSelectorWidget(std::function<void(QString)> onSelected,
                                                     QString countryCode, QWidget* parent)
    : QWidget(parent),
      _onSelected(std::move(onSelected)),
      _shownCode(countryCode.isEmpty() ? QStringLiteral("+49") : countryCode) {
  setObjectName(QStringLiteral("countryCodeSelector"));
  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  auto* row = new CustomListTile(CustomListTileOptions{
      .title = labelText(),
      .trailing = PlatformIcons::icon(QStringLiteral("menu"),
                                      colors.isDark() ? colors.white() : colors.black()),
      .onTap = [this] { openCountryList(); },
  });
  row->setObjectName(QStringLiteral("countryCodeRow"));
  fillWith(this, row);
}

QString CountryCodeSelectorWidget::labelText() const {
  return dial_codes::dialCodeLabel(_shownCode);
}

QListWidget* CountryCodeSelectorWidget::buildCountryList(Navigator* navigator) {
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("countryList"));
  list->setFixedHeight(500);
  // Theme and language are read on each call, and the list is built anew whenever the sheet opens,
  // so a change of either shows up the next time.
  const bool dark = PlatformTheme::instance().themeColorsOf(this).isDark();
  list->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; "
                                     "border-top-left-radius: 8px; border-top-right-radius: 8px; "
                                     "color: #607D8B; font-size: 16px; "
                                     // Rows inset as the theme's list rows are.
                                     "padding: 0 12px; }"
                                     "QListWidget::item { padding: 8px 0; }")
                          .arg(dark ? QStringLiteral("#1C1C1C") : QStringLiteral("#F9FAFB")));
  for (const auto& country : dial_codes::countryList(l10n::S::current()->localeName())) {
    // The constructor with `list` as parent appends the item and gives the list its ownership. The
    // name is only shown; the dial code in UserRole is what a click reports.
    auto* item = new QListWidgetItem(country.name, list);
    item->setData(Qt::UserRole, country.dialCode);
    item->setData(Qt::UserRole + 1, country.region);
  }
  QPointer<Navigator> nav(navigator);
  // The lambda carries its own copy of the callback and does not capture the selector, because in
  // a PhoneEntryWidget that callback schedules the selector for deletion.
  QObject::connect(list, &QListWidget::itemClicked,
                   [onSelected = _onSelected, nav](QListWidgetItem* item) {
                     // The code is copied before pop(), as closing the sheet may destroy the list
                     // and the item with it. The sheet closes first and the choice is reported
                     // after that.
                     const QString code = item->data(Qt::UserRole).toString();
                     if (nav) nav->pop();
                     if (onSelected) onSelected(code);
                   });
  return list;
}

// The sheet's content is built by a callback while this widget may already be gone. The QPointer
// notices that, and an empty widget takes the place of the list, so the builder still returns one.
void CountryCodeSelectorWidget::openCountryList() {
  QPointer<CountryCodeSelectorWidget> self(this);
  runDetached(floating_modal_widget::showFloatingModalBottomSheet(
                  [self](Navigator* navigator) -> QWidget* {
                    return self ? static_cast<QWidget*>(self->buildCountryList(navigator))
                                : new QWidget;
                  },
                  this),
              QStringLiteral("CountryCodeSelectorWidget.openCountryList"));
}

PhoneEntryWidget::PhoneEntryWidget(std::function<void(QString, QString)> onChanged, QString number,
                                   QString countryCode, bool showDisclaimer, QWidget* parent)
    : QWidget(parent),
      _onChanged(std::move(onChanged)),
      _countryCode(std::move(countryCode)),
      _number(std::move(number)) {
  setObjectName(QStringLiteral("phoneEntry"));
  const auto s = l10n::S::current();
  // The selector sits in a holder of its own so that it can be exchanged later without touching
  // the other rows of the group.
  _selectorHolder = new QWidget;
  auto* holderLayout = new QVBoxLayout(_selectorHolder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  // Must come after the holder has its layout, since buildSelector() adds to it, and after
  // `_countryCode` is set, since the selector's label is made from it.
  buildSelector();
  _field = new EditableFieldWidget(EditableFieldOptions{
      .onChanged = [this](QString text) { _phoneEntered(text); },
      .fieldType = EditableFieldType::phone,
      .initialText = _number,
      .allowEmpty = true,
      .maxLength = 15,
      .hintText = s->enterMobilePhoneNumber(),
  });
  QList<QWidget*> rows{_selectorHolder, custom_list_tile::materialWrappedListTile(_field)};
  if (showDisclaimer) {
    auto* disclaimer = new QLabel(s->mobilePhoneNumberDisclaimer());
    disclaimer->setObjectName(QStringLiteral("phoneDisclaimer"));
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignCenter);
    disclaimer->setContentsMargins(24, 12, 24, 0);
    rows << disclaimer;
  }
  fillWith(this, new GroupedWidget(rows, s->mobilePhoneNumber()));
}

// Runs once from the constructor, when there is nothing to remove, and again after each chosen
// country. deleteLater() keeps the old selector alive until control returns to the event loop, so
// its code further up the call stack can still finish. A pointer obtained from selector() must not
// be kept beyond a country choice.
void PhoneEntryWidget::buildSelector() {
  if (_selector) _selector->deleteLater();
  _selector = new CountryCodeSelectorWidget([this](QString code) { _countryCodeSelected(code); },
                                            _countryCode);
  _selectorHolder->layout()->addWidget(_selector);
}

// Both parts are reported on each change, unjoined and as typed. With the code "+49", typing "170"
// reports "+49" and "170"; choosing "+43" afterwards reports "+43" and "170".
void PhoneEntryWidget::_phoneEntered(const QString& number) {
  _number = number;
  if (_onChanged) _onChanged(_countryCode, _number);
}

// The code is stored first because both the report and the new selector read it. The number goes
// along unchanged, and it is the constructor's initial number if nothing has been typed yet.
void PhoneEntryWidget::_countryCodeSelected(const QString& countryCode) {
  _countryCode = countryCode;
  if (_onChanged) _onChanged(_countryCode, _number);
  buildSelector();
}

AccountIdEntryWidget::AccountIdEntryWidget(std::function<void(QString)> onChanged, QString,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("accountIdEntry"));
  const auto s = l10n::S::current();
  // The callback moves into the field's lambda instead of a member, and the typed text is not
  // stored here: the owner has to keep what it is told.
  _field = new EditableFieldWidget(EditableFieldOptions{
      .onChanged =
          [onChanged = std::move(onChanged)](QString text) {
            if (onChanged) onChanged(text);
          },
      .fieldType = EditableFieldType::accountID,
      .allowEmpty = true,
      .maxLength = 8,
      .hintText = s->enterMervoID(),
      .textAlign = Qt::AlignCenter,
  });
  fillWith(this, fieldGroup(s->mervoID(), _field));
}

// The label follows `_selected`, which does not change after construction. A choice in the dialog
// only calls `_onSelected`; the row shows it once the owner builds the widget again with that
// option. With the option none it shows the prompt to select.
AccountIdentificationOptionWidget::AccountIdentificationOptionWidget(
    std::function<void(AccountIdentificationOption)> onSelected,
    AccountIdentificationOption selected, QString title, QList<AccountIdentificationOption> options,
    QWidget* parent)
    : QWidget(parent),
      _onSelected(std::move(onSelected)),
      _selected(selected),
      _title(std::move(title)),
      _options(std::move(options)) {
  setObjectName(QStringLiteral("accountIdentificationOption"));
  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  auto* row = new CustomListTile(CustomListTileOptions{
      .title = _localizedOptionForKey(_fromOption(_selected)),
      .trailing = PlatformIcons::icon(QStringLiteral("chevron_down"),
                                      colors.isDark() ? colors.white() : colors.black()),
      .onTap = [this] { _selectOption(); },
  });
  row->setObjectName(QStringLiteral("accountIdentificationOptionRow"));
  fillWith(this, new GroupedWidget({custom_list_tile::materialWrappedListTile(row)}, _title, {},
                                   QMargins(12, 4, 12, 4)));
}

// These keys also serve as a part of object names, such as "option_withEmail", and are compared as
// literals in _localizedOptionForKey. A changed spelling has to be carried over there, or the
// option gets the label for no identification.
QString AccountIdentificationOptionWidget::_fromOption(AccountIdentificationOption option) {
  switch (option) {
    case AccountIdentificationOption::phone:
      return QStringLiteral("withPhone");
    case AccountIdentificationOption::email:
      return QStringLiteral("withEmail");
    case AccountIdentificationOption::anon:
      return QStringLiteral("withoutAny");
    case AccountIdentificationOption::accountID:
      return QStringLiteral("withAccountID");
    case AccountIdentificationOption::none:
      break;
  }
  return QStringLiteral("none");
}

// Reverses _fromOption by trying the options in turn: "withEmail" fails against "withoutAny" and
// "withPhone" and matches at the third. Both "none" and an unknown key give none. A new option
// must be added to this list, or its key would come back as none.
AccountIdentificationOption AccountIdentificationOptionWidget::_toOption(const QString& key) {
  for (auto option : {AccountIdentificationOption::anon, AccountIdentificationOption::phone,
                      AccountIdentificationOption::email, AccountIdentificationOption::accountID}) {
    if (_fromOption(option) == key) return option;
  }
  return AccountIdentificationOption::none;
}

QString AccountIdentificationOptionWidget::_localizedOptionForKey(const QString& key) {
  const auto s = l10n::S::current();
  if (key == QLatin1String("none")) return s->select();
  if (key == QLatin1String("withPhone")) return s->mobilePhoneNumber();
  if (key == QLatin1String("withEmail")) return s->emailAddress();
  if (key == QLatin1String("withAccountID")) return s->accountID();
  // Reached by "withoutAny", which has no test of its own, and equally by an unknown key.
  return s->noIdentification();
}

QWidget* AccountIdentificationOptionWidget::buildDialog(Navigator* navigator) {
  QList<QWidget*> rows;
  QPointer<Navigator> nav(navigator);
  for (auto option : _options) {
    auto* label = new QLabel(_localizedOptionForKey(_fromOption(option)));
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("option_") + _fromOption(option));
    // Called with the option, then the dialog closes.
    rows << ui_functions::dialogOption(label, [onSelected = _onSelected, option, nav] {
      if (onSelected) onSelected(option);
      // The navigator is tested only after the callback, which may itself have caused it to be
      // destroyed.
      if (nav) nav->pop();
    });
  }
  return ui_functions::simpleDialog(rows, _title);
}

// As with the country sheet, the dialog's builder can run after this widget is gone; the QPointer
// then leads to an empty widget instead of a call on a deleted object.
void AccountIdentificationOptionWidget::_selectOption() {
  QPointer<AccountIdentificationOptionWidget> self(this);
  runDetached(ui_functions::showPlatformDialog([self](Navigator* navigator) -> QWidget* {
                return self ? self->buildDialog(navigator) : new QWidget;
              }),
              QStringLiteral("AccountIdentificationOptionWidget._selectOption"));
}

// Shows one fixed state: `selected` decides both the chooser's label and the entry below it. When
// onOptionSelected reports another option, nothing changes here until the owner creates a new
// widget with it.
AccountIdentificationWidget::AccountIdentificationWidget(
    std::function<void(QString)> onTextEntered,
    std::function<void(QString, QString)> onPhoneEntered,
    std::function<void(AccountIdentificationOption)> onOptionSelected,
    AccountIdentificationOption selected, QString title, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("accountIdentification"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(
      new AccountIdentificationOptionWidget(std::move(onOptionSelected), selected, std::move(title),
                                            {AccountIdentificationOption::accountID}));
  // Only one branch runs, so each callback is moved at most once. E-mail and account ID share
  // onTextEntered, which does not say which of them was typed; the owner must know that from the
  // option it passed in. The phone entry reports through onPhoneEntered with code and number.
  switch (selected) {
    case AccountIdentificationOption::phone:
      // The number starts empty, and the code is given explicitly, so the first typed digit is
      // already reported together with "+49".
      column->addWidget(
          new PhoneEntryWidget(std::move(onPhoneEntered), {}, QStringLiteral("+49"), true));
      break;
    case AccountIdentificationOption::email:
      column->addWidget(new EmailEntryWidget(std::move(onTextEntered)));
      break;
    case AccountIdentificationOption::accountID:
      column->addWidget(new AccountIdEntryWidget(std::move(onTextEntered)));
      break;
    // Without a way to identify there is nothing to enter, and the chooser stands alone.
    case AccountIdentificationOption::none:
    case AccountIdentificationOption::anon:
      break;
  }
}

}  // namespace mervo
