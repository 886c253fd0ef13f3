/*
 * Checks how chat messages are turned into their protobuf wire form and back, with real RSA and
 * AES on top of fake services. The fixture knows two users with one key pair each and a group with
 * a fixed key. Whoever is signed in at the moment of a call decides the role, so tests encode as
 * one user, swap the account and decode the same wire message as the other. Later tests build,
 * damage or mutate wire messages themselves; a refused message shows as an empty result, mostly
 * together with a log line.
 */
#include "api/pb_functions.h"

#include "functions/guid_functions.h"
#include "model/chat.h"
#include "model/pb_time.h"
#include "security/crypto_error.h"
#include "security/openssl_cli.h"
#include "support/fake_clock.h"
#include "support/fake_codec_services.h"
#include "support/fake_model_services.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <ctime>
#include <random>

namespace mervo::message_codec_test {
namespace {

namespace pb = ::net::mervo::pb;
using test::LogCapture;

const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
// The number before the colon carries the kind of a GUID. The codec goes by it: a message GUID
// that starts with 6, as kAttachment does, is refused.
const QString kMessage = QStringLiteral("100:{44444444-4444-4444-8444-444444444444}");
const QString kGroupMessage = QStringLiteral("101:{55555555-5555-4555-8555-555555555555}");
const QString kGroup = QStringLiteral("3:{66666666-6666-4666-8666-666666666666}");
const QString kAttachment = QStringLiteral("6:{77777777-7777-4777-8777-777777777777}");

// One generated pair per role and test process: 0 me, 1 the partner.
std::shared_ptr<RsaCrypto> rsaPair(int role) {
  // role indexes this array and has to be 0 or 1. The tests of one process share the pairs, so no
  // test may change them.
  static std::shared_ptr<RsaCrypto> pairs[2];
  if (!pairs[role]) {
    pairs[role] = std::make_shared<RsaCrypto>();
    // EXPECT, since the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    EXPECT_TRUE(test::takePooledRsaPair(*pairs[role]));
  }
  return pairs[role];
}

// A fresh holder of the same private key (a holder keeps the keys it first used).
RsaCrypto privateHolder(int role) {
  RsaCrypto holder;
  holder.setPrivateKey(rsaPair(role)->privateKey());
  holder.setPublicKey(rsaPair(role)->publicKey());
  return holder;
}

// A failed decryption gives an empty array, so a comparison with the expected text fails in the
// test instead of throwing on an empty optional.
QByteArray unwrap(int role, const std::string& wrapped) {
  RsaCrypto holder = privateHolder(role);
  return holder.decrypt(QByteArray::fromStdString(wrapped)).value_or(QByteArray());
}

QString privatePem(int role) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no passphrase: the key is written unencrypted, so the openssl tool can read it
  // without asking.
  PEM_write_bio_PrivateKey(bio, rsaPair(role)->privateKey()->pkey(), nullptr, nullptr, 0, nullptr,
                           nullptr);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero. The text is
  // therefore copied by length, and before BIO_free releases the buffer.
  const long length = BIO_get_mem_data(bio, &data);
  QString pem = QString::fromLatin1(data, length);
  BIO_free(bio);
  return pem;
}

// A short write counts as a failure. The destructor closes and flushes the file on return, so
// another process can read it right after.
bool writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Key and IV stay unset. The encoder chooses them and stores them in this same object, where the
// tests read them back.
std::shared_ptr<ChatMessage> outgoing(const QString& chatGuid, const QString& guid,
                                      const QString& text) {
  auto message = std::make_shared<ChatMessage>(chatGuid, guid, ChatMessageType::regularMessage);
  message->senderGuid = kMe;
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  message->chatMessageData->content = text.toUtf8();
  return message;
}

// Missing content reads as empty text. chatMessageData has to be set.
QString contentText(const ChatMessage& message) {
  return QString::fromUtf8(message.chatMessageData->content.value_or(QByteArray()));
}

// Starts each test signed in as me, with the partner as a contact and the group with its key.
// Tests that swap the account and go on afterwards have to swap it back themselves.
class MessageCodecTest : public ::testing::Test {
 protected:
  MessageCodecTest() {
    me = services.signIn(kMe, rsaPair(0));
    ContactFields fields;
    fields.accountId = QStringLiteral("PARTNERID");
    fields.nickname = QStringLiteral("Partner");
    OVKeyPairMap pairs;
    pairs.insert(OVKeyType::rsa, OVKeyPair(OVKey(OVKeyType::rsa, *rsaPair(1)->privateKeyBytes()),
                                           OVKey(OVKeyType::rsa, *rsaPair(1)->publicKeyBytes())));
    partnerAccount = std::make_shared<Account>(kPartner, pairs, fields);
    partner = services.addContact(kPartner, QStringLiteral("Partner"));
    test::FakeModelServices::giveRsaKey(*partner, *rsaPair(1));
    // groupKey is declared last but is already set here, since member initializers run before the
    // constructor body.
    codec.chats->groupKeys[kGroup] = groupKey;
    codec.chats->chats[kGroup] = std::make_shared<Chat>(kGroup, true, ChatType::group);
  }

  // The partner's device: the partner is signed in and knows me as a contact.
  void becomePartner() {
    // Replaces the account in the directory that the codec fixture shares, so the next encode or
    // decode runs as the partner. The contacts stay, and going back takes just an assignment of
    // me.
    services.identity.directory->account = partnerAccount;
    meAsContact = services.addContact(kMe, QStringLiteral("Me"));
    test::FakeModelServices::giveRsaKey(*meAsContact, *rsaPair(0));
  }

