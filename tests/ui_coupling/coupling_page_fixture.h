// A window with the root navigator on a stepped clock for the coupling pages, and a coupling
// driver whose waits answer when the test says so.
#pragma once

#include "api/call_frame.h"
#include "config/app_test_env.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "middleware/coupling_manager.h"
#include "model/device.h"
#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "support/answer_gate.h"
#include "support/fake_core_platform.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/coupling/devices_pages.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLineEdit>

#include <memory>
#include <optional>

namespace mervo::test {

// The script is held by shared_ptr, so it outlives any single driver: records stay readable and
// the gate stays usable after a page has destroyed its driver. tans and times grow together, one
// entry for each receive call.
struct DriverScript {
  AnswerGate<CouplingRequest> gate;
  QStringList tans;
  QList<qint64> times;
  QStringList withdrawn;
  int accepted = 0;
  // What accepting reports, in order, and its answer.
  QList<AcceptCouplingStatus> acceptStatuses{AcceptCouplingStatus::started,
                                             AcceptCouplingStatus::done};
  bool acceptAnswer = true;
  // Built once per script, so repeated receive calls hand out the same channel object.
  std::shared_ptr<ServiceChannel> channel =
      std::make_shared<ServiceChannel>(ChannelVariant::coupling, Server{});
};

// Never touches itself after a wait: the page may be gone when the answer comes.
class ScriptedCouplingDriver : public CouplingDriver {
 public:
  ScriptedCouplingDriver(std::shared_ptr<DriverScript> script, Listener listener, QObject* parent)
      : CouplingDriver(std::move(listener), parent), _script(std::move(script)) {}

 protected:
  // The TAN and its time are recorded and the channel is handed out before the gate is awaited, so
  // a test can check the request while the answer is still pending.
  QCoro::Task<CouplingRequest> receive(CouplingChannelCallback onChannel, QString tan,
                                       DateTime tanTime) override {
    // This copy lives in the coroutine frame and keeps the gate alive. Reading _script after a
    // wait would go through a driver that may already be destroyed.
    std::shared_ptr<DriverScript> script = _script;
    script->tans << tan;
    script->times << tanTime.millisecondsSinceEpoch();
    co_await onChannel(script->channel);
    CouplingRequest answer = co_await script->gate;
    co_return answer;
  }
  QCoro::Task<bool> accept(CouplingRequest, AcceptCouplingStatusCallback onStatus,
                           QString) override {
    std::shared_ptr<DriverScript> script = _script;
    ++script->accepted;
    // The statuses are reported back to back without a wait between them; by default that is
    // started, then done, then the answer true.
    for (AcceptCouplingStatus status : script->acceptStatuses) onStatus(status);
    // Read after the callbacks, so a value set while a status is being reported still counts.
    const bool answer = script->acceptAnswer;
    co_return answer;
  }
  QCoro::Task<> withdraw(QString tan) override {
    // The member can be used directly here: nothing is awaited first, and a QCoro task starts
    // running at the call.
    _script->withdrawn << tan;
    co_return;
  }

