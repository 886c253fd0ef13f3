/*
 * Builds the page on which an account's picture, names, phone number and e-mail address are edited
 * and the account is deleted. The constructor creates the lasting parts once: avatar, name fields
 * and empty holders for the sections. Input goes to the presenter, whose rebuilt signal leads to
 * draw(), and this reads the presenter's state again and refills the app bar, picture buttons,
 * contact sections and deletion row. While the presenter is busy, a layer with a blurred picture
 * of the body covers the scroll area. The phone and e-mail sections share one drawing method, fed
 * with a ContactSection.
 */
#include "ui/account/edit_account_widget.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/account.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/kernel/blur.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/identity_fields.h"
#include "ui/shared/profile_image_edit_buttons.h"
#include "ui/shared/tan_widget.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

// Colours with full alpha in front, read with QColor::fromRgba. Grey is for entries that are not
// highlighted and for the deletion row without network, red for that row when online.
constexpr QRgb kGreyText = 0xFF9DA1A6;
constexpr QRgb kDeleteRed = 0xFFF44336;
constexpr int kSectionGap = 12;

// The blurred body under a running save, with the progress indicator in its centre.
class BusyLayer : public QWidget {
 public:
  explicit BusyLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyLayer"));
    auto* layout = new QVBoxLayout(this);
    // The turning arc of the other busy pages, not the toolkit's bar.
    auto* progress = new CircularProgress(36, 4, this);
    progress->setObjectName(QStringLiteral("busyProgress"));
    layout->addWidget(progress, 0, Qt::AlignCenter);
  }
  void setBackdrop(QImage image) {
    _backdrop = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The backdrop is a quarter of the layer's size in each direction, so it is stretched here and
    // needs smooth scaling. Without a backdrop nothing is painted and the sections show through
    // behind the progress arc.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_backdrop.isNull()) painter.drawImage(rect(), _backdrop);
  }

 private:
  QImage _backdrop;
};

// Out of the tree at once (searches no longer find it), deleted once its handlers are done.
void discard(QWidget* widget) {
  // Null is accepted, so first draws and layout items without a widget need no check of their own.
  // The deletion has to wait for the event loop: a tap on an entry can lead to a redraw that
  // discards this same entry while its mouse handler is still running.
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

QWidget* clearLayoutOf(QWidget* holder) {
  auto* layout = holder->layout();
  // takeAt hands over the layout item, so it is deleted here, and its widget goes separately
  // through discard(). The layout itself stays on the holder for the next filling. A nested layout
  // would lose its item but not its widgets, so holders are filled with widgets only.
  while (QLayoutItem* item = layout->takeAt(0)) {
    discard(item->widget());
    delete item;
  }
  return holder;
}

QWidget* holderWidget(QWidget* parent, QMargins margins = {}) {
  // Every holder gets a box layout at once, because the callers use holder->layout() without a
  // check. With a null parent the holder belongs to nobody until a layout or group takes it.
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  return holder;
}

QWidget* padded(QWidget* child, int padding) {
  auto* holder = holderWidget(nullptr, QMargins(padding, padding, padding, padding));
  holder->layout()->addWidget(child);
  return holder;
}

QCoro::Task<bool> checkTan(QPointer<EditAccountPresenter> presenter, QString code,
                           SearchType type) {
  // The pointer and the code come by value, so they live in the coroutine's frame and outlast the
  // widget that started the check. The presenter is tested before the call and not touched after
  // the wait, when it may be gone. Without a presenter the code counts as not accepted.
  if (!presenter) co_return false;
  const bool ok = co_await presenter->_doTanCheck(std::move(code), type);
  co_return ok;
}

// A resend goes to the same full number or address as the first request.
QCoro::Task<> resendCode(QPointer<EditAccountPresenter> presenter, SearchType type) {
  if (!presenter) co_return;
  // Read when the resend is asked for, not when the code entry was built. An absent e-mail address
  // becomes an empty string.
  const QString info = type == SearchType::phone ? presenter->state().internationalPhone()
                                                 : presenter->state().email.value_or(QString());
  co_await presenter->_resendTan(info, type);
}

}  // namespace

// ---- entry rows

