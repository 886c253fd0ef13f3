// The send-attachments dialog over a recording fake of its services, with sparse files of known
// sizes in a temporary directory.
#pragma once

#include "composer_fixture.h"

#include "config/application_configuration.h"
#include "model/group.h"
#include "model/group_types.h"
#include "ui/composer/send_attachment_presenter.h"
#include "ui/composer/send_attachment_widget.h"
#include "ui/widgets/alert_dialog.h"

#include <QFile>

namespace mervo::test {

// Typed as qint64, so products such as 200 * kMiB are computed in 64 bits.
inline constexpr qint64 kMiB = 1024 * 1024;

// Replaces the services while it lives. Hand-overs are recorded instead of carried out, file
// lengths come from the base class, and two gates can hold either call so that a test can act in
// between. Both gates let calls through until a test closes them.
class FakeSendAttachmentServices : public SendAttachmentServices {
 public:
  struct HandOver {
    QString chat;
    bool lastChat = false;
    std::vector<std::optional<QString>> files;
    std::vector<std::optional<QString>> descriptions;
    std::vector<std::optional<MessageConfiguration>> configurations;
    std::optional<CitationContent> citation;
    // The presenter's state when the processor was called.
    int totalCount = 0;
    int chatNumber = 0;
    int doneCount = 0;
  };

  FakeSendAttachmentServices() { SendAttachmentServices::install(this); }
  ~FakeSendAttachmentServices() override { SendAttachmentServices::install(nullptr); }

  QCoro::Task<bool> addNewOutgoingAttachmentsMessage(
      QString chatGuid, std::optional<CitationContent> citation,
      std::vector<std::optional<MessageConfiguration>> configurations, bool lastChat,
      std::vector<std::optional<QString>> descriptions, std::function<void(int)> progress,
      std::vector<std::optional<QString>> files) override {
    HandOver handOver{chatGuid, lastChat, files, descriptions, configurations, citation};
    // Read before the wait below, so the record shows the presenter as it was on entry. The
    // pointer empties itself when the presenter is destroyed, hence the second check in the loop,
    // which runs after the wait.
    if (presenter) {
      handOver.totalCount = presenter->totalCount();
      handOver.chatNumber = presenter->currentChatNumber();
      handOver.doneCount = presenter->doneCount();
    }
    // Recorded before the gate, so a test that closed it can already see the hand-over while the
    // sending is still under way.
    handOvers.push_back(handOver);
    co_await handOverGate.wait();
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Reports the zero-based index, then notes the percentage the presenter makes of it: for the
      // first of 6 files in total that is 16.
      progress(int(i));
      if (presenter) percents << presenter->percentDone();
    }
    co_return true;
  }
  QCoro::Task<std::optional<qint64>> fileLength(QString path) override {
    // Holds one path, so another file's length can overtake it. lengthsRead rises after the read,
    // so a held one isn't counted yet.
    if (slowPath == path) co_await lengthGate.wait();
    auto reading = SendAttachmentServices::fileLength(path);
    const std::optional<qint64> length = co_await std::move(reading);
    ++lengthsRead;
    co_return length;
  }
  bool requireAttachmentDescription(const Chat*) const override { return requireDescription; }
  SendVideoQuality sentVideoQuality(const Chat*) const override {
    return SendVideoQuality::standardQuality();
  }

  std::vector<HandOver> handOvers;
  QList<int> percents;
  CoroutineGate handOverGate;
  CoroutineGate lengthGate;
  QString slowPath;
  int lengthsRead = 0;
  bool requireDescription = false;
  // Set by the fixture's presenter() and showDialog(); the latest one wins.
  QPointer<SendAttachmentPresenter> presenter;
};

class SendAttachmentTest : public ComposerTest {
 protected:
  void SetUp() override {
    ComposerTest::SetUp();
    ASSERT_TRUE(files.isValid());
    ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
  }
  void TearDown() override {
    // The dialog goes first, while configuration and services are still in place. If it has
    // already closed itself the pointer is null and the delete does nothing.
    delete dialog.data();
    UiFixture::processEvents();
    ApplicationConfiguration::resetForTests();
    ComposerTest::TearDown();
  }

  // A sparse file of that size: nothing is written out.
  QString file(const QString& name, qint64 size) {
    const QString path = files.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(out.resize(size));
    return path;
  }
  static std::shared_ptr<Group> group(const QString& guid, const QString& name) {
    return std::make_shared<Group>(guid, GroupType::regular, name, QString(), QStringList{},
                                   QStringList{}, QStringList{}, std::nullopt, std::nullopt);
  }
  // Reads sharedConfiguration and initialText at the time of the call, so set them first. An empty
  // list of chats means kChatA.
  SendAttachmentInputs inputs(QStringList paths, std::vector<std::shared_ptr<Chat>> chats = {}) {
    SendAttachmentInputs in;
    in.chats = chats.empty() ? std::vector<std::shared_ptr<Chat>>{services.chats[kChatA]}
                             : std::move(chats);
    in.files = std::move(paths);
    in.configuration = sharedConfiguration;
    in.text = initialText;
    in.onSend = [this] { ++dialogSends; };
    return in;
  }
  // A presenter after its first build, its size check done.
  std::unique_ptr<SendAttachmentPresenter> presenter(SendAttachmentInputs in, bool wait = true) {
    auto p = std::make_unique<SendAttachmentPresenter>(std::move(in));
    fake.presenter = p.get();
    p->rebuild();
    // A test with a closed lengthGate has to skip this wait, as settle() would run into its 5
    // seconds and fail.
    if (wait) settle(*p);
    return p;
  }
  // The dialog on its own route.
  SendAttachmentWidget* showDialog(SendAttachmentInputs in) {
    dialog = new SendAttachmentWidget(std::move(in));
    fake.presenter = dialog->presenter();
    ui.pages->addWidget(dialog);
    ui.pages->setCurrentWidget(dialog);
    ui.window.activateWindow();
    // Runs the pages' growth to its end, so a test starts with pages at full scale.
    ui.advance(SendAttachmentWidget::kGrowth);
    settle(*dialog->presenter());
    return dialog;
  }
  // Until the size checks have answered and the redraws are done.
  static void settle(const SendAttachmentPresenter& p) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.sizeCheckPending(); }, 5000));
    UiFixture::processEvents();
  }
  template <typename T = QWidget>
  T* find(const char* name) const {
    return dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  bool visible(const char* name) const {
    QWidget* w = find(name);
    // isVisibleTo asks whether the widget would show if the dialog did, so the window's own state
    // plays no part. The result is also false once the dialog is gone, since find() then gives
    // null.
    return w && w->isVisibleTo(dialog);
  }

  // Declared before the fake, so the directory is removed after the fake has been uninstalled.
  QTemporaryDir files;
  FakeSendAttachmentServices fake;
  std::shared_ptr<MessageConfiguration> sharedConfiguration;
  QString initialText;
  int dialogSends = 0;
  QPointer<SendAttachmentWidget> dialog;
};

}  // namespace mervo::test
