// The own account page: the avatar, the account ID, the account's data and the QR code of the
// invitation link; on the settings page with "Edit", in invite mode only avatar, ID and code
// with a share button that captures the page as a picture.
#pragma once

#include "ui/account/account_widget_presenter.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace mervo {

class AccountAppBar;
class AccountAvatarWidget;
class QrCodeWidget;

class AccountWidget : public QWidget {
  Q_OBJECT

 public:
  explicit AccountWidget(bool inviteMode,
                         AccountPagePresenter::ScreenshotCallback widgetScreenshotCallback = {},
                         QWidget* parent = nullptr);
  ~AccountWidget() override;

  const AccountPagePresenter& presenter() const { return _presenter; }
  AccountAppBar* appBar() const { return _appBar; }
  AccountAvatarWidget* avatar() const { return _avatar; }
  QWidget* accountIdTile() const { return _idTile; }
  QWidget* dataGroup() const { return _dataGroup; }
  QrCodeWidget* qrCode() const { return _qrCode; }

  // The share button.
  void _onTap();
  // The edit button: the editing page in a sheet; the page redraws when it has closed.
  QCoro::Task<> _editAccount();
  void _stateChanged();
  void _refresh();

 private:
  void build();
  static QCoro::Task<> capture(QPointer<AccountWidget> self);
  void copyAccountId();

  AccountPagePresenter _presenter;
  QVBoxLayout* _layout;
  QVBoxLayout* _bodyLayout = nullptr;
  QWidget* _body = nullptr;
  AccountAppBar* _appBar = nullptr;
  AccountAvatarWidget* _avatar = nullptr;
  QWidget* _idTile = nullptr;
  QWidget* _dataGroup = nullptr;
  QWidget* _explanation = nullptr;
  QrCodeWidget* _qrCode = nullptr;
  int _draws = 0;
};

namespace account_screens {
// The own account page in invite mode in a floating sheet; the captured picture's path when its
// share button was pressed.
QCoro::Task<std::optional<QString>> showAccountShare();
}  // namespace account_screens

}  // namespace mervo