ProceedEntry::ProceedEntry(const QString& text, std::function<void()> action, bool enabled,
                           bool highlighted, QWidget* parent)
    : QWidget(parent),
      _action(std::move(action)),
      _enabled(enabled),
      _highlighted(highlighted),
      _label(new QLabel(text, this)) {
  setMinimumHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 8);
  _label->setWordWrap(true);
  QPalette palette = _label->palette();
  palette.setColor(QPalette::WindowText,
                   highlighted ? QColor(Qt::white) : QColor::fromRgba(kGreyText));
  _label->setPalette(palette);
  row->addWidget(_label, 1);
  if (highlighted) {
    row->addWidget(PlatformIcons::icon(QStringLiteral("navigate_forward"), QColor(Qt::white)));
  }
  if (enabled) setCursor(Qt::PointingHandCursor);
}

void ProceedEntry::tap() {
  // _enabled is the entry's own flag, not the widget's enabled state: a disabled entry still
  // receives mouse events and drops them here. The action may cause a redraw that discards this
  // entry, so nothing of the entry is used after it.
  if (_enabled && _action) _action();
}

void ProceedEntry::paintEvent(QPaintEvent*) {
  if (!_highlighted) return;
  QPainter painter(this);
  painter.fillRect(rect(), CustomColors::instance().accentColor());
}

void ProceedEntry::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that got the press, even when the pointer has left it. The
  // check of the position lets a user cancel a tap by dragging off the entry.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// ---- the page

