// The program's own start (the host of mervo2, its screens and plug-ins) for the journey tests,
// driven over standard input as a user drives it: widgets are found by objectName and get Qt's
// test events. It is a test program only; the shipped binary has no such input.
//
//   mervo_ui_client --data DIR --ca FILE --port N [--timing standard|test] [--shots DIR]
//
// Offscreen; MERVO_UI_CLIENT_PLATFORM=xcb puts it on an X display instead (Xvfb with a window
// manager, so that its dialogs take the focus and the keys).
//
// Each input line is a JSON object {"cmd": NAME, ...}; each answer one output line "@@ " + a
// JSON object with "cmd", "ok" and the command's fields ("error" when not ok). A widget is
// named by "name" (its objectName), optionally narrowed by "within" (the objectName of a
// visible ancestor), "text" (a part of its text), "property" with "value" (a dynamic property of
// the widget) and "index" (among the matches, in tree order);
// only visible widgets count.
//
//   wait     until the widget is there ("gone": true: until it is not), at most "ms"
//   click    a left click at its centre once it is enabled ("button": "right" for the
//            secondary one)
//   press    the left button down at its centre, until "release"
//   type     "keys" typed into it (or its text field), one key event per character
//   key      "key" (a Qt::Key name without the prefix, e.g. "Return") with "modifiers"
//   texts    the texts shown under it, in tree order
//   tree     the visible named widgets under it: class, name, text, geometry
//   chooseFiles  the answer ("paths") of the next system file dialog
//   grab     a PNG of the window at "--shots"/"file", once no fade, growth or slide runs in a
//            visible window (at most "ms", 5 s by default; "moving" names what still runs)
//   quit     the tray menu's Quit
#include "application/timing_profile.h"
#include "config/application_configuration.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/file_functions.h"
#include "host_main.h"
#include "platform/aac_file_writer.h"
#include "platform/audio_recorder.h"
#include "platform/media_player.h"
#include "platform/package_info_source.h"
#include "support/fake_core_platform.h"
#include "support/fake_file_platform.h"
#include "support/rsa_pool.h"
#include "ui/kernel/clock_animation.h"
#include "ui/root/main_window.h"
#include "ui/shared/tray_service.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

namespace mervo::ui_client {
namespace {

using namespace std::chrono_literals;

// No microphone offscreen: a recording is a tone of 1.5 s per take, encoded by the real AAC
// writer, so that the player measures its length as it does for a spoken one.
class ToneRecorder final : public AudioRecorder {
 public:
  ToneRecorder() { AudioRecorder::setInstanceForTests(this); }
  ~ToneRecorder() override { AudioRecorder::setInstanceForTests(nullptr); }
  ToneRecorder(const ToneRecorder&) = delete;
  ToneRecorder& operator=(const ToneRecorder&) = delete;

  void start(AudioRecordingSettings settings, QString path) override {
    _settings = settings;
    _path = std::move(path);
  }
  QCoro::Task<std::optional<QString>> stop() override {
    std::optional<QString> written;
    if (_path) {
      AacFileWriter writer;
      const qsizetype frames = _settings.sampleRate * 3 / 2;
      std::vector<qint16> samples(std::size_t(frames * _settings.channels));
      for (qsizetype i = 0; i < frames; ++i) {
        const double wave = std::sin(2.0 * M_PI * 440.0 * double(i) / _settings.sampleRate);
        for (int c = 0; c < _settings.channels; ++c) {
          samples[std::size_t(i * _settings.channels + c)] = qint16(wave * 8000);
        }
      }
      if (writer.open(*_path, _settings) && writer.write(samples.data(), frames) &&
          writer.finish()) {
        written = _path;
      }
    }
    _path.reset();
    co_return written;
  }

