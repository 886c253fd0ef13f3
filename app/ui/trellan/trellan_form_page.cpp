/*
 * Provides the frame of a form page: a bar with back button and title, a body that shows either a
 * progress ring or the scrolled form, and a button row. The constructor makes the frame only;
 * showBody builds the form when loading is over, and buildForm leaves the fields to buildFields.
 * The field helpers tie each input to a controller and file its error line in _errors under the
 * field's name, where showFieldError and fieldError find it. Since the text lives in the
 * controllers, a rebuilt form shows it again.
 */
#include "ui/trellan/trellan_form_page.h"

#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_form_presenter.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_multi_select_form_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// Keeps a line edit and a controller in step both ways.
void bindLine(QLineEdit* edit, TextEditingController* controller) {
  // The controller's text is taken over before the connections exist, so filling the field reports
  // no change.
  edit->setText(controller->text());
  // textEdited fires for the user's input only, not for setText, so text coming from the
  // controller is not sent back to it.
  QObject::connect(edit, &QLineEdit::textEdited, controller,
                   [controller](const QString& text) { controller->setText(text); });
  QObject::connect(controller, &TextEditingController::textChanged, edit,
                   [edit](const QString& text) {
                     // setText moves the cursor to the end. Without the comparison, typing in the
                     // middle of a text would throw the cursor there with each key.
                     if (edit->text() != text) edit->setText(text);
                   });
}

// The text fields outlined as the drop-downs and multi-select fields beside them, on the
// colour of what holds them, in both themes.
void outlineTextField(QWidget* edit, const MervoTheme& theme) {
  edit->setFont(PlatformTheme::instance().fontOf(edit, theme.text.bodyMedium + 2, QFont::Normal));
  // The class name becomes the selector of the style sheet and picks the padding below, so this
  // expects a plain QLineEdit or QPlainTextEdit; a subclass with its own meta-object would report
  // another name.
  const QString kind = QString::fromLatin1(edit->metaObject()->className());
  // Border and padding add up to the same in both states, so the text does not jump on focus: a
  // line edit has 1 + 11 = 12 at the sides and 2 + 10 = 12 when focused, a text area 1 + 7 = 8 and
  // 2 + 6 = 8, and vertically 1 + 4 = 5 and 2 + 3 = 5.
  edit->setStyleSheet(
      QStringLiteral("%1 { background: transparent; color: %2; border: 1px solid %3;"
                     " border-radius: 4px; padding: %5; }"
                     " %1:focus { border: 2px solid %4; margin: 0px; padding: %6; }")
          .arg(kind, theme.schemeOnSurface.name(QColor::HexArgb),
               theme.onSurfaceVariant.name(QColor::HexArgb),
               theme.schemePrimary.name(QColor::HexArgb),
               kind == QLatin1String("QLineEdit") ? QStringLiteral("0px 11px")
                                                  : QStringLiteral("4px 7px"),
               kind == QLatin1String("QLineEdit") ? QStringLiteral("0px 10px")
                                                  : QStringLiteral("3px 6px")));
}

void bindPlain(QPlainTextEdit* edit, TextEditingController* controller) {
  edit->setPlainText(controller->text());
  // QPlainTextEdit has no signal for user input alone: textChanged also fires after setPlainText.
  // Both directions therefore compare first, which ends the round trip once the texts agree.
  QObject::connect(edit, &QPlainTextEdit::textChanged, controller, [edit, controller] {
    if (controller->text() != edit->toPlainText()) controller->setText(edit->toPlainText());
  });
  QObject::connect(controller, &TextEditingController::textChanged, edit,
                   [edit](const QString& text) {
                     // setPlainText also resets the cursor and the undo history, so it must not
                     // run for text the user has just typed.
                     if (edit->toPlainText() != text) edit->setPlainText(text);
                   });
}
}  // namespace