  // Flattens two layers: a task without a result and a message the encoder refuses both give
  // nullopt. An exception from the encoder is not turned into an empty result.
  std::optional<pb::ChatMessage> encode(std::shared_ptr<ChatMessage> message) {
    return test::runTask(messageToPb(std::move(message))).value_or(std::nullopt);
  }
  // Gives null for a refused message in the same way, so tests that expect a message check the
  // pointer before they use it.
  std::shared_ptr<ChatMessage> decode(const pb::ChatMessage& wire) {
    return test::runTask(messageFromPb(wire)).value_or(nullptr);
  }

  // Has to be declared before codec, whose initializer takes the directory from it.
  test::FakeModelServices services;
  test::CodecServicesFixture codec{services.identity.directory};
  std::shared_ptr<Account> me;
  std::shared_ptr<Account> partnerAccount;
  std::shared_ptr<Contact> partner;
  std::shared_ptr<Contact> meAsContact;
  // 32 bytes, the key length of AES-256.
  const QByteArray groupKey = QByteArray(32, 'G');
};

// --- round trips ---

TEST_F(MessageCodecTest, PrivateRoundTripOnBothSides) {
  const auto sent = outgoing(kPartner, kMessage, QStringLiteral("Hello äöü 👋"));
  auto wire = encode(sent);
  ASSERT_TRUE(wire);
  // The encoder has written the key and the IV it drew back into the message.
  ASSERT_TRUE(sent->key && sent->iv);
  EXPECT_EQ(sent->key->size(), 32);
  EXPECT_EQ(QByteArray::fromStdString(wire->iv()), *sent->iv);
  // The encoder leaves the send date out. The test fills it in below, in the place of the server,
  // so that the decoder has one to read.
  EXPECT_FALSE(wire->has_date_sent());
  const DateTime serverDate = DateTime::utc(2024, 5, 1, 12, 0, 0);
  dateTimeToPb(serverDate, wire->mutable_date_sent());

  // A copy sent from another of my devices: the sender copies, filed under the target.
  const auto mine = decode(*wire);
  // Still signed in as me, so the sender's key copies are the ones that have to unwrap here.
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->chatGuid, kPartner);
  EXPECT_EQ(mine->guid(), kMessage);
  EXPECT_EQ(mine->type, ChatMessageType::regularMessage);
  EXPECT_EQ(contentText(*mine), QStringLiteral("Hello äöü 👋"));
  EXPECT_EQ(mine->key, sent->key);
  EXPECT_EQ(mine->iv, sent->iv);
  EXPECT_EQ(mine->senderGuid, kMe);
  EXPECT_EQ(mine->targetGuid, kPartner);
  EXPECT_EQ(mine->senderNickname, QStringLiteral("Me"));
  EXPECT_EQ(mine->sendDate, serverDate);
  EXPECT_TRUE(mine->downloadDate);
  EXPECT_FALSE(mine->readDate);
  EXPECT_FALSE(mine->messageRecipients);
  EXPECT_EQ(mine->importance, ChatMessageImportance::unspecified);
  // The message key is now the contact's shared secret, and that change was reported to the
  // contacts once.
  EXPECT_EQ(partner->sharedSecret(), sent->key);
  ASSERT_EQ(codec.contacts->updated.size(), 1u);

  // The partner: the recipient copies, filed under me; my contact takes the key.
  becomePartner();
  const auto received = decode(*wire);
  ASSERT_TRUE(received);
  // The chat is named after the other side: the same wire message belongs to kPartner for me and
  // to kMe for the partner.
  EXPECT_EQ(received->chatGuid, kMe);
  EXPECT_EQ(contentText(*received), QStringLiteral("Hello äöü 👋"));
  EXPECT_EQ(received->key, sent->key);
  EXPECT_EQ(meAsContact->sharedSecret(), sent->key);
  ASSERT_EQ(codec.contacts->updated.size(), 2u);
  EXPECT_EQ(codec.contacts->updated.back(), meAsContact);
  // The same key again changes nothing.
  ASSERT_TRUE(decode(*wire));
  EXPECT_EQ(codec.contacts->updated.size(), 2u);
}

TEST_F(MessageCodecTest, GroupRoundTripWithAndWithoutTheIvPrefix) {
  const auto sent = outgoing(kGroup, kGroupMessage, QStringLiteral("Hi group"));
  const auto wire = encode(sent);
  ASSERT_TRUE(wire);
  // A group message takes the group's key instead of drawing one.
  EXPECT_EQ(sent->key, groupKey);
  const QByteArray iv = QByteArray::fromStdString(wire->iv());
  ASSERT_EQ(iv.size(), 16);
  EXPECT_EQ(sent->iv, iv);
  // The IV goes out twice for a group: in its own field and as the first 16 bytes of the body,
  // ahead of the ciphertext.
  EXPECT_TRUE(QByteArray::fromStdString(wire->legacy_data()).startsWith(iv));
  // No wrapped key travels along, since each member finds the group key by the target GUID.
  EXPECT_FALSE(wire->has_legacy_sender_key() || wire->has_legacy_sender_key_xml() ||
               wire->has_legacy_recipient_key() || wire->has_legacy_recipient_key_xml());

  const auto mine = decode(*wire);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->chatGuid, kGroup);
  EXPECT_EQ(contentText(*mine), QStringLiteral("Hi group"));
  EXPECT_EQ(mine->key, groupKey);

  becomePartner();
  const auto received = decode(*wire);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->chatGuid, kGroup);
  EXPECT_EQ(received->senderGuid, kMe);
  EXPECT_EQ(contentText(*received), QStringLiteral("Hi group"));
  // The group key is not a secret between two users, so no contact is changed by it.
  EXPECT_TRUE(codec.contacts->updated.empty());

  // A server that strips the IV copy: the body decrypts as it is.
  pb::ChatMessage stripped = *wire;
  // Drops exactly the 16 IV bytes. The decoder has to notice that the body no longer begins with
  // the IV, and must not cut off the first 16 bytes of ciphertext.
  stripped.set_legacy_data(wire->legacy_data().substr(16));
  const auto plain = decode(stripped);
  ASSERT_TRUE(plain);
  EXPECT_EQ(contentText(*plain), QStringLiteral("Hi group"));
}