EditAccountWidget::EditAccountWidget(bool isNewAccount, QWidget* parent)
    : QWidget(parent),
      _presenter(new EditAccountPresenter(isNewAccount, this)),
      _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("EditAccountWidget"));
  setAutoFillBackground(true);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  // Without an account the page stays empty: the body, the fields and the busy layer remain null
  // and no redraw is connected. Code that can run in this state, such as resizeEvent, has to test
  // these pointers.
  if (!_presenter->hasAccount()) return;
  QPointer<EditAccountWidget> self(this);
  // The presenter keeps this handler, so it holds a guarded pointer and does nothing once the page
  // is gone.
  _presenter->setCloseHandler([self] {
    if (self) closeRouteOf(self);
  });
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });

  const AccountEditState& state = _presenter->state();
  const auto& s = *l10n::S::current();
  const TextTheme text = PlatformTheme::instance().themeOf(this).text;

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  _body = new QWidget;
  _body->setObjectName(QStringLiteral("editAccountBody"));
  _bodyLayout = new QVBoxLayout(_body);
  _bodyLayout->setContentsMargins(0, 0, 0, 0);
  _bodyLayout->setSpacing(0);
  scroll->setWidget(_body);

  // Missing values are handed over as empty ones, not as an absent optional; draw() does the same
  // on each redraw.
  _avatar = new AccountAvatarWidget(false, state.nickname.value_or(QString()),
                                    state.picture.value_or(QByteArray()), AccountAvatarSize::large,
                                    false, _body);
  _bodyLayout->addWidget(_avatar);
  _buttonsHolder = holderWidget(_body);
  _bodyLayout->addWidget(_buttonsHolder);

  // The fields live as long as the page, so that typing keeps its focus across redraws.
  const auto nameField = [this, &text](std::optional<QString> start, int maxLength, QString hint,
                                       bool allowEmpty, std::function<void(QString)> changed) {
    // The lambda reads the local text theme by reference and is used only inside this constructor.
    // The options take the start value once; later redraws do not write into the field.
    EditableFieldOptions options;
    options.fieldType = EditableFieldType::alphanumeric;
    options.initialText = std::move(start);
    options.maxLength = maxLength;
    options.hintText = std::move(hint);
    options.allowEmpty = allowEmpty;
    options.textAlign = Qt::AlignHCenter;
    options.textStyle = avatar_painting::themeFont(this, text.titleMedium());
    options.capitalizeWords = true;
    options.onChanged = std::move(changed);
    return new EditableFieldWidget(options);
  };
  // 12 pixels from the sides.
  const auto inset = [](QWidget* field) {
    auto* holder = holderWidget(nullptr, QMargins(12, 0, 12, 0));
    holder->layout()->addWidget(field);
    return holder;
  };
  QList<QWidget*> names;
  // The nickname may not be empty and is limited to 32 characters; first and last name may be
  // empty and take up to 64. Each change goes straight to the presenter.
  _nicknameField = nameField(state.nicknameFieldStart(), 32, s.nickname(), false,
                             [this](QString value) { _presenter->nicknameEdited(value); });
  _nicknameField->setObjectName(QStringLiteral("nicknameField"));
  names << inset(_nicknameField);
  // Decided once, when the page is built. When the names are not editable, firstnameField()
  // returns null.
  if (state.namesEditable()) {
    _firstnameField = nameField(state.firstname, 64, s.firstname(), true,
                                [this](QString value) { _presenter->firstnameEdited(value); });
    _firstnameField->setObjectName(QStringLiteral("firstnameField"));
    auto* last = nameField(state.lastname, 64, s.lastname(), true,
                           [this](QString value) { _presenter->lastnameEdited(value); });
    last->setObjectName(QStringLiteral("lastnameField"));
    names << inset(_firstnameField) << inset(last);
  }
  _bodyLayout->addWidget(new GroupedWidget(names));

  // The holders double as switches: draw() skips a section whose holder is null. They keep the
  // sections' places in the page while their contents are replaced.
  if (state.showsContactData()) {
    // Each section a card of its own, 12 pixels apart, as the other groups of the page.
    _phoneHolder = holderWidget(_body, QMargins(0, kSectionGap, 0, 0));
    _phoneHolder->setObjectName(QStringLiteral("phoneSection"));
    _bodyLayout->addWidget(_phoneHolder);
    _emailHolder = holderWidget(_body, QMargins(0, kSectionGap, 0, 0));
    _emailHolder->setObjectName(QStringLiteral("emailSection"));
    _bodyLayout->addWidget(_emailHolder);
  }

  CustomListTileOptions tile;
  tile.leading = new ColorIcon(QStringLiteral("fingerprint"),
                               PlatformTheme::instance().themeColorsOf(this).mervoIDColor(), 24);
  tile.title = state.account()->accountId();
  tile.isSelectable = true;
  auto* idHolder = holderWidget(_body, QMargins(0, kSectionGap, 0, 0));
  idHolder->layout()->addWidget(new GroupedWidget({new CustomListTile(tile)}, s.mervoID()));
  _bodyLayout->addWidget(idHolder);

  if (state.showsDeletion()) {
    _deletionHolder = holderWidget(_body, QMargins(0, 16, 0, 16));
    _bodyLayout->addWidget(_deletionHolder);
  }
  // The body is resized to at least the viewport's height; the stretch takes the spare space, so
  // the sections stay together at the top.
  _bodyLayout->addStretch(1);
  _layout->addWidget(scroll, 1);

  // A child of the page and in no layout, so that it can lie over the scroll area.
  // placeBusyLayer() has to set its geometry whenever it is shown or the page changes size.
  _busyLayer = new BusyLayer(this);
  _busyLayer->hide();
  // Comes last because draw() uses the avatar, the buttons' holder and the busy layer without
  // testing them.
  _presenter->rebuild();
}

EditAccountWidget::~EditAccountWidget() = default;

ProceedEntry* EditAccountWidget::entry(const QString& name) const {
  // Searches the whole tree below the page. It returns null when the section does not show that
  // entry at present; entries already discarded have left the tree and are not found, even before
  // their deletion.
  return findChild<ProceedEntry*>(name);
}

void EditAccountWidget::draw() {
  AccountEditState& state = _presenter->state();
  drawAppBar();
  _avatar->setValues(state.nickname.value_or(QString()), state.picture.value_or(QByteArray()));

  // Null at the first draw. Later the old buttons may be the ones whose click led here, so they
  // are only discarded, not deleted on the spot.
  discard(_buttons);
  ProfileImageEditButtonsOptions buttons;
  buttons.showDelete = state.showsRemove();
  buttons.showUndo = state.showsUndo();
  buttons.onDelete = [this] { _presenter->removePicture(); };
  buttons.onUndo = [this] { _presenter->undoPicture(); };
  buttons.onImagePicked = [this](QByteArray bytes) { _presenter->picturePicked(std::move(bytes)); };
  _buttons = new ProfileImageEditButtonsWidget(buttons, _buttonsHolder);
  _buttonsHolder->layout()->addWidget(_buttons);

  if (_phoneHolder) drawPhoneSection();
  if (_emailHolder) drawEmailSection();
  if (_deletionHolder) drawDeletion();

  const bool busy = _presenter->busy();
  // Only the change to busy enters this branch. Redraws during the same save find the layer
  // visible and leave it alone, so the blurred picture is not taken again. The backdrop is cleared
  // first, or the picture of an earlier save would show until the new one is ready.
  if (busy && !_busyLayer->isVisible()) {
    placeBusyLayer();
    static_cast<BusyLayer*>(_busyLayer)->setBackdrop({});
    _busyLayer->show();
    _busyLayer->raise();
    // The sections drawn just now show on the next turn of the event loop; a grab now would
    // blur them away.
    QMetaObject::invokeMethod(
        this, [this] { blurUnderBusyLayer(); }, Qt::QueuedConnection);
  } else if (!busy) {
    _busyLayer->hide();
  }
}