// The page becomes the presenter's parent and so destroys it, and the presenter gets the page in
// return. The title text and the button row are still empty when the constructor ends.
TrellanFormPage::TrellanFormPage(TrellanFormPresenter* presenter, QWidget* parent)
    : QWidget(parent), _formPresenter(presenter) {
  presenter->setParent(this);
  presenter->setPage(this);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  // A child widget does not paint its palette's window colour by itself; without this the page
  // background would not show.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.pageBackground);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setFixedHeight(56);
  _barRow = new QHBoxLayout(bar);
  _barRow->setContentsMargins(8, 0, 10, 0);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("backButton"));
  back->setAutoRaise(true);
  back->setIcon(outlinedQIcon(QStringLiteral("arrow_back"), theme.schemeOnSurface, 24));
  back->setIconSize(QSize(24, 24));
  // The button does not close the page itself; the presenter decides, as it does for the system's
  // back in allowBack.
  connect(back, &QToolButton::clicked, this, [this] { _formPresenter->_requestPop(); });
  _barRow->addWidget(back);
  _title =
      textLabel(QString(), theme.text.titleLarge(), QFont::DemiBold, theme.schemeOnSurface, bar);
  _title->setObjectName(QStringLiteral("pageTitle"));
  _barRow->addWidget(_title, 1);
  column->addWidget(bar);

  auto* body = new QWidget(this);
  _stack = new QStackedLayout(body);
  _progress = new QWidget(body);
  auto* progressColumn = new QVBoxLayout(_progress);
  progressColumn->addWidget(new CircularProgress(36, 4, _progress), 0, Qt::AlignCenter);
  // The progress ring has to be added first: showBody picks the form by index 1.
  _stack->addWidget(_progress);
  auto* scroll = new QScrollArea(body);
  scroll->setObjectName(QStringLiteral("formScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The form takes the width of the viewport, so long labels wrap, and with the horizontal bar off
  // it scrolls only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _formHost = new QWidget(scroll);
  _formColumn = new QVBoxLayout(_formHost);
  _formColumn->setContentsMargins(16, 8, 16, 16);
  scroll->setWidget(_formHost);
  _stack->addWidget(scroll);
  column->addWidget(body, 1);

  // The buttons stay at the bottom: there is no on-screen keyboard to lift them over.
  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("bottomButtons"));
  _buttonRow = new QHBoxLayout(buttons);
  _buttonRow->setContentsMargins(16, 8, 16, 12);
  _buttonRow->setSpacing(12);
  column->addWidget(buttons);
}

// A press arrives here when no child has taken it, that is beside the fields; it takes the focus
// from the field being edited.
void TrellanFormPage::mousePressEvent(QMouseEvent* event) {
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  QWidget::mousePressEvent(event);
}

bool TrellanFormPage::allowBack() {
  return _formPresenter->allowSystemBack();
}

QString TrellanFormPage::fieldError(const QString& field) const {
  auto found = _errors.find(field);
  // isHidden tells whether the line itself was hidden, not whether it is on screen. An error
  // inside the closed optional section is therefore still returned, while an unknown name or a
  // hidden line gives an empty string.
  if (found == _errors.end() || found->second->isHidden()) return {};
  return found->second->text();
}

// Loading only marks the form as outdated; the old widgets stay behind the ring until buildForm
// replaces them. Repeated calls with false keep the form, and with it focus and cursor, while true
// followed by false builds it anew.
void TrellanFormPage::showBody(bool loading) {
  if (loading) {
    _stack->setCurrentWidget(_progress);
    _formBuilt = false;
    return;
  }
  if (!_formBuilt) {
    buildForm();
    _formBuilt = true;
  }
  _stack->setCurrentIndex(1);
}

