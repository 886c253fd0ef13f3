// The processors' contact, company and attachment ports as the application installs them: each
// reaches its owner.
#include "api/coupling_service.h"
#include "application/app_state_services.h"
#include "application/attachment_wiring.h"
#include "application/company_wiring.h"
#include "application/contact_wiring.h"
#include "controller/engine_ports.h"
#include "controller/processor_ports.h"
#include "engine_fixture.h"
#include "functions/guid_functions.h"
#include "middleware/attachment_manager.h"
#include "middleware/contact_manager.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/company_encryption_info.h"
#include "model/contact.h"

namespace mervo::processor_wiring_test {
namespace {

// Installs the application's real wiring in each test and checks for an effect in the owner behind
// the port.
class ProcessorWiringTest : public test::EngineTest {
 protected:
  // The ports and the attachment manager are process-wide. Clearing them here also covers a test
  // that stops at a failed assertion before its own uninstall calls.
  void TearDown() override {
    setProcessorPorts({});
    AttachmentManager::resetForTests();
    EngineTest::TearDown();
  }

  // The key consists of k bytes, unlike the s bytes of the secret used below, so an adopted key
  // can be recognised.
  static std::shared_ptr<ChatMessage> messageWithKey(const QString& sender) {
    auto message = std::make_shared<ChatMessage>(ovNewGuid(GuidType::account),
                                                 ovNewGuid(GuidType::privateMessage),
                                                 ChatMessageType::regularMessage);
    message->senderGuid = sender;
    message->key = QByteArray(32, 'k');
    return message;
  }
};

// The contact manager takes the trust status always and the key only when told to.
TEST_F(ProcessorWiringTest, ContactsPortReachesTheContactManager) {
  installContactServices();
  const auto port = processorPorts().contacts;
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->isSystemContact(QString::fromLatin1(ContactManager::kSystemContactGuid)));
  EXPECT_FALSE(port->isSystemContact(QString::fromLatin1(kOtherAccount)));

  const QByteArray secret(32, 's');
  auto contact = std::make_shared<Contact>(QString::fromLatin1(kOtherAccount),
                                           ContactFields{.accountId = "OTHER001"});
  contact->setSharedSecret(secret);
  // With adoptKey off the message's key must be ignored, although the trust status still moves on.
  // The second call differs only in that flag.
  port->collectContactForUpdate(contact, messageWithKey(contact->guid()), false, false);
  // Lets events that are already queued run before the contact is examined.
  QCoreApplication::processEvents();
  EXPECT_EQ(contact->trustStatus(), TrustStatus::messageExchanged);
  EXPECT_EQ(contact->sharedSecret(), secret);

  port->collectContactForUpdate(contact, messageWithKey(contact->guid()), false, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(contact->sharedSecret(), QByteArray(32, 'k'));

  // Looks at the registry again, because the local port pointer still holds the object after the
  // uninstall.
  uninstallContactServices();
  EXPECT_FALSE(processorPorts().contacts);
}

TEST_F(ProcessorWiringTest, CompanyPortReachesTheCompanyFunctions) {
  // The contact services are installed before the company services and removed after them.
  installContactServices();
  installCompanyServices();
  const auto port = processorPorts().company;
  ASSERT_TRUE(port);
  // An empty info leaves no result to check, so the log line bearing the function's name proves
  // that the call got through. The capture must start before the call.
  test::LogCapture logs;
  ASSERT_TRUE(test::runVoidTask(port->processCompanyEncryptionInfo(CompanyEncryptionInfo{})));
  EXPECT_FALSE(logs.messages().filter(QStringLiteral("processCompanyEncryptionInfo: ")).isEmpty())
      << logs.messages().join(u'\n').toStdString();

  uninstallCompanyServices();
  EXPECT_FALSE(processorPorts().company);
  uninstallContactServices();
}

// Only messages with an attachment are queued, each in its own list.
TEST_F(ProcessorWiringTest, AttachmentsPortReachesTheAttachmentManager) {
  // Starts from a fresh manager, since the counts below are absolute.
  AttachmentManager::resetForTests();
  installAttachmentPorts();
  const auto port = processorPorts().attachments;
  ASSERT_TRUE(port);
  auto message = messageWithKey(QString::fromLatin1(kOtherAccount));
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
  port->addMessagesToDownload(message);
  EXPECT_EQ(AttachmentManager::instance().pendingDownloads(), 0u);
  // The same message is refused without an attachment and accepted with one, so the attachment
  // alone makes the difference.
  message->setAttachment(std::make_shared<Attachment>(ovNewGuid()));
  port->addMessagesToDownload(message);
  port->addCouplingMessagesToDownload(message);
  EXPECT_EQ(AttachmentManager::instance().pendingDownloads(), 1u);
  EXPECT_EQ(AttachmentManager::instance().couplingMessages(), 1u);

  // The engine's decryption asks the manager, which knows no record of this attachment.
  const auto engine = enginePorts().attachments;
  ASSERT_TRUE(engine);
  test::LogCapture logs;
  const auto path = test::runTask(engine->decryptAttachment(message, message->attachment()));
  // There are two levels here: the task has to finish with a value, and that value has to be an
  // empty path.
  ASSERT_TRUE(path);
  EXPECT_FALSE(*path);
  EXPECT_TRUE(logs.messages().contains(QStringLiteral("decryptAttachment: No file record!")));
}

// The managers' wiring installs the coupling computations up front.
TEST_F(ProcessorWiringTest, ManagerServicesInstallTheCouplingFunctions) {
  // Cleared first, so that an instance left by earlier code can't satisfy the check.
  CouplingFunctions::setInstance(nullptr);
  installManagerServices();
  EXPECT_TRUE(CouplingFunctions::instance());
  uninstallManagerServices();
  CouplingFunctions::setInstance(nullptr);
}

}  // namespace
}  // namespace mervo::processor_wiring_test