// --- what the encoder writes ---

TEST_F(MessageCodecTest, GoldenBodyAndKeyXml) {
  setenv("TZ", "Asia/Kolkata", 1);
  // The C library takes over a changed TZ reliably after this call. The zone matters because the
  // key XML holds local time.
  tzset();
  // 08:35:09.123 UTC is 14:05:09.123 in the zone set above, the time the XML below has to show.
  test::FakeClock clock(DateTime::utc(2024, 3, 5, 8, 35, 9, 123).microsecondsSinceEpoch());
  const QByteArray key =
      QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const QByteArray iv = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const auto sent = outgoing(kPartner, kMessage, QStringLiteral("Hello"));
  // Key and IV that are already set are kept by the encoder, which makes the output reproducible.
  sent->key = key;
  sent->iv = iv;
  const auto wire = encode(sent);
  ASSERT_TRUE(wire);

  // Byte for byte what is encrypted, including the order of the fields, the null and the absence
  // of spaces. Any change to it changes the ciphertext and fails the comparison.
  const QByteArray body =
      R"({"Content-Type":"text/plain","Phone":"MYACCOUNTID","encodingVersion":"1",)"
      R"("Nickname":"Me","Profil-Key":null,"Content":"Hello","Content-Desc":"",)"
      R"("SenderVersion":"1.0.0","SenderBuildNo":"1","MBNR":500,"HUBNR":500})";
  // The tool pads as PKCS#7 by default. Its output has no IV in front, and neither has the body of
  // a private message, unlike that of a group message.
  const auto golden =
      test::runOpenssl({"enc", "-aes-256-cbc", "-K", test::hex(key), "-iv", test::hex(iv)}, body);
  ASSERT_TRUE(golden.ok());
  EXPECT_EQ(test::hex(QByteArray::fromStdString(wire->legacy_data())), test::hex(golden.out));

  // Holds the same IV and key in Base64, so a reader of this form needs neither the bare key nor
  // the IV field.
  const QByteArray xml =
      "<data name=\"iv\">8PHy8/T19vf4+fr7/P3+/w==</data>"
      "<data name=\"key\">AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=</data>"
      "<data name=\"timestamp\">2024-03-05 14:05:09.123+0500</data>";
  // Both users get the same document, each wrapped with their own public key.
  EXPECT_EQ(unwrap(0, wire->legacy_sender_key_xml()), xml);
  EXPECT_EQ(unwrap(1, wire->legacy_recipient_key_xml()), xml);
  // The bare form wraps the Base64 text, 44 characters for 32 bytes, and not the raw key. A
  // decoder has to undo the Base64 after the RSA step.
  const QByteArray keyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  EXPECT_EQ(unwrap(0, wire->legacy_sender_key()), keyText);
  EXPECT_EQ(unwrap(1, wire->legacy_recipient_key()), keyText);

  // The partner's client need not be ours: the tool unwraps the recipient copy too.
  QTemporaryDir dir;
  // The private key lies on disk just for this test; the QTemporaryDir removes it with the
  // directory.
  ASSERT_TRUE(writeFile(dir.filePath("key.pem"), privatePem(1).toLatin1()));
  ASSERT_TRUE(writeFile(dir.filePath("wrapped"),
                        QByteArray::fromStdString(wire->legacy_recipient_key_xml())));
  // Padding and both digests are spelled out because the unwrapping works only with the parameters
  // the encoder used: OAEP with SHA-1, for the mask function too.
  const auto unwrapped =
      test::runOpenssl({"pkeyutl", "-decrypt", "-inkey", dir.filePath("key.pem"), "-in",
                        dir.filePath("wrapped"), "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                        "rsa_oaep_md:sha1", "-pkeyopt", "rsa_mgf1_md:sha1"});
  ASSERT_TRUE(unwrapped.ok());
  EXPECT_EQ(unwrapped.out, xml);
}

TEST_F(MessageCodecTest, SecondAttemptKeepsIvAndKeyButNotSenderId) {
  // The partner has only an RSA key: without the kept key every attempt would draw a new one.
  ASSERT_FALSE(partner->publicKeyMap()->find(OVKeyType::ecc));
  const auto sent = outgoing(kPartner, kMessage, QStringLiteral("twice"));
  const auto first = encode(sent);
  // Copied before the second attempt, which works on the same object and could overwrite the key.
  const QByteArray key = sent->key.value_or(QByteArray());
  const auto second = encode(sent);
  ASSERT_TRUE(first && second);
  // The sender id names the attempt and is a fresh temporary GUID each time, while guid() stays
  // that of the message.
  EXPECT_NE(first->sender_id(), second->sender_id());
  EXPECT_EQ(guidType(QString::fromStdString(first->sender_id())), GuidType::temp);
  EXPECT_EQ(first->iv(), second->iv());
  EXPECT_EQ(sent->key, key);
  // Compared after unwrapping, because OAEP is randomized and the wrapped bytes differ even for
  // the same key.
  EXPECT_EQ(unwrap(1, first->legacy_recipient_key()), unwrap(1, second->legacy_recipient_key()));
}

// The blocks run on one fixture and leave changes behind: my nickname is gone from its block on,
// and the partner's RSA key in the last one. Keep the order, or restore the state, when adding a
// block.
TEST_F(MessageCodecTest, EncoderFields) {
  {
    SCOPED_TRACE("plain private message");
    const auto wire = encode(outgoing(kPartner, kMessage, QStringLiteral("x")));
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->guid(), kMessage.toStdString());
    EXPECT_EQ(wire->sender_guid(), kMe.toStdString());
    EXPECT_EQ(wire->target_guid(), kPartner.toStdString());
    EXPECT_EQ(wire->chat_message_type(), pb::CHAT_MESSAGE_TYPE_REGULAR);
    EXPECT_EQ(wire->content_type(), pb::CONTENT_TYPE_PLAINTEXT);
    // Written even when false, so a reader can tell "not scheduled" from "not stated".
    EXPECT_TRUE(wire->has_timed_message());
    EXPECT_FALSE(wire->timed_message());
    EXPECT_FALSE(wire->has_shipping_date());
    EXPECT_EQ(wire->sender_nickname(), "Me");
    EXPECT_FALSE(wire->has_importance() || wire->has_chat_data() ||
                 wire->has_control_message_data() || wire->has_date_sent() ||
                 wire->has_sender_client_build_number());
    EXPECT_EQ(wire->attachment_infos_size(), 0);
    EXPECT_EQ(wire->group_message_receivers_size(), 0);
  }
  {
    SCOPED_TRACE("scheduled");
    const auto message = outgoing(kPartner, kMessage, QStringLiteral("later"));
    const DateTime when = DateTime::utc(2030, 1, 2, 3, 4, 5);
    // A shipping date is all it takes for the encoder to mark the message as timed.
    message->shippingDate = when;
    const auto wire = encode(message);
    ASSERT_TRUE(wire);
    EXPECT_TRUE(wire->timed_message());
    EXPECT_EQ(dateTimeFromPb(wire->shipping_date()), when);
  }
  {
    SCOPED_TRACE("display name hidden");
    services.settings->showDisplayName = false;
    // With a profile key in place, its absence at the receiver below can come only from the
    // setting.
    ASSERT_TRUE(test::runVoidTask(me->setProfileKey(QByteArray(32, 'P'))));
    const auto message = outgoing(kPartner, kMessage, QStringLiteral("anon"));
    const auto wire = encode(message);
    ASSERT_TRUE(wire);
    EXPECT_FALSE(wire->has_sender_nickname());
    becomePartner();
    const auto received = decode(*wire);
    ASSERT_TRUE(received);
    // Without a nickname the receiver falls back to my account id.
    EXPECT_EQ(received->senderNickname, QStringLiteral("MYACCOUNTID"));
    EXPECT_FALSE(received->profileKey);
    // Encoding runs as whoever is signed in, so my account has to be back before the next message
    // is built.
    services.identity.directory->account = me;
    services.settings->showDisplayName = true;
    const auto shown = encode(outgoing(kPartner, kMessage, QStringLiteral("named")));
    services.identity.directory->account = partnerAccount;
    const auto named = decode(*shown);
    ASSERT_TRUE(named);
    // With the display name shown, the profile key travels along again.
    EXPECT_EQ(named->profileKey, QByteArray(32, 'P'));
    services.identity.directory->account = me;
  }
  {
    SCOPED_TRACE("no nickname");
    me->setNickname(std::nullopt);
    const auto wire = encode(outgoing(kPartner, kMessage, QStringLiteral("x")));
    ASSERT_TRUE(wire);
    EXPECT_FALSE(wire->has_sender_nickname());
  }
  {
    SCOPED_TRACE("attachment without size; type without wire value");
    const auto message = outgoing(kPartner, kMessage, QStringLiteral("x"));
    // This content type has no counterpart on the wire and is sent as plain text.
    message->chatMessageData->contentType = MessageContentType::textNickname;
    message->chatMessageData->setAttachment(std::make_shared<Attachment>(kAttachment));
    auto wire = encode(message);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->content_type(), pb::CONTENT_TYPE_PLAINTEXT);
    ASSERT_EQ(wire->attachment_infos_size(), 1);
    EXPECT_EQ(wire->attachment_infos(0).attachment_guid(), kAttachment.toStdString());
    // An unknown size is left out rather than sent as 0, which a receiver could take for an empty
    // file.
    EXPECT_FALSE(wire->attachment_infos(0).has_size());
    message->attachment()->size = 1234;
    wire = encode(message);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->attachment_infos(0).size(), 1234u);
    EXPECT_FALSE(wire->attachment_infos(0).has_name() || wire->attachment_infos(0).has_type());
  }
  {
    SCOPED_TRACE("recipient without RSA key");
    partner->setPublicKeyMap(OVPublicKeyMap{});
    // The partner has no public key left, so the shared secret supplies the message key.
    partner->setSharedSecret(QByteArray(32, 'S'));
    const auto wire = encode(outgoing(kPartner, kMessage, QStringLiteral("x")));
    ASSERT_TRUE(wire);
    // Nothing can be wrapped for the partner, yet the message goes out, and my own copies let my
    // other devices read it.
    EXPECT_FALSE(wire->has_legacy_recipient_key() || wire->has_legacy_recipient_key_xml());
    EXPECT_TRUE(wire->has_legacy_sender_key() && wire->has_legacy_sender_key_xml());
  }
}