void TrellanFormPage::buildForm() {
  // Deleting the form deletes the error labels inside it, so the pointers in _errors must go in
  // the same step. The new fields register theirs again during buildFields.
  delete _form;
  _errors.clear();
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _form = new QWidget(_formHost);
  _form->setObjectName(QStringLiteral("form"));
  auto* column = new QVBoxLayout(_form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _banner = new QWidget(_form);
  auto* bannerColumn = new QVBoxLayout(_banner);
  bannerColumn->setContentsMargins(0, 0, 0, 12);
  _loadError =
      textLabel(QString(), theme.text.bodyMedium, QFont::Normal, theme.errorColor, _banner);
  _loadError->setObjectName(QStringLiteral("loadError"));
  _loadError->setWordWrap(true);
  bannerColumn->addWidget(_loadError);
  auto* reload = new QPushButton(outlinedQIcon(QStringLiteral("refresh"), theme.schemePrimary, 18),
                                 QStringLiteral("Neu laden"), _banner);
  reload->setObjectName(QStringLiteral("reloadButton"));
  connect(reload, &QPushButton::clicked, this, [this] { _formPresenter->_loadReferenceData(); });
  bannerColumn->addWidget(reload, 0, Qt::AlignLeft);
  // The banner takes no room until showLoadError receives an error.
  _banner->hide();
  column->addWidget(_banner);

  buildFields(column);
  // The stretch takes the spare height, so a short form stays at the top.
  column->addStretch();
  _formColumn->addWidget(_form);
}

// The state is a dynamic property of the page, not of the form, and so survives a rebuild. A key
// that was never set reads as an invalid value, which toBool turns into false: the section starts
// closed.
bool TrellanFormPage::optionalSectionOpen() const {
  return !_optionalKey.isEmpty() && property(_optionalKey.constData()).toBool();
}

// Does nothing before addOptionalSection has set the key. The state is stored first and then
// applied to the widgets that exist.
void TrellanFormPage::setOptionalSectionOpen(bool open) {
  if (_optionalKey.isEmpty()) return;
  setProperty(_optionalKey.constData(), open);
  if (_optionalBody) _optionalBody->setVisible(open);
  if (_signClosed && _signOpen) {
    _signClosed->setVisible(!open);
    _signOpen->setVisible(open);
  }
}

// Returns the layout of the card's body, to which the caller adds the optional fields. The page
// keeps one key, one body and one pair of signs, so it can hold one such section.
QVBoxLayout* TrellanFormPage::addOptionalSection(const QString& title, const QString& subtitle,
                                                 const QByteArray& storageKey,
                                                 QVBoxLayout* column) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _optionalKey = storageKey;
  // The body stays in the form while the card is closed.
  auto* card = new RoundedTile(theme.cardBackground, 12, _form);
  card->setObjectName(QStringLiteral("optionalFieldsCard"));
  card->setOutline(theme.dividerColor, 1);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(0);
  // The header: title and subtitle, and the sign of what a tap does.
  auto* header = new RoundedTile(Qt::transparent, 12, card);
  header->setObjectName(QStringLiteral("optionalFieldsHeader"));
  header->setAccessibleName(title);
  header->setCursor(Qt::PointingHandCursor);
  // The whole header takes the tap, not just the sign. The new state is the opposite of the stored
  // property.
  header->setOnTap([this] { setOptionalSectionOpen(!optionalSectionOpen()); });
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 12, 12, 12);
  headerRow->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* titleLabel =
      textLabel(title, theme.text.titleSmall(), QFont::DemiBold, theme.schemeOnSurface, header);
  titleLabel->setObjectName(QStringLiteral("optionalFieldsTitle"));
  texts->addWidget(titleLabel);
  if (!subtitle.isEmpty()) {
    auto* subtitleLabel =
        textLabel(subtitle, theme.text.bodySmall(), QFont::Normal, theme.onSurfaceVariant, header);
    subtitleLabel->setObjectName(QStringLiteral("optionalFieldsSubtitle"));
    subtitleLabel->setWordWrap(true);
    texts->addWidget(subtitleLabel);
  }
  headerRow->addLayout(texts, 1);
  // Both signs are created and setOptionalSectionOpen shows one of them, so a tap needs no new
  // icon.
  _signClosed = outlinedIcon(QStringLiteral("expand_more"), theme.onSurfaceVariant, 24, header);
  _signOpen = outlinedIcon(QStringLiteral("expand_less"), theme.onSurfaceVariant, 24, header);
  headerRow->addWidget(_signClosed, 0, Qt::AlignVCenter);
  headerRow->addWidget(_signOpen, 0, Qt::AlignVCenter);
  cardColumn->addWidget(header);
  _optionalBody = new QWidget(card);
  _optionalBody->setObjectName(QStringLiteral("optionalFields"));
  auto* body = new QVBoxLayout(_optionalBody);
  body->setContentsMargins(12, 4, 12, 12);
  cardColumn->addWidget(_optionalBody);
  column->addWidget(card);
  // Applies the stored state to the new widgets, so a section that was open before a rebuild opens
  // again. Key, body and signs must be set by now.
  setOptionalSectionOpen(optionalSectionOpen());
  return body;
}

// Without a banner, before the form is first built, the call has no effect, so call it after
// showBody(false). An empty `error` hides the banner again.
void TrellanFormPage::showLoadError(const QString& lead, const std::optional<QString>& error) {
  if (!_banner) return;
  _banner->setVisible(error.has_value());
  _loadError->setText(lead + QLatin1Char('\n') + error.value_or(QString()));
}

