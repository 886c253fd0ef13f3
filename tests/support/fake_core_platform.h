// Fakes of the platform layers of the application core: package information, host lookup,
// device information, screen brightness and the icon table.
#pragma once

#include "functions/errors.h"
#include "platform/device_info_source.h"
#include "platform/host_lookup.h"
#include "platform/package_info_source.h"
#include "platform/screen_brightness.h"
#include "ui/theme/platform_icons_hook.h"

#include <coroutine>
#include <deque>
#include <optional>

namespace mervo::test {

class FakePackageInfoSource : public PackageInfoSource {
 public:
  std::optional<PackageInfo> info =
      PackageInfo{QStringLiteral("Mervo"), QStringLiteral("net.mervo.app"), QStringLiteral("2.1.0"),
                  QStringLiteral("517")};
  QCoro::Task<std::optional<PackageInfo>> packageInfo() override { co_return info; }
};

// Answers each lookup from the script: addresses, an error, or a hang (until release()).
class FakeHostLookup : public HostLookup {
 public:
  // lookup() checks these in a fixed order: hang first, then error, then addresses. An answer with
  // both error and addresses set therefore throws.
  struct Answer {
    QStringList addresses;
    std::optional<QString> error;
    bool hang = false;
  };
  static Answer online() { return {{QStringLiteral("127.0.0.1")}, std::nullopt, false}; }
  static Answer failure() { return {{}, QStringLiteral("Host not found"), false}; }
  static Answer hanging() { return {{}, std::nullopt, true}; }

  std::deque<Answer> script;
  Answer standing = online();
  QStringList hosts;

  QCoro::Task<QStringList> lookup(QString host) override {
    // Recorded before the outcome is chosen, so failed and hanging lookups show up here too.
    hosts << host;
    Answer answer = standing;
    if (!script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    if (answer.hang) {
      // Shared between this coroutine and _hangs: releaseAll() may drop its reference, while the
      // one held here keeps the awaiter's raw pointer valid until the coroutine has gone past it.
      auto state = std::make_shared<Hang>();
      _hangs.push_back(state);
      HangAwaiter awaiter{state.get()};
      co_await awaiter;
      throw MervoError(QStringLiteral("released"));
    }
    if (answer.error) throw MervoError(*answer.error);
    co_return answer.addresses;
  }

  // Ends every hanging lookup with an error.
  void releaseAll() {
    // The list is emptied first because resume() runs the waiting coroutine, and possibly its
    // caller, right here. A new hanging lookup started that way goes into the fresh _hangs instead
    // of growing the vector being walked, and waits for the next releaseAll().
    auto hangs = std::exchange(_hangs, {});
    for (auto& h : hangs) {
      h->released = true;
      // Clearing waiter before the resume means the handle is resumed once at most.
      if (auto handle = std::exchange(h->waiter, nullptr)) handle.resume();
    }
  }

 private:
  struct Hang {
    std::coroutine_handle<> waiter;
    bool released = false;
  };
  struct HangAwaiter {
    Hang* hang;
    bool await_ready() const noexcept { return hang->released; }
    void await_suspend(std::coroutine_handle<> h) noexcept { hang->waiter = h; }
    void await_resume() const noexcept {}
  };
  std::vector<std::shared_ptr<Hang>> _hangs;
};

class FakeDeviceInfoSource : public DeviceInfoSource {
 public:
  PlatformDeviceInfo info{QStringLiteral("DESK-1"),
                          QStringLiteral("10.0.19045"),
                          QStringLiteral("22H2"),
                          10,
                          0,
                          QStringLiteral("Windows 10 Pro"),
                          {{QStringLiteral("computerName"), QStringLiteral("DESK-1")}}};
  bool cameras = false;
  QCoro::Task<PlatformDeviceInfo> deviceInfo() override {
    PlatformDeviceInfo copy = info;  // QCoro 0.8 moves from a returned member
    co_return copy;
  }
  QCoro::Task<QStringList> availableCameras() override {
    // Without cameras the call throws; it does not return an empty list.
    if (!cameras) throw MervoError(QStringLiteral("no camera"));
    co_return QStringList{QStringLiteral("cam0")};
  }
};

class FakeScreenBrightness : public ScreenBrightness {
 public:
  double system = 0.4;
  std::optional<double> application;
  bool fail = false;
  QCoro::Task<double> systemBrightness() override {
    if (fail) throw MervoError(QStringLiteral("no brightness"));
    co_return system;
  }
  QCoro::Task<double> applicationBrightness() override {
    if (fail) throw MervoError(QStringLiteral("no brightness"));
    // By default both readings are 0.4. After setApplicationBrightness(0.7) this one returns 0.7
    // while systemBrightness() stays at 0.4, and a reset brings back 0.4.
    co_return application.value_or(system);
  }
  QCoro::Task<> setApplicationBrightness(double value) override {
    // Checked before the assignment, so a refused call leaves the earlier value in place.
    if (fail) throw MervoError(QStringLiteral("no brightness"));
    application = value;
    co_return;
  }
  QCoro::Task<> resetApplicationBrightness() override {
    if (fail) throw MervoError(QStringLiteral("no brightness"));
    application.reset();
    co_return;
  }
};

class FakePlatformIcons : public PlatformIconsHook {
 public:
  int calls = 0;
  void initIcons() override { ++calls; }
};

}  // namespace mervo::test