 private:
  std::shared_ptr<DriverScript> _script;
};

// Only the type and the key are filled in. Pass std::nullopt for an answer without the new
// device's key.
inline CouplingRequest requestOf(
    CouplingResponseType type,
    std::optional<QString> key = QStringLiteral("<RSAKeyValue>k</RSAKeyValue>")) {
  CouplingRequest request;
  request.type = type;
  request.devicePublicKeyXml = std::move(key);
  return request;
}

// The devices page's list, as the test sets it; renames and removals recorded.
class ScriptedDeviceList : public DeviceListSource {
 public:
  // The destructor installs nullptr without looking at which source is current, so keep only one
  // list alive at a time.
  ScriptedDeviceList() { DeviceListSource::install(this); }
  ~ScriptedDeviceList() override { DeviceListSource::install(nullptr); }
  QCoro::Task<bool> loadDevices() override {
    ++loads;
    co_return true;
  }
  std::vector<std::shared_ptr<Device>> getDevices() const override { return devices; }
  QCoro::Task<bool> updateDeviceName(std::shared_ptr<Device> device) override {
    // Only the new name is recorded, with "-" for a device that has none.
    renamed << device->name().value_or("-");
    co_return true;
  }
  QCoro::Task<bool> deleteDevice(std::shared_ptr<Device> device) override {
    // Compares pointers, not guids: another Device object with the same guid stays in the list,
    // and the answer is still true.
    std::erase(devices, device);
    co_return true;
  }
  std::vector<std::shared_ptr<Device>> devices;
  QStringList renamed;
  int loads = 0;
};

inline std::shared_ptr<Device> device(const char* guid, const char* name, const char* os,
                                      bool own) {
  auto d = std::make_shared<Device>(QString::fromLatin1(guid));
  d->setName(QString::fromUtf8(name));
  d->setClientOs(QString::fromLatin1(os));
  d->setClientName(QStringLiteral("mervo2"));
  d->setClientVersion(QStringLiteral("2.4.1"));
  d->setIsThisDevice(own);
  return d;
}

// The rename sheet the devices page opened for `device`, and the field with its text selected.
inline std::pair<EditDeviceWidget*, QLineEdit*> openRenameSheet(DevicesSettings& page,
                                                                std::shared_ptr<Device> device) {
  page._editDevice(std::move(device));
  // The sheet is opened through the navigator, so events have to run before it can be found.
  UiFixture::processEvents();
  QWidget* top = Navigator::root() ? Navigator::root()->currentWidget() : nullptr;
  auto* sheet =
      top ? top->findChild<EditDeviceWidget*>(QStringLiteral("editDeviceWidget")) : nullptr;
  // findChild searches descendants only, so a sheet that is itself the current widget needs this
  // cast.
  if (!sheet) sheet = qobject_cast<EditDeviceWidget*>(top);
  // Callers must check for the null pair before they use the field.
  if (!sheet) return {nullptr, nullptr};
  QLineEdit* edit =
      sheet->findChild<EditableFieldWidget*>(QStringLiteral("deviceNameField"))->lineEdit();
  // With everything selected, typed text replaces the old name instead of adding to it.
  edit->selectAll();
  return {sheet, edit};
}

class CouplingPageTest : public AppTestEnv {
 protected:
  void SetUp() override {
    AppTestEnv::SetUp();
    ASSERT_EQ(runTask(ovInitFileFunctions()), true);
    // The device state checks the network when it is first made: never with a real lookup,
    // which could still be waiting when the test ends.
    HostLookup::setInstanceForTests(hostLookup);
    // Comes after the fake lookup is in place, so a device state made from here on finds it.
    DeviceState::resetForTests();
    openUi(Brightness::light);
  }
  void TearDown() override {
    // The window goes first and its pending events are drained while the device state and the fake
    // lookup still exist.
    ui.reset();
    UiFixture::processEvents();
    DeviceState::resetForTests();
    HostLookup::setInstanceForTests(nullptr);
    AppTestEnv::TearDown();
  }
  void openUi(Brightness brightness) {
    // Assigning alone would build the new window before destroying the old one; the reset keeps
    // two from existing at once when a test reopens in another brightness.
    ui.reset();
    ui = std::make_unique<UiFixture>(brightness, 1000, 1000);
    ui->navigator.addRoute(kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui->navigator.showRoute(kHomeRoute);
  }
  // Pushes the page without awaiting the push, then runs events so that it becomes current. The
  // result is null when the current widget is not a W.
  template <class W>
  W* show(const QString& route, std::function<W*()> build) {
    runDetached(ui->navigator.push(route, [build](const QVariant&) { return build(); }, {}),
                QStringLiteral("push"));
    UiFixture::processEvents();
    return qobject_cast<W*>(ui->navigator.currentWidget());
  }
  // Searches below the current page only, so neither the page itself nor a page underneath is
  // found.
  template <class W = QWidget>
  W* find(const QString& name) const {
    QWidget* top = ui->navigator.currentWidget();
    return top ? top->findChild<W*>(name) : nullptr;
  }
  QString shot(const QString& name) const {
    return name + (ui->theme.brightness() == Brightness::dark ? "_dark" : "_light");
  }
  static std::optional<AlertRequest> alert() { return AlertDialogService::instance().topAlert(); }

  std::shared_ptr<FakeHostLookup> hostLookup = std::make_shared<FakeHostLookup>();
  std::unique_ptr<UiFixture> ui;
};

}  // namespace mervo::test