void TrellanFormPage::showFieldError(const QString& name, const std::optional<QString>& message,
                                     bool shown) {
  auto found = _errors.find(name);
  // Not every form has every field; a name without an error line is ignored.
  if (found == _errors.end()) return;
  found->second->setText(message.value_or(QString()));
  // Needs both a message and `shown`. A message with `shown` false is stored in the label but
  // stays hidden, and fieldError then reports nothing.
  found->second->setVisible(shown && message.has_value());
}

QLabel* TrellanFormPage::formLabel(const QString& text, QWidget* parent) const {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  return textLabel(text, theme.text.labelLarge(), QFont::Medium, theme.onSurfaceVariant, parent);
}

// Makes the hidden line and files it under `name`: "title" gives the object name "titleError".
// Names must be unique within a form, as a second line of the same name would take over the entry.
QLabel* TrellanFormPage::errorLine(const QString& name, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* error =
      textLabel(QString(), theme.text.bodySmall(), QFont::Normal, theme.errorColor, parent);
  error->setObjectName(name + QStringLiteral("Error"));
  error->hide();
  _errors[name] = error;
  return error;
}

// Returns the inner layout, already holding the label; callers append the input and its error line
// and reach the box itself through parentWidget(). The margin of 10 below separates the fields.
QVBoxLayout* TrellanFormPage::fieldBox(const QString& label, QVBoxLayout* column, QWidget* owner) {
  auto* box = new QWidget(owner);
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(0, 0, 0, 10);
  boxColumn->setSpacing(4);
  boxColumn->addWidget(formLabel(label, box));
  column->addWidget(box);
  return boxColumn;
}

QLineEdit* TrellanFormPage::lineField(const QString& label, TextEditingController* controller,
                                      const QString& name, QVBoxLayout* column, QWidget* owner) {
  QVBoxLayout* box = fieldBox(label, column, owner);
  auto* edit = new QLineEdit(box->parentWidget());
  edit->setObjectName(name + QStringLiteral("Field"));
  outlineTextField(edit, PlatformTheme::instance().themeOf(owner));
  edit->setMinimumHeight(40);
  // The controller must outlive neither side's connection: Qt drops it when the input or the
  // controller is destroyed, so a rebuilt form leaves no binding to old inputs.
  bindLine(edit, controller);
  box->addWidget(edit);
  box->addWidget(errorLine(name, box->parentWidget()));
  return edit;
}

QPlainTextEdit* TrellanFormPage::areaField(const QString& label, TextEditingController* controller,
                                           const QString& name, QVBoxLayout* column,
                                           QWidget* owner) {
  QVBoxLayout* box = fieldBox(label, column, owner);
  auto* edit = new QPlainTextEdit(box->parentWidget());
  edit->setObjectName(name + QStringLiteral("Field"));
  outlineTextField(edit, PlatformTheme::instance().themeOf(owner));
  // Room for three lines plus 16, for example 3 * 20 + 16 = 76 at a line spacing of 20. The font
  // has to be set before, which outlineTextField does, or the metrics would be those of another
  // font.
  edit->setFixedHeight(3 * edit->fontMetrics().lineSpacing() + 16);
  // Not expanding: a short form leaves its spare height under the last field, not in this box.
  edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  bindPlain(edit, controller);
  box->addWidget(edit);
  box->addWidget(errorLine(name, box->parentWidget()));
  return edit;
}

QPushButton* TrellanFormPage::formButton(const QString& text, bool filled, QWidget* parent) const {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* button = new QPushButton(text, parent);
  button->setMinimumHeight(48);
  const QColor fill = filled ? theme.schemePrimary : theme.schemePrimaryContainer;
  const QColor ink = filled ? theme.onPrimary : theme.schemeOnSurface;
  // The colours are written into the style sheet when the button is made. Filled and tonal buttons
  // share one disabled look.
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                     " font-weight: 600; padding: 0 12px; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb),
               theme.disabledButtonFill().name(QColor::HexArgb),
               theme.disabledButtonText().name(QColor::HexArgb)));
  return button;
}

// The caller creates the field; the page keeps a pointer to it and puts it into the column.
void TrellanFormPage::addTrellanField(SafeDropdownFormField* field, QVBoxLayout* column) {
  _trellanField = field;
  field->setObjectName(QStringLiteral("trellanField"));
  column->addWidget(field);
}

}  // namespace mervo::trellan