void EditAccountWidget::drawAppBar() {
  const AccountEditState& state = _presenter->state();
  // The bar is built anew on every redraw, since its title, back button and save button depend on
  // the state.
  if (_appBar) {
    _layout->removeWidget(_appBar);
    discard(_appBar);
  }
  QWidget* leading = nullptr;
  if (!state.isNewAccount()) {
    leading = ui_functions::backButton(this, false, [this] {
      runDetached(_presenter->back(), QStringLiteral("EditAccountWidget.back"));
    });
  }
  QList<QWidget*> actions;
  // The old button goes with the old bar, so the pointer is cleared before the state decides on a
  // new one; saveButton() then returns null when there is nothing to save.
  _save = nullptr;
  if (state.showsSave()) {
    _save = new QPushButton(l10n::S::current()->save());
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setFlat(true);
    // The busy layer covers the scroll area but not the app bar, so a second save has to be
    // prevented here.
    _save->setEnabled(!_presenter->busy());
    connect(_save, &QPushButton::clicked, this, [this] {
      runDetached(_presenter->saveFromAppBar(), QStringLiteral("EditAccountWidget._saveAccount"));
    });
    actions << _save;
  }
  _appBar = new AccountAppBar(leading, state.title(), actions);
  _layout->insertWidget(0, _appBar);
}

QWidget* EditAccountWidget::codeEntry(const QString& text, const QString& target, int length,
                                      bool numeric, SearchType type,
                                      std::function<QCoro::Task<>()> resend) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("codeEntryText"));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setTextFormat(Qt::RichText);
  // The number or address two weight steps bolder than the text.
  const int bolder = std::min(900, label->font().weight() + 200);
  // The label takes rich text, so both parts are escaped, and an address with "<" or "&" shows as
  // typed. arg() is applied to the span tag alone, so a "%1" within the address is not replaced.
  // With a label weight of 400 the target gets 600; from 700 upwards it stays at 900.
  label->setText(text.toHtmlEscaped() +
                 QStringLiteral(" <span style=\"font-weight:%1\">").arg(bolder) +
                 target.toHtmlEscaped() + QStringLiteral("</span>"));
  TanWidgetOptions options;
  options.tanLength = length;
  options.tanType = numeric ? TanType::numeric : TanType::alphaNumeric;
  QPointer<EditAccountPresenter> presenter(_presenter);
  // A plain lambda that only starts checkTan, not a coroutine itself. A coroutine lambda would
  // read its captures from the closure after each wait, and a redraw can delete the code entry,
  // closure included, while the check is running.
  options.onTanEntered = [presenter, type](QString code) -> QCoro::Task<bool> {
    return checkTan(presenter, std::move(code), type);
  };
  options.onResendTan = std::move(resend);
  // Both sections store their code entry here, so tanWidget() gives the one built last, or null
  // once that is deleted.
  _tan = new TanWidget(options);
  auto* column = holderWidget(nullptr);
  column->layout()->addWidget(label);
  column->layout()->addWidget(_tan);
  return padded(new GroupedWidget({column}), 12);
}

