// What the pages of the setup wizard share: the app bar with the application information menu,
// a scrolling body centred on wide windows that each draw builds afresh, the illustration, and
// the moves between the pages (push, or replace the page that asks).
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mervo {

class AccountAppBar;

inline const QString kRouteAcceptTac = QStringLiteral("AcceptTacWidget");
inline const QString kRouteSetApplicationPassword = QStringLiteral("SetApplicationPasswordWidget");
inline const QString kRouteAccountOptions = QStringLiteral("AccountOptionsWidget");
inline const QString kRouteRegistration = QStringLiteral("RegistrationWidget");
inline const QString kRouteScanInvitation = QStringLiteral("ScanInvitationWidget");
inline const QString kRouteCreateAccount = QStringLiteral("CreateAccountWidget");
inline const QString kRouteConfirmAccount = QStringLiteral("ConfirmAccountWidget");
inline const QString kRouteEditNewAccount = QStringLiteral("EditAccountWidget");
inline const QString kRouteRestoreFromBackup = QStringLiteral("RestoreFromBackupWidget");
inline const QString kRouteEnterBackupPassword = QStringLiteral("EnterBackupPasswordWidget");
inline const QString kRouteDoRestore = QStringLiteral("DoRestoreWidget");
inline const QString kRouteAddDevice = QStringLiteral("AddDeviceWidget");
inline const QString kRouteChangeDesktopPassword = QStringLiteral("ChangeDesktopPasswordWidget");

class SetupPage : public QWidget {
  Q_OBJECT

 public:
  explicit SetupPage(const QString& objectName, QWidget* parent = nullptr);

  AccountAppBar* appBar() const { return _bar; }
  QWidget* body() const { return _body; }
  // Draws the page again now (tests; the pages themselves draw on show and width changes).
  void redrawNow() { draw(); }

 protected:
  // Builds the app bar and the body; runs when the page is shown, when its width changes and
  // when its state says so.
  virtual void draw() = 0;

  // `leading` null leaves an empty slot of an icon's size.
  void setAppBar(QWidget* leading, const QString& title, int titleLines = 1,
                 bool withInfoMenu = true);
  // A fresh, empty body; the widgets given to keep() survive it.
  QVBoxLayout* resetBody();
  // A widget that lives as long as the page (a field that keeps its text and focus).
  template <class W>
  W* keep(W* widget) {
    widget->setParent(this);
    widget->hide();
    _kept.push_back(widget);
    return widget;
  }

  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVBoxLayout* _layout;
  AccountAppBar* _bar = nullptr;
  QScrollArea* _scroll;
  QWidget* _body = nullptr;
  std::vector<QPointer<QWidget>> _kept;
  int _drawnWidth = -1;
};

namespace setup_page {

// "registration_image.png" at `size` logical pixels, centred.
QWidget* illustration(int size = 160);
// A centred, wrapping text.
QLabel* centredText(const QString& text, QWidget* parent = nullptr);
// The empty leading slot of an app bar without a back arrow.
QWidget* emptyLeading();
// A back arrow drawn on every window width.
QWidget* backArrow(std::function<void()> onPressed);
// The back arrow of a pushed wizard page: on every window width (the wizard fills the window,
// so the two-column placeholder of the shared back button would strand the user); it pops
// `page` while that one is on top.
QWidget* pageBackArrow(QWidget* page);
// The grey of a row that waits for a run to end (white text on it).
QColor waitingRowGrey(const QWidget* context);
// A one-row card holding an entry on the accent colour (white text and forward arrow) while
// enabled, else grey text without an icon that does nothing.
QWidget* proceedCard(const QString& text, std::function<void()> action, bool enabled,
                     const QString& objectName);

// Pushes a page above the current one.
void pushPage(const QString& route, std::function<QWidget*()> build);
// Puts a page in place of `page` when that one is on top; nothing otherwise.
void replacePage(const QWidget* page, const QString& route, std::function<QWidget*()> build);

}  // namespace setup_page

}  // namespace mervo