 private:
  AudioRecordingSettings _settings;
  std::optional<QString> _path;
};

struct Options {
  QString data;
  QString ca;
  int port = 0;
  TimingProfile timing = TimingProfile::test;
  QString shots;
};

QPointer<MainWindow> g_window;
test::FixedOpenDialog* g_openDialog = nullptr;
Options g_options;
std::deque<QJsonObject> g_commands;
bool g_running = false;
std::string g_input;

void answer(QJsonObject object) {
  const QByteArray line = "@@ " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
  std::fflush(stdout);
}

QJsonObject failure(const QString& error) {
  return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QString field(const QJsonObject& command, const char* key) {
  return command.value(QLatin1String(key)).toString();
}

// What the widget shows as text, if it is a kind that shows one.
std::optional<QString> shownText(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    // Rich text as the user reads it: line breaks as "\n", no markup.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return edit->toPlainText();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->toPlainText();
  // Widgets that draw their text themselves name it for screen readers.
  if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
  return std::nullopt;
}

// The texts shown by the widget and its visible descendants, in tree order.
QStringList textsUnder(const QWidget* widget) {
  QStringList texts;
  if (!widget->isVisible()) return texts;
  if (const auto text = shownText(widget); text && !text->isEmpty()) texts << *text;
  for (const QObject* child : widget->children()) {
    if (const auto* sub = qobject_cast<const QWidget*>(child); sub && !sub->isWindow()) {
      texts << textsUnder(sub);
    }
  }
  return texts;
}

QList<QWidget*> visibleWindows() {
  QList<QWidget*> windows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible()) windows << top;
  }
  return windows;
}

// The visible widgets with the name (all visible widgets for ""), in tree order.
void collect(QWidget* widget, const QString& name, QList<QWidget*>& found) {
  if (!widget->isVisible()) return;
  if (name.isEmpty() || widget->objectName() == name) found << widget;
  for (QObject* child : widget->children()) {
    if (auto* sub = qobject_cast<QWidget*>(child); sub && !sub->isWindow()) {
      collect(sub, name, found);
    }
  }
}

QList<QWidget*> matching(const QJsonObject& command) {
  QList<QWidget*> roots = visibleWindows();
  const QString within = field(command, "within");
  if (!within.isEmpty()) {
    QList<QWidget*> ancestors;
    for (QWidget* root : roots) collect(root, within, ancestors);
    roots = ancestors;
  }
  QList<QWidget*> found;
  for (QWidget* root : roots) collect(root, field(command, "name"), found);
  // A dynamic property the screen sets for its state, e.g. "previewElement": "ready".
  const QString property = field(command, "property");
  if (!property.isEmpty()) {
    QList<QWidget*> withValue;
    for (QWidget* widget : found) {
      if (widget->property(property.toLatin1().constData()).toString() == field(command, "value")) {
        withValue << widget;
      }
    }
    found = withValue;
  }
  const QString part = field(command, "text");
  if (!part.isEmpty()) {
    QList<QWidget*> withText;
    for (QWidget* widget : found) {
      if (textsUnder(widget).join(QLatin1Char('\n')).contains(part)) withText << widget;
    }
    found = withText;
  }
  return found;
}

QWidget* target(const QJsonObject& command) {
  const QList<QWidget*> found = matching(command);
  const int index = command.value(QStringLiteral("index")).toInt(0);
  return index < found.size() ? found[index] : nullptr;
}

QJsonObject notFound(const QJsonObject& command) {
  return failure(QStringLiteral("no visible widget ") + field(command, "name"));
}

// The field that takes the keys: the widget itself or its first text field.
QWidget* keyReceiver(QWidget* widget) {
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
      qobject_cast<QPlainTextEdit*>(widget)) {
    return widget;
  }
  if (auto* line = widget->findChild<QLineEdit*>()) return line;
  if (auto* edit = widget->findChild<QTextEdit*>()) return edit;
  if (auto* plain = widget->findChild<QPlainTextEdit*>()) return plain;
  return widget;
}

