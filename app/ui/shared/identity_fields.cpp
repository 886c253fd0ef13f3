#include "ui/shared/identity_fields.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mervo {

namespace {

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
  if (_onChanged) _onChanged(_email);
}

AccountIdEntryWidget::AccountIdEntryWidget(std::function<void(QString)> onChanged, QString,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("accountIdEntry"));
  const auto s = l10n::S::current();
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
      if (nav) nav->pop();
    });
  }
  return ui_functions::simpleDialog(rows, _title);
}

void AccountIdentificationOptionWidget::_selectOption() {
  QPointer<AccountIdentificationOptionWidget> self(this);
  runDetached(ui_functions::showPlatformDialog([self](Navigator* navigator) -> QWidget* {
                return self ? self->buildDialog(navigator) : new QWidget;
              }),
              QStringLiteral("AccountIdentificationOptionWidget._selectOption"));
}

}  // namespace mervo