TEST_F(MessageCodecTest, EncoderGivesNothing) {
  LogCapture log;
  // Control messages are refused by this encoder, although the decoder reads them.
  const auto control =
      std::make_shared<ChatMessage>(kPartner, kMessage, ChatMessageType::controlMessage);
  EXPECT_FALSE(encode(control));
  const auto noData = outgoing(kPartner, kMessage, QStringLiteral("x"));
  noData->chatMessageData.reset();
  EXPECT_FALSE(encode(noData));
  // The prefix 102 is accepted by the decoder but refused here.
  const QString internal = QStringLiteral("102:{44444444-4444-4444-8444-444444444444}");
  EXPECT_FALSE(encode(outgoing(kPartner, internal, QStringLiteral("x"))));
  EXPECT_FALSE(
      encode(outgoing(kMe.left(3) + QStringLiteral("{99999999-9999-4999-8999-999999999999}"),
                      kMessage, QStringLiteral("unknown recipient"))));
  // None of the refusals so far came from a missing group key, so the count of 1 below belongs to
  // the group case alone.
  EXPECT_FALSE(log.contains(QStringLiteral("No group key")));
  codec.chats->groupKeys.clear();
  EXPECT_FALSE(encode(outgoing(kGroup, kGroupMessage, QStringLiteral("x"))));
  EXPECT_EQ(log.count(LogLevel::Severe, QStringLiteral("_prepareGroupMessage: No group key!")), 1);
  // Comes last, because every encode after it would fail for want of an account.
  services.signOut();
  EXPECT_FALSE(encode(outgoing(kPartner, kMessage, QStringLiteral("x"))));
}