Qt::KeyboardModifiers modifiersOf(const QJsonObject& command) {
  Qt::KeyboardModifiers modifiers;
  for (const QJsonValue& value : command.value(QStringLiteral("modifiers")).toArray()) {
    const QString name = value.toString();
    if (name == QLatin1String("shift")) modifiers |= Qt::ShiftModifier;
    if (name == QLatin1String("control")) modifiers |= Qt::ControlModifier;
    if (name == QLatin1String("alt")) modifiers |= Qt::AltModifier;
    if (name == QLatin1String("keypad")) modifiers |= Qt::KeypadModifier;
  }
  return modifiers;
}

QCoro::Task<QJsonObject> waitFor(QJsonObject command) {
  const bool gone = command.value(QStringLiteral("gone")).toBool(false);
  const qint64 end =
      Clock::instance().monotonicMs() + command.value(QStringLiteral("ms")).toInt(30000);
  while ((target(command) == nullptr) != gone) {
    if (Clock::instance().monotonicMs() > end) {
      co_return failure(QStringLiteral("timed out waiting for ") + field(command, "name"));
    }
    co_await Clock::instance().sleep(25ms);
  }
  co_return QJsonObject{{QStringLiteral("ok"), true}};
}

// What a pointer at the widget's centre reaches: the topmost widget there, which must be the
// widget or one of its own; `point` in its coordinates.
QWidget* underPointer(QWidget* widget, QPoint& point) {
  QWidget* window = widget->window();
  const QPoint inWindow = widget->mapTo(window, widget->rect().center());
  QWidget* hit = window->childAt(inWindow);
  if (!hit) hit = window;
  if (hit != widget && !widget->isAncestorOf(hit)) return nullptr;
  point = hit->mapFrom(window, inWindow);
  return hit;
}

QJsonObject covered(const QJsonObject& command) {
  return failure(QStringLiteral("covered by another widget: ") + field(command, "name"));
}

// A page that slides in or a sheet that fades out covers the widget for a moment, a button
// is greyed out while its last action runs: the pointer waits as a person would, at most "ms"
// (10 s by default).
QCoro::Task<QJsonObject> click(QJsonObject command) {
  const qint64 end =
      Clock::instance().monotonicMs() + command.value(QStringLiteral("ms")).toInt(10000);
  QWidget* widget = target(command);
  QPoint point;
  QWidget* hit = widget ? underPointer(widget, point) : nullptr;
  while ((!hit || !widget->isEnabled()) && Clock::instance().monotonicMs() <= end) {
    co_await Clock::instance().sleep(25ms);
    widget = target(command);
    hit = widget ? underPointer(widget, point) : nullptr;
  }
  if (!widget) co_return notFound(command);
  if (!hit) co_return covered(command);
  if (!widget->isEnabled())
    co_return failure(QStringLiteral("disabled: ") + field(command, "name"));
  const Qt::MouseButton button =
      field(command, "button") == QLatin1String("right") ? Qt::RightButton : Qt::LeftButton;
  QTest::mouseClick(hit, button, {}, point);
  co_return QJsonObject{{QStringLiteral("ok"), true}};
}

// A press held until "release": a long press is the time between the two commands.
QJsonObject press(const QJsonObject& command, bool down) {
  QWidget* widget = target(command);
  if (!widget) return notFound(command);
  QPoint point;
  QWidget* hit = underPointer(widget, point);
  if (!hit) return covered(command);
  if (down) {
    QTest::mousePress(hit, Qt::LeftButton, {}, point);
  } else {
    QTest::mouseRelease(hit, Qt::LeftButton, {}, point);
  }
  return QJsonObject{{QStringLiteral("ok"), true}};
}