void EditAccountWidget::drawContactSection(const ContactSection& section) {
  const auto& s = *l10n::S::current();
  const bool fulfilled = _presenter->contactData().requirementFulfilled();
  // Editing wins over an open code entry when both are set.
  const QString mode = section.editing     ? QStringLiteral("editing")
                       : section.codeShown ? QStringLiteral("code")
                                           : QStringLiteral("idle");
  const auto verifyEntry = [&] {
    // The requirement decides both flags: the entry is grey and dead until the input is
    // acceptable, then highlighted and tappable. The page's guarded pointer is updated as well, so
    // that the next redraw finds the entry to replace.
    auto* verify = new ProceedEntry(s.verify(), section.verify, fulfilled, fulfilled);
    verify->setObjectName(section.name + QStringLiteral("Verify"));
    *section.verifyEntry = verify;
    return verify;
  };
  if (mode == QLatin1String("editing") && *section.mode == mode) {
    // Only the "Verify" entry follows the check; the editor keeps its focus.
    QWidget* group = *section.verifyEntry ? (*section.verifyEntry)->parentWidget() : nullptr;
    // The group has to be looked up before this line, because discarding takes the parent away
    // from the entry. The new entry is appended to the same card and so ends up below the editor,
    // where the old one was.
    discard(*section.verifyEntry);
    auto* verify = verifyEntry();
    if (group && group->layout()) group->layout()->addWidget(verify);
    return;
  }
  *section.mode = mode;
  // Reached when editing starts and on every redraw in the other two modes, so the idle entry
  // shows the stored value of the moment.
  clearLayoutOf(section.holder);
  auto* layout = section.holder->layout();
  if (mode == QLatin1String("editing")) {
    // The editor sits in a padding of 12 pixels; the entry is added to the card itself, outside
    // that padding.
    auto* group = new GroupedWidget({padded(section.editor(), 12)});
    group->card()->layout()->addWidget(verifyEntry());
    layout->addWidget(group);
    return;
  }
  // A value that is absent or empty shows as "-". This entry stays above the code entry too, so
  // the number or address can be changed again while a code is awaited.
  auto* idle = new ProceedEntry(
      section.label + QStringLiteral(": ") +
          (section.stored && !section.stored->isEmpty() ? *section.stored : QStringLiteral("-")),
      section.edit, true, true);
  idle->setObjectName(section.name + QStringLiteral("Entry"));
  layout->addWidget(new GroupedWidget({idle}));
  if (mode == QLatin1String("code")) layout->addWidget(section.codeEntry());
}

void EditAccountWidget::drawPhoneSection() {
  AccountEditState& state = _presenter->state();
  ContactDataChange& data = _presenter->contactData();
  const auto& s = *l10n::S::current();
  QPointer<EditAccountPresenter> presenter(_presenter);
  ContactSection section;
  section.name = QStringLiteral("phone");
  section.holder = _phoneHolder;
  section.mode = &_phoneMode;
  section.verifyEntry = &_phoneVerify;
  section.editing = data.editingPhone();
  section.codeShown = data.showsPhoneCodeEntry();
  section.label = s.mobilePhoneNumber();
  // The idle entry shows the account's saved number, while the editor below starts from the number
  // in the editing state.
  section.stored = state.account()->phone();
  section.edit = [this] { _presenter->_editPhone(); };
  section.verify = [this] {
    runDetached(_presenter->_phoneEntered(), QStringLiteral("_phoneEntered"));
  };
  // The editor and code entry callbacks may capture local references because drawContactSection()
  // calls them before this method returns. The edit and verify actions are kept by the entries and
  // must not refer to locals.
  section.editor = [this, &state] {
    _phoneEntry = new PhoneEntryWidget(
        [this](QString code, QString number) {
          runDetached(_presenter->_editingPhone(code, number), QStringLiteral("_editingPhone"));
        },
        state.phone.value_or(QString()), state.dialCode, true);
    return _phoneEntry.data();
  };
  section.codeEntry = [this, &state, &s, presenter] {
    // The phone code has six digits. The resend callback outlives this method, so it holds only
    // the guarded presenter and passes it on by value.
    return codeEntry(
        s.enterPhoneConfirmationCode(), state.internationalPhone(), 6, true, SearchType::phone,
        [presenter]() -> QCoro::Task<> { return resendCode(presenter, SearchType::phone); });
  };
  drawContactSection(section);
}