// A body that cannot be built still gives the message, without legacyData.
TEST_F(MessageCodecTest, EncoderWithoutBody) {
  const auto message = outgoing(kPartner, kMessage, QStringLiteral("x"));
  // The body is JSON and has to be UTF-8, which these two bytes are not.
  message->chatMessageData->content = QByteArray("\xff\xfe", 2);  // no UTF-8
  const auto wire = encode(message);
  ASSERT_TRUE(wire);
  EXPECT_FALSE(wire->has_legacy_data());
  EXPECT_TRUE(wire->has_legacy_sender_key());
}

// Stands in for a contact whose key makes the RSA step fail by an exception instead of an empty
// result.
class ThrowingContact : public Contact {
 public:
  using Contact::Contact;
  std::optional<QByteArray> encryptAsym(const QByteArray&) override {
    throw CryptoError(QStringLiteral("RSA failed"));
  }
};

TEST_F(MessageCodecTest, RsaErrorReachesTheCaller) {
  services.contacts->database[kPartner] = std::make_shared<ThrowingContact>(kPartner);
  // Gives the encoder a message key to use, so that it gets as far as wrapping it.
  services.contacts->database[kPartner]->setSharedSecret(QByteArray(32, 'S'));
  // The exception has to pass through the coroutine and runTask. An empty result, as in
  // EncoderGivesNothing, would hide a crypto failure as an ordinary refusal.
  EXPECT_THROW(test::runTask(messageToPb(outgoing(kPartner, kMessage, QStringLiteral("x")))),
               CryptoError);
}

// --- what the decoder reads ---

TEST_F(MessageCodecTest, DecoderGivesNothing) {
  const auto good = *encode(outgoing(kPartner, kMessage, QStringLiteral("x")));
  const auto goodGroup = *encode(outgoing(kGroup, kGroupMessage, QStringLiteral("x")));
  becomePartner();
  // One damaged message: change is applied to a copy of base, and the log has to contain the given
  // text, which tells the reasons for a refusal apart.
  struct Case {
    const char* name;
    std::function<void(pb::ChatMessage&)> change;
    pb::ChatMessage base;
    QString log;
  };
  // The two broken bodies fail at different points: 48 bytes are three whole AES blocks and get
  // decrypted, while the 5 bytes of "short" are no whole block.
  const std::vector<Case> cases = {
      {"control without data",
       [](auto& w) { w.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE); }, good,
       QStringLiteral("messageFromPb: ControlMessage without data guid = ") + kMessage},
      {"regular without data", [](auto& w) { w.clear_legacy_data(); }, good,
       QStringLiteral("messageFromPb: RegularMessage without legacyData NOR data; guid = ") +
           kMessage},
      {"only chatData",
       [](auto& w) {
         // Chat data gets past the check for a body, but no message can be made from it alone,
         // hence a different log text than in the case before.
         w.clear_legacy_data();
         w.set_chat_data("x");
       },
       good, QStringLiteral("_messageFromPb: Could not create message for ") + kMessage},
      {"other GUID kind", [](auto& w) { w.set_guid(kAttachment.toStdString()); }, good,
       QStringLiteral("messageFromPb: messageGuidType?? GuidType.attachment")},
      {"unspecified type", [](auto& w) { w.clear_chat_message_type(); }, good,
       QStringLiteral("messageFromPb: Message with unspecified type; guid = ") + kMessage},
      {"no key unwraps",
       [](auto& w) {
         // Both forms have to be unusable, since the XML copy alone would still decode the
         // message.
         w.set_legacy_recipient_key("garbage");
         w.clear_legacy_recipient_key_xml();
       },
       good, QStringLiteral("_privateChatMessageFromPb: Cannot decode message, missing crypto")},
      {"body does not decrypt", [](auto& w) { w.set_legacy_data(std::string(48, 'x')); }, good,
       QStringLiteral("fromLegacyBytes: Problem decoding legacyData -> LegacyChatMessageData: ")},
      {"body length", [](auto& w) { w.set_legacy_data("short"); }, good,
       QStringLiteral("fromLegacyBytes: Problem decoding legacyData")},
      {"group without IV", [](auto& w) { w.clear_iv(); }, goodGroup,
       QStringLiteral("_groupChatMessageFromPb: No IV for ") + kGroup},
      {"group unknown", [](auto& w) { w.set_target_guid("3:{unknown}"); }, goodGroup,
       QStringLiteral(
           "_groupChatMessageFromPb: We have either no key or 3:{unknown} is not a group")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so a line logged by an earlier case cannot satisfy this one.
    LogCapture log;
    pb::ChatMessage wire = c.base;
    c.change(wire);
    EXPECT_FALSE(decode(wire));
    EXPECT_TRUE(log.contains(c.log)) << log.messages().join('\n').toStdString();
  }
  services.signOut();
  LogCapture log;
  // The message itself is unchanged, so the refusal comes from the missing account.
  EXPECT_FALSE(decode(good));
  EXPECT_TRUE(log.contains(QStringLiteral("_privateChatMessageFromPb: No currentAccount in")));
}