QJsonObject type(const QJsonObject& command) {
  QWidget* widget = target(command);
  if (!widget) return notFound(command);
  QWidget* receiver = keyReceiver(widget);
  receiver->setFocus(Qt::MouseFocusReason);
  // One event per code point, as a keyboard or an input method delivers emoji.
  const QString keys = field(command, "keys");
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const qsizetype length = keys[i].isHighSurrogate() && i + 1 < keys.size() ? 2 : 1;
    const QString text = keys.mid(i, length);
    i += length - 1;
    const char16_t unit = text.front().unicode();
    Qt::Key key = Qt::Key_unknown;
    if (length == 1 && unit >= u'a' && unit <= u'z')
      key = Qt::Key(Qt::Key_A + (unit - u'a'));
    else if (length == 1 && unit >= 0x20 && unit < 0x7f)
      key = Qt::Key(QChar(unit).toUpper().unicode());
    QTest::sendKeyEvent(QTest::Press, receiver, key, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, receiver, key, text, Qt::NoModifier);
  }
  return QJsonObject{{QStringLiteral("ok"), true}};
}

QJsonObject key(const QJsonObject& command) {
  QWidget* widget =
      field(command, "name").isEmpty() ? QApplication::focusWidget() : target(command);
  if (!widget) return notFound(command);
  const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
  bool known = false;
  const int code = keys.keyToValue(("Key_" + field(command, "key")).toLatin1(), &known);
  if (!known) return failure(QStringLiteral("unknown key ") + field(command, "key"));
  QTest::keyClick(keyReceiver(widget), Qt::Key(code), modifiersOf(command));
  return QJsonObject{{QStringLiteral("ok"), true}};
}

QJsonObject texts(const QJsonObject& command) {
  QJsonArray all;
  for (QWidget* widget : matching(command))
    all.append(QJsonArray::fromStringList(textsUnder(widget)));
  return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("texts"), all}};
}

QJsonObject tree(const QJsonObject& command) {
  QList<QWidget*> roots = field(command, "name").isEmpty() ? visibleWindows() : matching(command);
  QJsonArray rows;
  for (QWidget* root : roots) {
    QList<QWidget*> all;
    collect(root, QString(), all);
    for (QWidget* widget : all) {
      if (widget->objectName().isEmpty() && !shownText(widget)) continue;
      const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
      rows.append(QJsonObject{
          {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
          {QStringLiteral("name"), widget->objectName()},
          {QStringLiteral("text"), shownText(widget).value_or(QString())},
          {QStringLiteral("geometry"), QStringLiteral("%1,%2 %3x%4")
                                           .arg(area.x())
                                           .arg(area.y())
                                           .arg(area.width())
                                           .arg(area.height())}});
    }
  }
  return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("widgets"), rows}};
}

// The owners of the animations that run in the visible windows now: fades, growths, slides.
// Endless ones (spinners) never settle and do not count.
QStringList moving() {
  QStringList owners;
  const auto ownerOf = [](const QObject* animation) {
    const QObject* owner = animation->parent();
    while (owner && owner->objectName().isEmpty()) owner = owner->parent();
    return QString::fromLatin1(animation->parent() ? animation->parent()->metaObject()->className()
                                                   : "?") +
           QLatin1Char('/') + (owner ? owner->objectName() : QString());
  };
  for (QWidget* window : visibleWindows()) {
    for (const ClockAnimation* animation : window->findChildren<ClockAnimation*>()) {
      if (animation->isRunning()) owners << ownerOf(animation);
    }
    for (const QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>()) {
      if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0) {
        owners << ownerOf(animation);
      }
    }
  }
  return owners;
}

