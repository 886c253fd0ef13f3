// The platform's file-open dialog on a real X display, as a user sees it: a grab of the root
// window must show the dialog's contents, not a black rectangle. Runs only under the xcb
// platform (scripts/check-file-dialog-x11 starts it under Xvfb); elsewhere it is skipped.
#include "model/private_chat.h"
#include "platform/link_launcher.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/composer_parts.h"
#include "ui/composer/composer_presenter.h"
#include "ui/composer/composer_services.h"
#include "ui/composer/message_input_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::x11_file_dialog_test {
namespace {

// While the dialog runs its own loop: waits until it is up and drawn, grabs the screen where it
// lies and closes it.
class DialogGrabber {
 public:
  DialogGrabber() {
    QObject::connect(&_poll, &QTimer::timeout, &_poll, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible() || ++_tries < 10) return;
      seen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(dialog->geometry());
      dialog->reject();
      _poll.stop();
    });
    _poll.start(100);
  }
  // A drawn dialog holds its labels, fields and list: many colours, little black.
  void expectDrawn(const QString& name) const {
    ASSERT_FALSE(seen.isNull()) << "no dialog came up";
    QSet<QRgb> colours;
    qint64 black = 0;
    qint64 all = 0;
    for (int y = 0; y < seen.height(); y += 2) {
      for (int x = 0; x < seen.width(); x += 2) {
        const QRgb c = seen.pixel(x, y) & 0xFFFFFF;
        colours.insert(c);
        black += c == 0 ? 1 : 0;
        ++all;
      }
    }
    seen.save(QStringLiteral("screenshots/") + name + QStringLiteral(".png"));
    EXPECT_GT(colours.size(), 8) << name.toStdString();
    EXPECT_LT(double(black) / double(all), 0.5) << name.toStdString();
  }
  QImage seen;

 private:
  QTimer _poll;
  int _tries = 0;
};

bool onX11() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

TEST(X11FileDialogTest, TheOpenDialogShowsItsContentsInARootWindowGrab) {
  if (!onX11()) GTEST_SKIP() << "needs an X display (scripts/check-file-dialog-x11)";
  test::UiFixture ui(Brightness::light, 1000, 700);
  DialogGrabber grabber;
  OpenFileRequest request;
  request.allowMultiple = true;
  const auto chosen = test::runTask(OpenFileDialog::instance().chooseFiles(request));
  grabber.expectDrawn(QStringLiteral("x11_file_dialog"));
}

// The composer's own services, but for the microphone, which is not asked here.
class QuietComposerServices final : public ComposerServices {
 public:
  QuietComposerServices() { ComposerServices::install(this); }
  ~QuietComposerServices() override { ComposerServices::install(nullptr); }
  QCoro::Task<bool> microphonePermission(bool) override { co_return false; }
};

TEST(X11FileDialogTest, FromTheAttachmentMenuTheDialogDrawsAndTheComposerShowsItsArc) {
  if (!onX11()) GTEST_SKIP() << "needs an X display (scripts/check-file-dialog-x11)";
  test::UiFixture ui(Brightness::dark, 1000, 700);
  QuietComposerServices services;
  TextEditingController controller;
  MessageInputOptions options;
  options.targets.push_back(std::make_shared<PrivateChat>(
      QStringLiteral("0:{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}"), true));
  options.controller = &controller;
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  auto* composer = new MessageInputWidget(options);
  column->addWidget(composer);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  QTest::mouseClick(composer->findChild<QWidget*>(QStringLiteral("composerAttachments")),
                    Qt::LeftButton);
  test::UiFixture::processEvents();
  QWidget* files = ui.window.findChild<QWidget*>(QStringLiteral("attachmentMenuFiles"));
  ASSERT_TRUE(files);
  DialogGrabber grabber;
  bool busyMeanwhile = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &watch,
                   [&] { busyMeanwhile = busyMeanwhile || composer->presenter()->isBusy(); });
  watch.start(50);
  QTest::mouseClick(files, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !grabber.seen.isNull(); }));
  test::UiFixture::processEvents();
  grabber.expectDrawn(QStringLiteral("x11_file_dialog_from_menu"));
  EXPECT_TRUE(busyMeanwhile);
  EXPECT_FALSE(composer->presenter()->isBusy());
}

}  // namespace
}  // namespace mervo::x11_file_dialog_test