TEST_F(MessageCodecTest, DecoderKeyForms) {
  becomePartner();
  const auto sent = outgoing(kMe, kMessage, QStringLiteral("x"));
  const auto wire = *encode(sent);  // as the partner, to me: my copies are the recipient ones
  services.identity.directory->account = me;
  // Only the XML form unwraps: key and IV from the XML.
  {
    pb::ChatMessage w = wire;
    // The XML copy is untouched and has to take over when the bare one does not unwrap.
    w.set_legacy_recipient_key("not a key");
    const auto decoded = decode(w);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key, sent->key);
    EXPECT_EQ(decoded->iv, sent->iv);
  }
  // The key form without IV: 16 zero bytes, so this body no longer decrypts to the text.
  {
    pb::ChatMessage w = wire;
    // In CBC a wrong IV garbles just the first 16 bytes of the plaintext. The padding at the end
    // still fits, so the failure comes from the JSON, whose opening is destroyed.
    w.clear_iv();
    w.clear_legacy_recipient_key_xml();
    LogCapture log;
    EXPECT_FALSE(decode(w));
    EXPECT_TRUE(log.contains(QStringLiteral("fromLegacyBytes: Problem decoding")));
  }
  // 102 decodes as private.
  {
    pb::ChatMessage w = wire;
    w.set_guid("102:{44444444-4444-4444-8444-444444444444}");
    ASSERT_TRUE(decode(w));
  }
}

// The RSA and AES steps done ahead in workers give what decoding each message alone gives, for
// every key form; a body prepared for a key that is not the one used is not taken.
TEST_F(MessageCodecTest, DecodingPreparedAheadGivesTheSameMessages) {
  becomePartner();
  const auto sent = outgoing(kMe, kMessage, QStringLiteral("ahead"));
  const pb::ChatMessage wire = *encode(sent);
  // Preparation and decoding both need my private key, so the account is back before either
  // starts.
  services.identity.directory->account = me;
  std::vector<pb::ChatMessage> wires(4, wire);
  wires[1].set_legacy_recipient_key("not a key");  // the XML form only
  wires[2].clear_iv();                             // decrypts to noise
  wires[3].set_guid("102:{44444444-4444-4444-8444-444444444444}");
  const auto prepared = test::runTask(prepareMessagesFromPb(wires));
  ASSERT_TRUE(prepared);
  // Results are matched to messages by position, so a message that could not be prepared still has
  // its entry.
  ASSERT_EQ(prepared->size(), wires.size());
  EXPECT_TRUE((*prepared)[0].unwrapped && (*prepared)[0].body);
  // The preparation covers the bare key form; a message readable just by its XML copy is left to
  // the decoder.
  EXPECT_FALSE((*prepared)[1].unwrapped);
  for (std::size_t i = 0; i < wires.size(); ++i) {
    SCOPED_TRACE(i);
    const auto alone = decode(wires[i]);
    const auto ahead = test::runTask(messageFromPb(wires[i], (*prepared)[i])).value_or(nullptr);
    // Both ways have to agree on refusals as well, not just on the decoded content.
    ASSERT_EQ(bool(alone), bool(ahead));
    if (!alone) continue;
    EXPECT_EQ(contentText(*ahead), contentText(*alone));
    EXPECT_EQ(ahead->key, alone->key);
    EXPECT_EQ(ahead->iv, alone->iv);
  }
  // A body prepared under the bare key is not taken when the XML key decodes the message.
  UnwrappedLegacyKey stale;
  // Valid JSON without any content: had the decoder taken this body, the text "ahead" would be
  // missing below.
  stale.body = QStringLiteral("{}");
  const auto viaXml = test::runTask(messageFromPb(wires[1], stale)).value_or(nullptr);
  ASSERT_TRUE(viaXml);
  EXPECT_EQ(contentText(*viaXml), QStringLiteral("ahead"));
}

TEST_F(MessageCodecTest, ShippingDateOnlyForMyFutureMessages) {
  // The fixed time lies between the two dates, so "future" and "past" do not depend on the day the
  // test runs.
  test::FakeClock clock(DateTime::utc(2024, 1, 1).microsecondsSinceEpoch());
  const DateTime future = DateTime::utc(2024, 6, 1);
  const DateTime past = DateTime::utc(2023, 6, 1);
  const auto message = outgoing(kPartner, kMessage, QStringLiteral("x"));
  message->shippingDate = future;
  const auto wire = *encode(message);
  pb::ChatMessage pastWire = wire;
  // The shipping date is a plain wire field outside the encrypted body, so it can be replaced
  // without encoding again.
  dateTimeToPb(past, pastWire.mutable_shipping_date());
  EXPECT_EQ(decode(wire)->shippingDate, future);
  EXPECT_FALSE(decode(pastWire)->shippingDate);
  becomePartner();
  // The date is still in the future here; it is dropped because the message is not mine.
  EXPECT_FALSE(decode(wire)->shippingDate);
}

// Wire messages as another client writes them: a body of our choice under a known key.
class ForeignMessageTest : public MessageCodecTest {
 protected:
  // Takes the JSON as it is, without checks, so a test can write bodies our own encoder would not.
  // The IV is put in the field and in front of the ciphertext, as the encoder does for groups.
  pb::ChatMessage groupWire(const QByteArray& document) {
    pb::ChatMessage wire;
    wire.set_guid(kGroupMessage.toStdString());
    wire.set_sender_guid(kPartner.toStdString());
    wire.set_target_guid(kGroup.toStdString());
    wire.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_REGULAR);
    const QByteArray iv(16, 'v');
    wire.set_iv(iv.toStdString());
    wire.set_legacy_data((iv + AesCrypto(groupKey, iv).encryptBytes(document)).toStdString());
    return wire;
  }
};