QCoro::Task<QJsonObject> grab(QJsonObject command) {
  // A screenshot of a dialog halfway through its fade shows a pale page, and one halfway
  // through a growth cuts its content.
  const qint64 end =
      Clock::instance().monotonicMs() + command.value(QStringLiteral("ms")).toInt(5000);
  QStringList still = moving();
  while (!still.isEmpty() && Clock::instance().monotonicMs() <= end) {
    co_await Clock::instance().sleep(25ms);
    still = moving();
  }
  if (!still.isEmpty()) {
    QJsonObject result =
        failure(QStringLiteral("still moving: ") + still.join(QStringLiteral(", ")));
    result.insert(QStringLiteral("moving"), QJsonArray::fromStringList(still));
    co_return result;
  }
  // The last frame's layout and paint requests are handled before the window is drawn.
  QCoreApplication::sendPostedEvents();
  QWidget* window = g_window && g_window->isVisible() ? g_window.data() : nullptr;
  if (!window) co_return failure(QStringLiteral("no window"));
  const QString path = QDir(g_options.shots).filePath(field(command, "file"));
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!window->grab().save(path)) co_return failure(QStringLiteral("not written: ") + path);
  co_return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("path"), path}};
}

// What the next open-file dialog answers: "paths", or nothing for a cancel.
QJsonObject chooseFiles(const QJsonObject& command) {
  if (!g_openDialog) return failure(QStringLiteral("no dialog layer"));
  if (command.contains(QStringLiteral("paths"))) {
    QStringList paths;
    for (const QJsonValue& path : command.value(QStringLiteral("paths")).toArray())
      paths << path.toString();
    g_openDialog->answer = paths;
  } else {
    g_openDialog->answer.reset();
  }
  return QJsonObject{{QStringLiteral("ok"), true}};
}

QJsonObject status(const QJsonObject&) {
  return QJsonObject{{QStringLiteral("ok"), true},
                     {QStringLiteral("window"), bool(g_window)},
                     {QStringLiteral("visible"), g_window && g_window->isVisible()}};
}

QCoro::Task<QJsonObject> run(QJsonObject command) {
  const QString name = field(command, "cmd");
  if (name == QLatin1String("wait")) {
    auto waiting = waitFor(command);
    QJsonObject result = co_await std::move(waiting);
    co_return result;
  }
  if (name == QLatin1String("click")) {
    auto clicking = click(command);
    QJsonObject result = co_await std::move(clicking);
    co_return result;
  }
  if (name == QLatin1String("press")) co_return press(command, true);
  if (name == QLatin1String("release")) co_return press(command, false);
  if (name == QLatin1String("type")) co_return type(command);
  if (name == QLatin1String("key")) co_return key(command);
  if (name == QLatin1String("texts")) co_return texts(command);
  if (name == QLatin1String("tree")) co_return tree(command);
  if (name == QLatin1String("grab")) {
    auto grabbing = grab(command);
    QJsonObject result = co_await std::move(grabbing);
    co_return result;
  }
  if (name == QLatin1String("status")) co_return status(command);
  if (name == QLatin1String("chooseFiles")) co_return chooseFiles(command);
  if (name == QLatin1String("quit")) {
    // The answer first: the process ends inside the quit.
    answer(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("cmd"), name}});
    co_await TrayService::instance().onTrayMenuItemClick(QStringLiteral("quit"));
    co_return QJsonObject{};
  }
  co_return failure(QStringLiteral("unknown command"));
}

QCoro::Task<> drain() {
  g_running = true;
  while (!g_commands.empty()) {
    const QJsonObject command = g_commands.front();
    g_commands.pop_front();
    auto running = run(command);
    QJsonObject result = co_await std::move(running);
    if (result.isEmpty()) continue;
    result.insert(QStringLiteral("cmd"), field(command, "cmd"));
    answer(result);
  }
  g_running = false;
}

