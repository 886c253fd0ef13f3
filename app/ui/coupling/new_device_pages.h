// The new device's side of coupling: the account lookup, the TAN entry, the coupling request with
// the fingerprint, and the data transfer.
#pragma once

#include "api/account_service.h"
#include "functions/change_notifier.h"
#include "middleware/coupling_manager.h"
#include "ui/coupling/coupling_rules.h"
#include "ui/coupling/coupling_runner.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/setup/job_run_page.h"
#include "ui/setup/setup_page.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class AccountIdentificationWidget;
class EditableFieldWidget;

inline const QString kRouteEnterTan = QStringLiteral("EnterTanWidget");
inline const QString kRouteRequestCoupling = QStringLiteral("RequestCouplingWidget");
inline const QString kRouteFinishCoupling = QStringLiteral("FinishCouplingWidget");

// The four rows of a fingerprint (`fingerprintRows`), four groups each, in the code style.
class FingerprintGrid : public QWidget {
  Q_OBJECT

 public:
  FingerprintGrid(const QStringList& rows, double fontSizeFactor, QWidget* parent = nullptr);
  // The sixteen groups as shown, row by row.
  QStringList groups() const;
};

// A one-row card's entry: white, centred text on a fill; a tap runs the action when it has one.
class CouplingActionRow : public QWidget {
  Q_OBJECT

 public:
  CouplingActionRow(const QString& text, QColor fill, std::function<void()> action,
                    const QString& objectName, bool forwardIcon = false, QWidget* parent = nullptr);
  QString text() const;
  bool takesTaps() const { return static_cast<bool>(_action); }
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor _fill;
  std::function<void()> _action;
  class QLabel* _label;
};

// The row in a card of its own.
QWidget* actionCard(CouplingActionRow* row);

// ---- 1. Your account

using AccountLookup = std::function<QCoro::Task<std::optional<ServerAccountInfo>>(
    QString, AccountIdentificationType)>;

class AddDevicePresenter : public Presenter {
  Q_OBJECT

 public:
  AddDevicePresenter(QString deviceName, AccountLookup lookup = {}, QObject* parent = nullptr);

  DeviceLookupState& state() { return _state; }
  const DeviceLookupState& state() const { return _state; }

  void _deviceNameChanged(const QString& name);
  void _onEntryChanged(const QString& text);
  void _onPhoneEntryChanged(const QString& dialCode, const QString& number);
  void _onLoginOptionChanged(AccountIdentificationOption option);
  void _validateSearchCriteria();
  QCoro::Task<> _onNext();
  // Runs with the account found and the device name.
  void setOnFound(std::function<void(ServerAccountInfo, QString)> onFound) {
    _onFound = std::move(onFound);
  }

 private:
  DeviceLookupState _state;
  AccountLookup _lookup;
  std::function<void(ServerAccountInfo, QString)> _onFound;
  int _lookups = 0;
};

class AddDeviceWidget : public SetupPage {
  Q_OBJECT

 public:
  explicit AddDeviceWidget(AccountLookup lookup = {}, QWidget* parent = nullptr);
  ~AddDeviceWidget() override;
  AddDevicePresenter* presenter() const { return _presenter; }
  EditableFieldWidget* deviceNameField() const { return _deviceName; }

 protected:
  void draw() override;

 private:
  AddDevicePresenter* _presenter;
  AccountIdentificationWidget* _identification;
  EditableFieldWidget* _deviceName;
  ChangeSubscription _connectivityListener;
};

// ---- 2. Enter code

using DeviceMaker = std::function<QCoro::Task<std::shared_ptr<Device>>(QString accountGuid)>;

class EnterTanWidget : public SetupPage {
  Q_OBJECT

 public:
  EnterTanWidget(ServerAccountInfo accountInfo, QString deviceName, DeviceMaker makeDevice = {},
                 QWidget* parent = nullptr);
  const TanEntryState& tanState() const { return _tan; }
  EditableFieldWidget* field(int index) const { return _fields.at(index); }
  bool makingDevice() const { return _makingDevice; }

  QCoro::Task<> _onNext(QString tan);

 protected:
  void draw() override;

 private:
  void edited(int group, const QString& text);

  ServerAccountInfo _accountInfo;
  QString _deviceName;
  DeviceMaker _makeDevice;
  TanEntryState _tan;
  std::array<EditableFieldWidget*, 3> _fields{};
  bool _makingDevice = false;
};

// ---- 3. Confirm device

using CouplingRequester =
    std::function<QCoro::Task<SyncData>(std::shared_ptr<Device>, ServerAccountInfo, QString)>;

class RequestCouplingWidget : public SetupPage {
  Q_OBJECT

 public:
  RequestCouplingWidget(ServerAccountInfo accountInfo, QString tan, std::shared_ptr<Device> device,
                        CouplingRequester request = {}, QWidget* parent = nullptr);
  const QString& deviceFingerPrint() const { return _deviceFingerPrint; }
  // The transfer page, and the request of pages built without one; for tests.
  static void setFinishPageForTests(std::function<QWidget*(SyncData)> build);
  static void setRequesterForTests(CouplingRequester request);

 protected:
  void draw() override;

 private:
  QCoro::Task<> _requestCoupling();
  QCoro::Task<bool> _isValidCouplingResponse(SyncData data);

  ServerAccountInfo _accountInfo;
  QString _tan;
  std::shared_ptr<Device> _device;
  CouplingRequester _request;
  QString _deviceFingerPrint;
};

// ---- 4. Synchronize account

class FinishCouplingWidget : public JobRunPage {
  Q_OBJECT

 public:
  explicit FinishCouplingWidget(SyncData syncData,
                                std::shared_ptr<CouplingOperations> operations = {},
                                QWidget* parent = nullptr);
  CouplingRunner* runner() const { return _runner; }

 protected:
  void draw() override;

 private:
  CouplingRunner* _runner;
  bool _entered = false;
};

}  // namespace mervo
