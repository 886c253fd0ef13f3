// The existing device's side: the devices page with its rename sheet, and the page that offers a
// coupling to a new device (TAN, QR code, countdown, the new device's fingerprint, the progress).
#pragma once

#include "middleware/coupling_manager.h"
#include "ui/coupling/coupling_rules.h"
#include "ui/settings/settings_page.h"
#include "ui/setup/setup_page.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace mervo {

class Device;
class GuardedTimer;

// What the devices page asks of the device manager; tests install their own.
class DeviceListSource {
 public:
  virtual ~DeviceListSource() = default;
  virtual QCoro::Task<bool> loadDevices() = 0;
  virtual std::vector<std::shared_ptr<Device>> getDevices() const = 0;
  virtual QCoro::Task<bool> updateDeviceName(std::shared_ptr<Device> device) = 0;
  virtual QCoro::Task<bool> deleteDevice(std::shared_ptr<Device> device) = 0;

  static DeviceListSource& instance();
  // nullptr restores the device manager's; not owned.
  static void install(DeviceListSource* source);
};

class EditDeviceWidget : public QWidget {
  Q_OBJECT

 public:
  EditDeviceWidget(QString deviceName, std::function<void(QString)> onSave,
                   QWidget* parent = nullptr);
  bool saveShown() const { return deviceNameSaveShown(_initialName, _newName); }

 private:
  void build();

  QString _initialName;
  QString _newName;
  std::function<void(QString)> _onSave;
  QWidget* _bar = nullptr;
};

class DevicesSettings : public SettingsPage {
  Q_OBJECT

 public:
  explicit DevicesSettings(QWidget* parent = nullptr);
  const DeviceListModel& model() const { return _model; }

  QCoro::Task<> _refreshDevices();
  void _editDevice(std::shared_ptr<Device> device);
  QCoro::Task<> _removeDevice(std::shared_ptr<Device> device);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  QWidget* _oneDeviceWidget(const std::shared_ptr<Device>& device);
  void _applyDeviceName(std::shared_ptr<Device> device, QString name);

  DeviceListModel _model;
};

// Makes the page's driver; tests hand a scripted one.
using CouplingDriverFactory =
    std::function<CouplingDriver*(CouplingDriver::Listener listener, QObject* parent)>;

class AddNewDeviceWidget : public SetupPage {
  Q_OBJECT

 public:
  AddNewDeviceWidget(bool hasDesktopDevice, bool hasMobileDevice, std::function<void()> onCoupled,
                     CouplingDriverFactory makeDriver = {}, QWidget* parent = nullptr);
  ~AddNewDeviceWidget() override;

  const AddDeviceView& view() const { return _view; }
  CouplingDriver* driver() const { return _driver; }
  bool timerRunning() const;
  QString countdownText() const;

  void _acceptCoupling();
  void _cancelCoupling();

 protected:
  void draw() override;

 private:
  QCoro::Task<> _receiveCouplingRequest();
  void onEvent(const CouplingScreenEvent& event);
  QCoro::Task<> showAlertThenPop(CouplingAlert alert);
  void stopTimer();
  QList<QWidget*> tanBlocks();
  QList<QWidget*> confirmationBlocks();

  bool _hasDesktopDevice;
  bool _hasMobileDevice;
  std::function<void()> _onCoupled;
  CouplingDriver* _driver;
  AddDeviceView _view;
  QPointer<GuardedTimer> _timer;
  QPointer<QLabel> _countdown;
  bool _coupled = false;
  bool _userCanceled = false;
  bool _alertShown = false;
};

}  // namespace mervo