void readCommands(QSocketNotifier* notifier) {
  char buffer[4096];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
  if (count <= 0) {
    notifier->setEnabled(false);
    return;
  }
  g_input.append(buffer, static_cast<std::size_t>(count));
  for (std::size_t end; (end = g_input.find('\n')) != std::string::npos;) {
    const QByteArray line = QByteArray::fromStdString(g_input.substr(0, end));
    g_input.erase(0, end + 1);
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) {
      answer(failure(QStringLiteral("not a JSON object")));
      continue;
    }
    g_commands.push_back(document.object());
  }
  if (!g_running && !g_commands.empty()) runDetached(drain(), QStringLiteral("ui client"));
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    const QString value = QString::fromLocal8Bit(argv[i + 1]);
    if (name == QLatin1String("--data")) {
      options.data = value;
    } else if (name == QLatin1String("--ca")) {
      options.ca = value;
    } else if (name == QLatin1String("--port")) {
      options.port = value.toInt();
    } else if (name == QLatin1String("--shots")) {
      options.shots = value;
    } else if (name == QLatin1String("--timing")) {
      const auto profile = timingProfileFromName(value);
      if (!profile) return std::nullopt;
      options.timing = *profile;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || options.data.isEmpty() || options.ca.isEmpty() || options.port <= 0) {
    return std::nullopt;
  }
  return options;
}

// The folders, trusted root and backend port of this data directory, as the driver sets them.
bool prepare(const Options& options) {
  const QDir data(options.data);
  for (const char* folder : {"support", "cache", "tmp", "assets/rsrc/ca"}) {
    if (!data.mkpath(QLatin1String(folder))) return false;
  }
  const QString root = data.filePath(QStringLiteral("assets/rsrc/ca/isrgrootx1.pem"));
  QFile::remove(root);
  if (!QFile::copy(options.ca, root)) return false;
  setAssetOverrideDirectoryForTests(data.filePath(QStringLiteral("assets")));
  setPlatformDirectoriesForTests(PlatformDirectories{data.filePath(QStringLiteral("support")),
                                                     data.filePath(QStringLiteral("cache")),
                                                     data.filePath(QStringLiteral("tmp"))});
  PackageInfoSource::setInstanceForTests(std::make_shared<test::FakePackageInfoSource>());
  ApplicationConfiguration::setConfigServerPortForTests(options.port);
  applyTimingProfile(options.timing);
  // No sound card here: players open their files and measure them without one.
  setMediaAudioOutputForTests(QStringLiteral("null"));
  return true;
}

}  // namespace
}  // namespace mervo::ui_client

int main(int argc, char** argv) {
  using namespace mervo::ui_client;
  const auto options = parse(argc, argv);
  if (!options) {
    std::fputs(
        "usage: mervo_ui_client --data DIR --ca FILE --port N [--timing standard|test] "
        "[--shots DIR]\n",
        stderr);
    return 2;
  }
  g_options = *options;
  mervo::test::installRsaPool();
  // Offscreen unless a platform is asked for (xcb on an X server such as Xvfb), where looks
  // that differ on a display show.
  const QByteArray platform = qgetenv("MERVO_UI_CLIENT_PLATFORM");
  qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
  // The single-instance lock lives under the data home: one per data directory.
  qputenv("XDG_DATA_HOME", QDir(options->data).filePath(QStringLiteral("home")).toLocal8Bit());
  // A wired desktop whatever the machine's interfaces; no microphone offscreen.
  static mervo::test::FakeConnectivity connectivity;
  static std::optional<ToneRecorder> recorder;
  // The system's file dialog is not a widget of ours: its answer comes with "chooseFiles".
  static std::optional<mervo::test::FixedOpenDialog> openDialog;
  mervo::HostHooks hooks;
  hooks.beforeStart = [](QApplication& application, std::function<void()> start) {
    if (!prepare(g_options)) {
      std::fputs("cannot prepare the data directory\n", stderr);
      std::_Exit(1);
    }
    recorder.emplace();
    openDialog.emplace();
    g_openDialog = &*openDialog;
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier] { readCommands(notifier); });
    start();
  };
  hooks.mainWindowCreated = [](mervo::MainWindow* window) { g_window = window; };
  char* hostArguments[] = {argv[0], nullptr};
  int hostCount = 1;
  const int code = mervo::hostMain(hostCount, hostArguments, hooks);
  g_openDialog = nullptr;
  openDialog.reset();
  recorder.reset();
  std::fflush(stdout);
  return code;
}