TEST_F(ForeignMessageTest, Attachments) {
  const QByteArray preview = QByteArray("JPEGBYTES");
  // In an image body Content is the Base64 preview and Content-Desc the caption. The decoder swaps
  // the roles: the caption becomes the content of the message, the preview goes to the attachment.
  const QByteArray albumImage = R"({"Content-Type":"image/jpeg","Content":")" + preview.toBase64() +
                                R"(","Content-Desc":"Caption"})";
  // Without attachmentInfos: a preview-only attachment with a fresh GUID.
  const auto previewOnly = decode(groupWire(albumImage));
  ASSERT_TRUE(previewOnly);
  const auto data = previewOnly->chatMessageData;
  EXPECT_EQ(data->contentType, MessageContentType::albumImage);
  EXPECT_EQ(data->content, QByteArray("Caption"));
  ASSERT_TRUE(data->theAttachment);
  EXPECT_TRUE(data->theAttachment->isPreviewOnly);
  // The body names no GUID, so the decoder makes one, and it has to be of the attachment kind.
  EXPECT_EQ(guidType(data->theAttachment->guid()), GuidType::attachment);
  EXPECT_EQ(data->theAttachment->preview, preview);

  // With attachmentInfos: the first names it; file name, size and type from the body.
  const QByteArray file =
      R"({"Content-Type":"application/octet-stream","Filetype":"application/pdf",)"
      R"("Filename":"report.pdf","Filesize":123456,"Content":"see"})";
  auto wire = groupWire(file);
  wire.add_attachment_infos()->set_attachment_guid(kAttachment.toStdString());
  // A second entry must not replace the first or add another attachment.
  wire.add_attachment_infos()->set_attachment_guid("6:{ignored}");
  const auto withFile = decode(wire);
  ASSERT_TRUE(withFile);
  const auto attachment = withFile->chatMessageData->theAttachment;
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->guid(), kAttachment);
  EXPECT_EQ(attachment->name, QStringLiteral("report.pdf"));
  EXPECT_EQ(attachment->size, 123456);
  // Taken from Filetype; the Content-Type of the body says application/octet-stream and describes
  // the message.
  EXPECT_EQ(attachment->contentType, QStringLiteral("application/pdf"));
  EXPECT_FALSE(attachment->isPreviewOnly);

  // A text holds no attachment, whatever the infos say.
  auto text = groupWire(R"({"Content-Type":"text/plain","Content":"t"})");
  text.add_attachment_infos()->set_attachment_guid(kAttachment.toStdString());
  EXPECT_FALSE(decode(text)->chatMessageData->theAttachment);
}

TEST_F(ForeignMessageTest, CardUserLookedUpByGuidOrAccountId) {
  // The fake server returns this very object, so the comparisons below check for the same contact
  // and not an equal one.
  auto user = std::make_shared<Contact>(kPartner);
  codec.contacts->server[kPartner] = user;
  codec.contacts->byAccountId[QStringLiteral("OLDID123")] = user;
  // The doubled backslash leaves \n in the JSON text, which its parser turns into a line break. A
  // raw line break would not be allowed inside a JSON string.
  const QByteArray card = "BEGIN:VCARD\\nVERSION:3.0\\nFN:P\\nEND:VCARD";
  const auto byGuid = decode(groupWire(R"({"Content-Type":"text/x-vcard","Content":")" + card +
                                       R"(","accountID":"PARTNERID","accountGuid":")" +
                                       kPartner.toUtf8() + R"("})"));
  ASSERT_TRUE(byGuid && byGuid->chatMessageData->vCard);
  EXPECT_EQ(byGuid->chatMessageData->vCard->mervoContact, user);
  // accountGuid holds an account id here instead of a GUID, and the decoder has to choose the
  // lookup by the form of the value.
  const auto byId = decode(groupWire(R"({"Content-Type":"text/x-vcard","Content":")" + card +
                                     R"(","accountGuid":"OLDID123"})"));
  ASSERT_TRUE(byId && byId->chatMessageData->vCard);
  EXPECT_EQ(byId->chatMessageData->vCard->mervoContact, user);
  // The server knows no such user: no contact.
  const auto unknown =
      decode(groupWire(R"({"Content-Type":"text/x-vcard","Content":")" + card +
                       R"(","accountGuid":"0:{99999999-9999-4999-8999-999999999999}"})"));
  ASSERT_TRUE(unknown && unknown->chatMessageData->vCard);
  EXPECT_FALSE(unknown->chatMessageData->vCard->mervoContact);
  // Exactly one lookup per card: with both values present the GUID wins, and an unknown GUID is
  // not tried again as an account id.
  EXPECT_EQ(codec.contacts->lookups,
            (QStringList{QStringLiteral("guid ") + kPartner, QStringLiteral("id OLDID123"),
                         QStringLiteral("guid 0:{99999999-9999-4999-8999-999999999999}")}));
}

TEST_F(ForeignMessageTest, GroupReceiversAndServerOnlyPartner) {
  auto wire = groupWire(R"({"Content-Type":"text/plain","Content":"t"})");
  auto* receiver = wire.add_group_message_receivers();
  receiver->set_guid(kMe.toStdString());
  receiver->set_sends_read_confirmation(false);
  const auto decoded = decode(wire);
  ASSERT_TRUE(decoded && decoded->messageRecipients);
  ASSERT_EQ(decoded->messageRecipients->size(), 1u);
  EXPECT_EQ((*decoded->messageRecipients)[0]->guid(), kMe);
  EXPECT_FALSE((*decoded->messageRecipients)[0]->sendsReadConfirmation);

  // A private message from a user not in the contacts decodes, but nothing of the sender is
  // stored or looked up before the processor has decided whether it may write.
  services.contacts->database.erase(kPartner);
  // The server does know the sender, so a lookup would succeed. That none happens is then the
  // decoder's choice and not a lack of data.
  const auto fromServer = std::make_shared<Contact>(kPartner);
  codec.contacts->server[kPartner] = fromServer;
  becomePartner();
  const auto sent = *encode(outgoing(kMe, kMessage, QStringLiteral("hi")));
  services.identity.directory->account = me;
  // Counted just before decoding, so lookups made while the message was encoded do not matter.
  const qsizetype lookupsBefore = codec.contacts->lookups.size();
  ASSERT_TRUE(decode(sent));
  EXPECT_TRUE(codec.contacts->updated.empty());
  EXPECT_EQ(codec.contacts->lookups.size(), lookupsBefore);
  EXPECT_FALSE(fromServer->sharedSecret());
}

