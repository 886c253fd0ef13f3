/*
 * Holds the frame the wizard pages share, an app bar above a scroll area, plus free functions that
 * make their widgets and move between pages. Showing a page or changing its width calls the
 * subclass's draw(), which can rebuild the bar through setAppBar and the body through resetBody.
 * Replaced widgets are deleted later by the event loop, and those given to keep() are pulled out
 * of the old body first. The push and replace helpers run the navigator's task detached, so their
 * callers do not learn its result.
 */
#include "ui/setup/setup_page.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/edit_account_widget.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
constexpr QRgb kWaitingGreyDark = 0xFF6B6E73;
constexpr QRgb kWaitingGreyLight = 0xFF393C40;

// Deletion is deferred so that a redraw started from a signal of a widget inside the discarded
// tree does not destroy the sender while its handler still runs. Hiding and detaching take effect
// at once.
void discardBody(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}
}  // namespace

SetupPage::SetupPage(const QString& objectName, QWidget* parent)
    : QWidget(parent), _layout(new QVBoxLayout(this)), _scroll(new QScrollArea(this)) {
  setObjectName(objectName);
  setAutoFillBackground(true);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  _scroll->setObjectName(QStringLiteral("setupBody"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _layout->addWidget(_scroll, 1);
}

void SetupPage::setAppBar(QWidget* leading, const QString& title, int titleLines,
                          bool withInfoMenu) {
  if (_bar) {
    _layout->removeWidget(_bar);
    discardBody(_bar);
  }
  QList<QWidget*> actions;
  if (withInfoMenu) actions << ui_functions::getAppInfoMenu(this);
  _bar = new AccountAppBar(leading ? leading : setup_page::emptyLeading(), title, actions);
  if (titleLines > 1) _bar->titleLabel()->setWordWrap(true);
  // Index 0 keeps the bar above the scroll area, which the constructor has already added.
  _layout->insertWidget(0, _bar);
}

QVBoxLayout* SetupPage::resetBody() {
  // Kept widgets must leave the old body before it is discarded, because Qt deletes children with
  // their parent. An entry whose widget was destroyed elsewhere reads as null and is skipped. The
  // survivors end up hidden, so draw() has to add them to the new layout and show them.
  for (const auto& widget : _kept) {
    if (!widget) continue;
    widget->setParent(this);
    widget->hide();
  }
  // takeWidget passes ownership to this method, so the old tree has to be discarded here. On the
  // first call it returns null, which discardBody accepts.
  QWidget* old = _scroll->takeWidget();
  discardBody(old);
  _body = new QWidget;
  _body->setObjectName(QStringLiteral("setupContent"));
  auto* column = new QVBoxLayout(_body);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);
  _scroll->setWidget(ui_functions::nicelyCenteredFullscreenWidget(this, _body));
  return column;
}

void SetupPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Recorded before drawing, so that resizeEvent can tell a real change: a page shown at width 400
  // ignores a resize that alters only its height, but draws again at 500.
  _drawnWidth = width();
  draw();
}

void SetupPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Drawn again on a change of width only, never on a mere repaint.
  if (isVisible() && width() != _drawnWidth) {
    _drawnWidth = width();
    draw();
  }
}

namespace setup_page {

QWidget* illustration(int size) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("registrationImage"));
  label->setAlignment(Qt::AlignCenter);
  // The image is requested in device pixels and then tagged with the ratio: size 160 at a ratio of
  // 1.5 asks for 240 pixels, which are shown as 160 logical ones.
  const qreal ratio = label->devicePixelRatioF();
  QPixmap pixmap =
      QPixmap::fromImage(ovAssetImageNamed(QStringLiteral("registration_image.png"),
                                           Qt::KeepAspectRatio, static_cast<int>(size * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  label->setPixmap(pixmap);
  label->setFixedHeight(size);
  return label;
}

QLabel* centredText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* emptyLeading() {
  // The back arrow's button without icon or action, so that every page's title starts at one
  // place.
  auto* slot = new QToolButton;
  slot->setObjectName(QStringLiteral("emptyLeading"));
  slot->setAutoRaise(true);
  slot->setIconSize(QSize(24, 24));
  slot->setEnabled(false);
  slot->setFocusPolicy(Qt::NoFocus);
  return slot;
}

QWidget* backArrow(std::function<void()> onPressed) {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("backArrow"));
  button->setToolTip(l10n::S::current()->tooltipBack());
  button->setAutoRaise(true);
  button->setIcon(PlatformIcons::qicon(QStringLiteral("navigate_back"),
                                       button->palette().color(QPalette::ButtonText)));
  button->setIconSize(QSize(24, 24));
  QObject::connect(button, &QToolButton::clicked, button, [onPressed] {
    if (onPressed) onPressed();
  });
  return button;
}

QWidget* pageBackArrow(QWidget* page) {
  // The click may come after the page is gone, hence the guarded pointer. Comparing route names
  // keeps the arrow from popping a different page that has since come on top.
  QPointer<QWidget> guard(page);
  QWidget* arrow = backArrow([guard] {
    Navigator* navigator = Navigator::root();
    if (guard && navigator && navigator->routeNameOf(guard) == navigator->currentRouteName()) {
      navigator->pop();
    }
  });
  arrow->setObjectName(QStringLiteral("backButton"));
  return arrow;
}

QColor waitingRowGrey(const QWidget* context) {
  return QColor::fromRgba(PlatformTheme::instance().isDarkMode(context) ? kWaitingGreyDark
                                                                        : kWaitingGreyLight);
}

QWidget* proceedCard(const QString& text, std::function<void()> action, bool enabled,
                     const QString& objectName) {
  auto* entry = new ProceedEntry(text, std::move(action), enabled, enabled);
  entry->setObjectName(objectName);
  // An entry that does nothing is an inactive control: its grey text asks for no contrast.
  entry->setEnabled(enabled);
  // The cards' own side margins, so that it lines up with the cards above it.
  return new GroupedWidget({entry});
}

// The builder is captured by value because the navigator's task may outlive this call; whatever
// the builder itself refers to must stay valid until it runs.
void pushPage(const QString& route, std::function<QWidget*()> build) {
  Navigator* navigator = Navigator::root();
  if (!navigator) return;
  runDetached(navigator->push(route, [build](const QVariant&) { return build(); }, {}),
              QStringLiteral("push ") + route);
}

void replacePage(const QWidget* page, const QString& route, std::function<QWidget*()> build) {
  Navigator* navigator = Navigator::root();
  if (!navigator || !page) return;
  // The page counts as on top when it is the navigator's current widget or lies anywhere inside
  // it. A late call from a page the user has already left therefore replaces nothing.
  QWidget* top = navigator->currentWidget();
  if (!top || !(top == page || top->isAncestorOf(page))) return;
  runDetached(navigator->replace(route, [build](const QVariant&) { return build(); }, {}),
              QStringLiteral("replace ") + route);
}

}  // namespace setup_page

}  // namespace mervo