void EditAccountWidget::drawEmailSection() {
  AccountEditState& state = _presenter->state();
  ContactDataChange& data = _presenter->contactData();
  const auto& s = *l10n::S::current();
  QPointer<EditAccountPresenter> presenter(_presenter);
  ContactSection section;
  section.name = QStringLiteral("email");
  section.holder = _emailHolder;
  section.mode = &_emailMode;
  section.verifyEntry = &_emailVerify;
  section.editing = data.editingEmail();
  section.codeShown = data.showsEmailCodeEntry();
  section.label = s.emailAddress();
  section.stored = state.account()->email();
  section.edit = [this] { _presenter->_editEmail(); };
  section.verify = [this] {
    runDetached(_presenter->_emailEntered(), QStringLiteral("_emailEntered"));
  };
  section.editor = [this, &state] {
    _emailEntry = new EmailEntryWidget(
        [this](QString email) {
          runDetached(_presenter->_editingEmail(email), QStringLiteral("_editingEmail"));
        },
        state.email.value_or(QString()));
    return _emailEntry.data();
  };
  section.codeEntry = [this, &state, &s, presenter] {
    // Unlike the phone code, this one has four characters and may contain letters.
    return codeEntry(s.enterEmailConfirmationCode(), state.email.value_or(QString()), 4, false,
                     SearchType::email, [presenter]() -> QCoro::Task<> {
                       return resendCode(presenter, SearchType::email);
                     });
  };
  drawContactSection(section);
}

void EditAccountWidget::drawDeletion() {
  const auto& s = *l10n::S::current();
  clearLayoutOf(_deletionHolder);
  // Read on each redraw; the row's colour, icon and title follow from this one value, so they
  // cannot disagree.
  const bool online = EditAccountPresenter::online();
  const QColor colour = QColor::fromRgba(online ? kDeleteRed : kGreyText);
  CustomListTileOptions tile;
  tile.leading = PlatformIcons::icon(QStringLiteral("trash"), colour);
  tile.title = online ? s.deleteAccount() : s.deleteAccountNoNetwork();
  tile.onTap = [this] {
    runDetached(_presenter->_performDeleteAccount(), QStringLiteral("_performDeleteAccount"));
  };
  auto* row = new CustomListTile(tile);
  row->setObjectName(QStringLiteral("deleteAccountEntry"));
  QPalette palette = row->titleLabel()->palette();
  palette.setColor(QPalette::WindowText, colour);
  row->titleLabel()->setPalette(palette);
  _deletionHolder->layout()->addWidget(new GroupedWidget({row}));
}

void EditAccountWidget::blurUnderBusyLayer() {
  // This runs from the event queue, and the save may have ended since it was posted.
  if (!_busyLayer->isVisible()) return;
  // The sections were just replaced and their layouts may still be waiting for their turn. They
  // are brought up to date now, or the picture would show old positions; the busy layer is placed
  // after that because the viewport may have moved.
  _layout->activate();
  if (_body->layout()) _body->layout()->activate();
  placeBusyLayer();
  // Mapping into the body takes the scroll position into account. With the viewport 50 pixels
  // below the page's top and the body scrolled by 200, the layer's top at 62 becomes 212 in the
  // body. Only the body is grabbed, so the layer does not appear in its own backdrop.
  const QRect under(_body->mapFrom(this, _busyLayer->geometry().topLeft()),
                    _busyLayer->geometry().size());
  // Blurred at a quarter of the size (sigma 8 / 4) and drawn scaled up: the same look at a
  // sixteenth of the work.
  const QImage grabbed = _body->grab(under).toImage();
  const QImage small =
      grabbed.scaled(grabbed.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  static_cast<BusyLayer*>(_busyLayer)->setBackdrop(gaussianBlur(small, 2));
}

void EditAccountWidget::placeBusyLayer() {
  if (!_body) return;
  // The scroll area puts its widget into the viewport, so the parent is the visible part, while
  // the body itself can be much taller.
  const QWidget* viewport = _body->parentWidget();
  QRect area = viewport ? QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size()) : rect();
  // A viewport of 400 by 700 at (0, 56) gives a layer of 368 by 676 at (16, 68).
  _busyLayer->setGeometry(area.adjusted(16, 12, -16, -12));
}

void EditAccountWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout moves the layer, so it follows the page here. The backdrop is not taken again but
  // stretched to the new size when painted.
  if (_busyLayer && _busyLayer->isVisible()) placeBusyLayer();
}

}  // namespace mervo