TEST_F(MessageCodecTest, ControlMessages) {
  pb::ChatMessage wire;
  // A GUID of the control kind; what follows the number need not be a real UUID for the message to
  // decode.
  wire.set_guid("1:{control}");
  wire.set_sender_guid(kPartner.toStdString());
  wire.set_target_guid(kMe.toStdString());
  wire.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE);
  wire.set_sender_nickname("Partner");
  auto* data = wire.mutable_control_message_data();
  data->set_type(pb::CONTROL_MESSAGE_MESSAGE_READ);
  data->mutable_message_read()->add_message_guids(kMessage.toStdString());
  // No key copy: decoded without key.
  const auto plain = decode(wire);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->type, ChatMessageType::controlMessage);
  EXPECT_EQ(plain->chatGuid, kPartner);
  EXPECT_FALSE(plain->key);
  EXPECT_EQ(plain->senderNickname, QStringLiteral("Partner"));
  ASSERT_TRUE(plain->controlMessageData);
  EXPECT_FALSE(plain->chatMessageData);
  // A nickname that is no UTF-8 is dropped; the message still decodes.
  pb::ChatMessage badName = wire;
  badName.set_sender_nickname("\xff\xfe");
  const auto unnamed = decode(badName);
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->senderNickname);
  // A key copy that does not unwrap: nothing.
  pb::ChatMessage badKey = wire;
  badKey.set_legacy_recipient_key("nope");
  LogCapture log;
  EXPECT_FALSE(decode(badKey));
  EXPECT_TRUE(log.contains(
      QStringLiteral("_controlMessageFromPb:: Cannot decode message, missing crypto")));
  // A key copy that does: the key comes along.
  pb::ChatMessage keyed = wire;
  // Wrapping takes just the public key, as for any sender who writes to me.
  RsaCrypto mine;
  mine.setPublicKey(rsaPair(0)->publicKey());
  keyed.set_legacy_recipient_key(mine.encrypt(QByteArray(32, 'k').toBase64())->toStdString());
  const auto withKey = decode(keyed);
  ASSERT_TRUE(withKey);
  EXPECT_EQ(withKey->key, QByteArray(32, 'k'));
  // The bare form carries no IV and the wire field is unset, so the decoder falls back to 16 zero
  // bytes.
  EXPECT_EQ(withKey->iv, QByteArray(16, '\0'));
}

// Outside input: mutations of valid messages never crash the decoder or leak.
TEST_F(MessageCodecTest, MutatedInputNeverCrashes) {
  // The seeds cover an attachment, a group message and extreme dates, so mutations start from
  // input that gets deep into the decoder.
  auto withFile = outgoing(kPartner, kMessage, QStringLiteral("fuzz seed"));
  withFile->chatMessageData->contentType = MessageContentType::attachment;
  auto attachment = std::make_shared<Attachment>(kAttachment);
  attachment->size = 10;
  withFile->chatMessageData->setAttachment(attachment);
  std::vector<std::string> seeds{
      encode(withFile)->SerializeAsString(),
      encode(outgoing(kGroup, kGroupMessage, QStringLiteral("g")))->SerializeAsString()};
  pb::ChatMessage timestamps = *encode(outgoing(kPartner, kMessage, QStringLiteral("t")));
  // The limits of a 64-bit second count do not fit into microseconds, so the conversion of dates
  // has to cope with overflow in both directions.
  timestamps.mutable_date_sent()->set_seconds(std::numeric_limits<qint64>::max());
  timestamps.mutable_shipping_date()->set_seconds(std::numeric_limits<qint64>::min());
  timestamps.mutable_shipping_date()->set_nanos(std::numeric_limits<qint32>::min());
  timestamps.add_group_message_receivers()->mutable_date_read()->set_seconds(
      std::numeric_limits<qint64>::max());
  seeds.push_back(timestamps.SerializeAsString());
  const google::protobuf::LogSilencer quiet;  // mutated strings are no UTF-8
  // A fixed seed: std::mt19937 gives the same sequence everywhere, so an input that crashes can be
  // produced again.
  std::mt19937 random(20240305);
  for (const std::string& seed : seeds) {
    // The unchanged seed runs first, to show that the entry point accepts it before the mutations
    // begin.
    EXPECT_EQ(fuzzMessageDecode(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()),
              0);
    for (int round = 0; round < 150; ++round) {
      std::string input = seed;
      // One to four edits keep most of the message intact, so many inputs still get past the
      // protobuf parser.
      const int edits = 1 + int(random() % 4);
      // Erasing can empty the input, and the modulo below would then divide by zero.
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const std::size_t at = random() % input.size();
        switch (random() % 3) {
          case 0:
            input[at] = char(random());
            break;
          case 1:
            // Removes 1 to 8 bytes; erase stops at the end of the string by itself, and at lies
            // inside it.
            input.erase(at, 1 + random() % 8);
            break;
          default:
            input.insert(at, 1, char(random()));
            break;
        }
      }
      // The result does not matter for mutated input, since it may be refused or decoded. What
      // counts is that the call returns.
      fuzzMessageDecode(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
  }
}

}  // namespace
}  // namespace mervo::message_codec_test
