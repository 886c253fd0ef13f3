// The shape of the schema as compiled: files, counts, procedures and their paths.
#include "net/mervo/pb/attachment_service.grpc.pb.h"
#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/configuration.pb.h"
#include "net/mervo/pb/util.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace mervo::wire_schema_test {
namespace {

namespace pb = net::mervo::pb;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Compares the compiled-in protobuf schema, read through descriptors, with tables of what it is
// expected to contain. A map from file name to counts is the root: loadSchema walks its files and
// gathers messages, enums and services into one Schema, which the tests then examine. They cover
// totals, the procedures with their paths and streaming kinds, the status field of responses,
// presence and enum rules, and particular names and tags. A schema change therefore has to be
// matched by an edit to the tables here.
struct FileShape {
  int messages;
  int enums;
  int services;
};

// Messages and enums nested in messages included; map entries are not counted.
const std::map<std::string, FileShape> kFiles = {
    {"util", {2, 1, 0}},
    {"key", {1, 1, 0}},
    {"tenant", {1, 1, 0}},
    {"theme", {1, 0, 0}},
    {"account", {2, 3, 0}},
    {"account_service", {11, 0, 1}},
    {"auth_service", {3, 0, 1}},
    {"configuration", {5, 1, 0}},
    {"configuration_service", {2, 0, 1}},
    {"confirmation_service", {4, 0, 1}},
    {"device", {2, 0, 0}},
    {"device_service", {7, 0, 1}},
    {"chat_message", {29, 3, 0}},
    {"chat_message_data", {0, 1, 0}},
    {"chat_message_service", {12, 0, 1}},
    {"attachment_info", {2, 1, 0}},
    {"attachment_service", {8, 0, 1}},
    {"group", {3, 3, 0}},
    {"group_service", {22, 0, 1}},
    {"coupling_service", {12, 1, 1}},
    {"user_service", {17, 1, 1}},
    {"user_status", {1, 1, 0}},
    {"user_status_service", {6, 0, 1}},
    {"private_index_service", {8, 0, 1}},
    {"company", {3, 2, 0}},
    {"company_service", {4, 0, 1}},
};

// Looks the file up in the pool of schemas linked into the program and returns null if it is not
// registered, so callers have to check. "key" becomes "net/mervo/pb/key.proto".
const FileDescriptor* schemaFile(const std::string& name) {
  return DescriptorPool::generated_pool()->FindFileByName("net/mervo/pb/" + name + ".proto");
}

// Appends the type itself, everything nested in it at any depth and the enums declared inside
// those messages. Enums declared at file level are not reached from a message, so callers add them
// separately.
void collect(const Descriptor* type, std::vector<const Descriptor*>& messages,
             std::vector<const EnumDescriptor*>& enums) {
  // protoc generates a hidden nested message for every map field; counting those would inflate the
  // totals with types nobody declared.
  if (!type->options().map_entry()) messages.push_back(type);
  for (int i = 0; i < type->nested_type_count(); ++i)
    collect(type->nested_type(i), messages, enums);
  for (int i = 0; i < type->enum_type_count(); ++i) enums.push_back(type->enum_type(i));
}

// The pointers refer to descriptors owned by the generated pool, which lives as long as the
// program, so copying a Schema or letting it go frees nothing.
struct Schema {
  std::vector<const Descriptor*> messages;
  std::vector<const EnumDescriptor*> enums;
  std::vector<const google::protobuf::ServiceDescriptor*> services;
};

// Flattens the files of kFiles into one Schema, in the map's alphabetical order of file names. The
// tests below start from it when they need a rule checked across the whole schema.
Schema loadSchema() {
  Schema schema;
  for (const auto& [name, shape] : kFiles) {
    const FileDescriptor* file = schemaFile(name);
    // A missing file is skipped here so that the other tests do not crash on null; FilesAndCounts
    // is the one that reports it by name.
    if (!file) continue;
    for (int i = 0; i < file->message_type_count(); ++i) {
      collect(file->message_type(i), schema.messages, schema.enums);
    }
    // Completes what collect leaves out: enums declared directly in the file.
    for (int i = 0; i < file->enum_type_count(); ++i) schema.enums.push_back(file->enum_type(i));
    for (int i = 0; i < file->service_count(); ++i) schema.services.push_back(file->service(i));
  }
  return schema;
}

// Checks the files one at a time first, so that a wrong count is reported with the file's name,
// and then the sums over the whole schema.
TEST(WireSchemaTest, FilesAndCounts) {
  for (const auto& [name, shape] : kFiles) {
    const FileDescriptor* file = schemaFile(name);
    // An assertion instead of an expectation, because the lines after it dereference the file.
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->package(), "net.mervo.pb");
    // Field presence and the treatment of undeclared enum numbers depend on proto2 rules, so a
    // switch of syntax would change behaviour without changing any count.
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2) << name;
    std::vector<const Descriptor*> messages;
    std::vector<const EnumDescriptor*> enums;
    for (int i = 0; i < file->message_type_count(); ++i) {
      collect(file->message_type(i), messages, enums);
    }
    EXPECT_EQ(int(messages.size()), shape.messages) << name;
    // Nested and file-level enums are added up. The configuration file declares RuntimeEnvironment
    // at file level, so its expected 1 is 0 nested plus 1 from the file.
    EXPECT_EQ(int(enums.size()) + file->enum_type_count(), shape.enums) << name;
    EXPECT_EQ(file->service_count(), shape.services) << name;
  }
  const Schema schema = loadSchema();
  EXPECT_EQ(kFiles.size(), 26u);
  // These totals are the sums of the columns in kFiles. Adding a message means changing its row
  // and this number, and also the count in the JSON round-trip test.
  EXPECT_EQ(schema.messages.size(), 168u);
  EXPECT_EQ(schema.enums.size(), 20u);
  EXPECT_EQ(schema.services.size(), 13u);
  int methods = 0;
  for (const auto* service : schema.services) methods += service->method_count();
  EXPECT_EQ(methods, 59);
}

// Builds one row per procedure from the descriptors and compares the set with a written-out table,
// so an added, removed, renamed or retyped procedure shows up as a difference.
TEST(WireSchemaTest, ProceduresPathsAndStreamKinds) {
  // There is no value for streaming in both directions; the loop below asserts that no procedure
  // needs one.
  enum Kind { unary, clientStream, serverStream };
  using Row = std::tuple<std::string, std::string, std::string, Kind>;
  // A row holds the path, the short name of the request type, the short name of the response type
  // and the streaming kind. As a set, the table may be written in any order.
  const std::set<Row> expected = {
      {"/net.mervo.pb.AccountService/CreateAccount", "CreateAccountRequest",
       "CreateAccountResponse", unary},
      {"/net.mervo.pb.AccountService/GetAccountInfo", "AccountInfoRequest", "AccountInfoResponse",
       unary},
      {"/net.mervo.pb.AccountService/ConfirmAccount", "AccountConfirmationRequest",
       "AccountConfirmationResponse", unary},
      {"/net.mervo.pb.AccountService/UpdateAccount", "UpdateAccountRequest",
       "UpdateAccountResponse", unary},
      {"/net.mervo.pb.AccountService/DeleteAccount", "Empty", "DeleteAccountResponse", unary},
      {"/net.mervo.pb.AccountService/DeleteProfileImage", "DeleteProfileImageRequest",
       "DeleteProfileImageResponse", unary},
      {"/net.mervo.pb.AuthService/Authorize", "AuthRequest", "AuthResponse", unary},
      {"/net.mervo.pb.ConfigurationService/GetConfiguration", "ConfigurationRequest",
       "ConfigurationResponse", unary},
      {"/net.mervo.pb.ContactConfirmationService/SendContactConfirmationCode",
       "SendContactConfirmationCodeRequest", "SendContactConfirmationCodeResponse", unary},
      {"/net.mervo.pb.ContactConfirmationService/ConfirmContact", "ConfirmContactRequest",
       "ConfirmContactResponse", unary},
      {"/net.mervo.pb.DeviceService/GetDevices", "Empty", "GetDevicesResponse", unary},
      {"/net.mervo.pb.DeviceService/UpdateDevice", "UpdateDeviceRequest", "UpdateDeviceResponse",
       unary},
      {"/net.mervo.pb.DeviceService/SetDeviceName", "SetDeviceNameRequest", "SetDeviceNameResponse",
       unary},
      {"/net.mervo.pb.DeviceService/DeleteDevice", "DeleteDeviceRequest", "DeleteDeviceResponse",
       unary},
      {"/net.mervo.pb.ChatMessageService/GetNewMessages", "Empty", "NewMessagesResponse", unary},
      {"/net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded",
       "ConfirmMessageDownloadedRequest", "ConfirmMessageDownloadedResponse", unary},
      {"/net.mervo.pb.ChatMessageService/SendMessage", "SendMessageRequest", "SendMessageResponse",
       unary},
      {"/net.mervo.pb.ChatMessageService/MarkMessagesRead", "MarkMessagesReadRequest",
       "MarkMessagesReadResponse", unary},
      {"/net.mervo.pb.ChatMessageService/MarkMessagesReadWithoutReadReceipt",
       "MarkMessagesReadWithoutRRRequest", "MarkMessagesReadResponse", unary},
      {"/net.mervo.pb.ChatMessageService/GetMessage", "GetMessageRequest", "GetMessageResponse",
       unary},
      {"/net.mervo.pb.ChatMessageService/RemoveScheduledMessages", "RemoveScheduledMessagesRequest",
       "RemoveScheduledMessagesResponse", unary},
      {"/net.mervo.pb.AttachmentService/UploadAttachment", "UploadAttachmentRequest",
       "UploadAttachmentResponse", clientStream},
      {"/net.mervo.pb.AttachmentService/DownloadAttachment", "DownloadAttachmentRequest",
       "DownloadAttachmentResponse", serverStream},
      {"/net.mervo.pb.GroupService/CreateGroup", "CreateGroupRequest", "CreateGroupResponse",
       unary},
      {"/net.mervo.pb.GroupService/AcceptInvitation", "AcceptInvitationRequest",
       "AcceptInvitationResponse", unary},
      {"/net.mervo.pb.GroupService/DeclineInvitation", "DeclineInvitationRequest",
       "DeclineInvitationResponse", unary},
      {"/net.mervo.pb.GroupService/LeaveGroup", "LeaveGroupRequest", "LeaveGroupResponse", unary},
      {"/net.mervo.pb.GroupService/SetGroupInfo", "SetGroupInfoRequest", "SetGroupInfoResponse",
       unary},
      {"/net.mervo.pb.GroupService/GetGroupInfo", "GetGroupInfoRequest", "GetGroupInfoResponse",
       unary},
      {"/net.mervo.pb.GroupService/ModifyGroup", "ModifyGroupRequest", "ModifyGroupResponse",
       unary},
      {"/net.mervo.pb.GroupService/GetMemberInfo", "GroupMemberInfoRequest",
       "GroupMemberInfoResponse", unary},
      {"/net.mervo.pb.GroupService/DeleteGroup", "DeleteGroupRequest", "DeleteGroupResponse",
       unary},
      {"/net.mervo.pb.GroupService/MuteGroup", "MuteGroupRequest", "MuteGroupResponse", unary},
      {"/net.mervo.pb.GroupService/UnmuteGroup", "UnmuteGroupRequest", "UnmuteGroupResponse",
       unary},
      {"/net.mervo.pb.CouplingService/InitializeCoupling", "InitializeCouplingRequest",
       "InitializeCouplingResponse", unary},
      {"/net.mervo.pb.CouplingService/WaitForCouplingRequest", "WFCRRequest", "WFCRResponse",
       unary},
      {"/net.mervo.pb.CouplingService/RequestCoupling", "RequestCouplingRequest",
       "RequestCouplingResponse", unary},
      {"/net.mervo.pb.CouplingService/AcceptCoupling", "AcceptCouplingRequest", "Empty", unary},
      {"/net.mervo.pb.CouplingService/GetCouplingData", "GetCouplingDataRequest",
       "GetCouplingDataResponse", unary},
      {"/net.mervo.pb.CouplingService/AddCoupledDevice", "AddCoupledDeviceRequest",
       "AddCoupledDeviceResponse", unary},
      {"/net.mervo.pb.CouplingService/CancelCoupling", "CancelCouplingRequest", "Empty", unary},
      {"/net.mervo.pb.UserService/GetUserInfo", "UserInfoRequest", "UserInfoResponse", unary},
      {"/net.mervo.pb.UserService/SearchUser", "SearchUserRequest", "SearchUserResponse", unary},
      {"/net.mervo.pb.UserService/GetBlockedUsers", "Empty", "BlockedUsersResponse", unary},
      {"/net.mervo.pb.UserService/BlockUser", "BlockUserRequest", "BlockUserResponse", unary},
      {"/net.mervo.pb.UserService/UnblockUser", "UnblockUserRequest", "UnblockUserResponse", unary},
      {"/net.mervo.pb.UserService/MuteUser", "MuteUserRequest", "MuteUserResponse", unary},
      {"/net.mervo.pb.UserService/UnmuteUser", "UnmuteUserRequest", "UnmuteUserResponse", unary},
      {"/net.mervo.pb.UserService/SetChatDeleted", "ChatDeletedRequest", "ChatDeletedResponse",
       unary},
      {"/net.mervo.pb.UserStatusService/GetUserOnlineStatus", "GetUserOnlineStatusRequest",
       "GetUserOnlineStatusResponse", unary},
      {"/net.mervo.pb.UserStatusService/SetUserOnlineStatus", "SetUserOnlineStatusRequest",
       "SetUserOnlineStatusResponse", unary},
      {"/net.mervo.pb.UserStatusService/SetUserWriting", "SetUserWritingRequest",
       "SetUserWritingResponse", unary},
      {"/net.mervo.pb.PrivateIndexService/UpdatePrivateIndexEntries",
       "UpdatePrivateIndexEntriesRequest", "UpdatePrivateIndexEntriesResponse", unary},
      {"/net.mervo.pb.PrivateIndexService/GetPrivateIndexEntries", "GetPrivateIndexEntriesRequest",
       "GetPrivateIndexEntriesResponse", unary},
      {"/net.mervo.pb.PrivateIndexService/GetAllPrivateIndexEntries",
       "GetAllPrivateIndexEntriesRequest", "GetPrivateIndexEntriesResponse", unary},
      {"/net.mervo.pb.PrivateIndexService/DeletePrivateIndexEntries",
       "DeletePrivateIndexEntriesRequest", "DeletePrivateIndexEntriesResponse", unary},
      {"/net.mervo.pb.CompanyService/GetCompanyInfo", "Empty", "CompanyInfoResponse", unary},
      {"/net.mervo.pb.CompanyService/GetCompanyContacts", "CompanyContactsRequest",
       "CompanyContactsResponse", unary},
      {"/net.mervo.pb.CompanyService/RequestCompanyEncryptionInfo", "Empty",
       "CompanyEncryptionResponse", unary},
  };
  // A set silently swallows equal rows, so a line pasted twice would leave fewer than 59 entries.
  // Checking the size first tells a mistake in the table apart from a change in the schema.
  ASSERT_EQ(expected.size(), 59u);

  std::set<Row> actual;
  // The loop binds to a member of the temporary Schema, which keeps the whole temporary alive
  // until the loop ends.
  for (const auto* service : loadSchema().services) {
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      ASSERT_FALSE(method->client_streaming() && method->server_streaming());
      // One streaming flag decides the kind: client streaming for UploadAttachment, server
      // streaming for DownloadAttachment, neither for the unary calls.
      const Kind kind = method->client_streaming()   ? clientStream
                        : method->server_streaming() ? serverStream
                                                     : unary;
      // The rows store short type names without a package, so a request type of the same name from
      // another package would otherwise go unnoticed.
      EXPECT_EQ(method->input_type()->file()->package(), "net.mervo.pb");
      // gRPC forms a path as slash, full service name, slash, method name, for example
      // "/net.mervo.pb.AuthService/Authorize". Renaming the package, service or method would
      // therefore break calls to existing servers.
      actual.insert({"/" + service->full_name() + "/" + method->name(),
                     method->input_type()->name(), method->output_type()->name(), kind});
    }
  }
  EXPECT_EQ(actual, expected);

  // The generated stubs use the same paths.
  EXPECT_STREQ(pb::AttachmentService::service_full_name(), "net.mervo.pb.AttachmentService");
}

// Selects messages by the name ending "Response" and requires the same status field at tag 1 in
// all of them, so a caller can look for the status in one place whatever the response type.
TEST(WireSchemaTest, ResponsesCarryTheirStatusInField1) {
  int responses = 0;
  for (const Descriptor* type : loadSchema().messages) {
    const std::string& name = type->name();
    // "Response" has 8 letters. The length test has to come first: for a shorter name such as
    // "User" the unsigned subtraction would wrap and compare would throw.
    if (name.size() < 8 || name.compare(name.size() - 8, 8, "Response") != 0) continue;
    ++responses;
    const FieldDescriptor* status = type->FindFieldByNumber(1);
    ASSERT_NE(status, nullptr) << name;
    EXPECT_EQ(status->name(), "response_status") << name;
    // Descriptors are unique within a pool, so comparing pointers proves it is the same enum. A
    // field that is not an enum yields null and fails here too.
    EXPECT_EQ(status->enum_type(), pb::ResponseStatus_descriptor()) << name;
    EXPECT_FALSE(status->is_repeated()) << name;
  }
  // Guards against a loop that matches nothing. The number fits the procedure table: of 59
  // procedures two return Empty, and two response types are each shared by two procedures, which
  // leaves 55 distinct ones.
  EXPECT_EQ(responses, 55);
}

// Checks rules that hold across the schema: no required fields, presence on singular fields, lists
// without packable types, lower-case field names, and enums whose first value is an unspecified
// zero.
TEST(WireSchemaTest, PresenceEverywhereAndEnumsStartAtUnspecified) {
  const Schema schema = loadSchema();
  for (const Descriptor* type : schema.messages) {
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      // A required field that is unset makes the whole message fail to parse, so one could not be
      // added or dropped later without breaking older peers.
      EXPECT_FALSE(field->is_required()) << field->full_name();
      if (!field->is_repeated()) {
        // Presence lets a reader tell "not sent" from "sent as zero or false"; the JSON writer
        // depends on it when it writes an explicit false.
        EXPECT_TRUE(field->has_presence()) << field->full_name();
      }
      // No packed encoding can occur: lists hold only texts, bytes and messages.
      if (field->is_repeated()) {
        // Only numeric, bool and enum lists can be packed. Texts and bytes both have the C++ type
        // string, and map fields count as repeated messages, so they pass as well.
        EXPECT_EQ(field->cpp_type() == FieldDescriptor::CPPTYPE_STRING ||
                      field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE,
                  true)
            << field->full_name();
      }
      // Field names never reach the wire, but accessors need snake case.
      EXPECT_EQ(field->name(), field->lowercase_name()) << field->full_name();
    }
  }
  for (const EnumDescriptor* type : schema.enums) {
    ASSERT_GT(type->value_count(), 0);
    // In proto2 an unset enum field reads as the first declared value, not necessarily as zero.
    // Demanding zero in first place makes both the same.
    EXPECT_EQ(type->value(0)->number(), 0) << type->full_name();
    const std::string& first = type->value(0)->name();
    // "UNSPECIFIED" has 11 letters, so the last 11 characters are compared and whatever prefix the
    // enum uses is ignored.
    EXPECT_EQ(first.substr(first.size() - 11), "UNSPECIFIED") << type->full_name();
  }
}

TEST(WireSchemaTest, NamesThatMustStayAsTheyAre) {
  const auto* pool = DescriptorPool::generated_pool();
  // protoc derives the entry type's name from the map field: user_map becomes UserMapEntry.
  // Finding it shows that the field is a real map under the expected name.
  EXPECT_NE(pool->FindMessageTypeByName("net.mervo.pb.SearchUserResponse.UserMapEntry"), nullptr);
  EXPECT_NE(
      pool->FindMessageTypeByName("net.mervo.pb.GetUserOnlineStatusResponse.OnlineStatusMapEntry"),
      nullptr);
  // The spelling AUIDO is part of the schema and is pinned as it stands, together with its number
  // 14, which is what the wire and the JSON form carry.
  EXPECT_EQ(pb::ContentType_Name(pb::CONTENT_TYPE_AUIDO_RECORDING), "CONTENT_TYPE_AUIDO_RECORDING");
  EXPECT_EQ(int(pb::CONTENT_TYPE_AUIDO_RECORDING), 14);
  EXPECT_EQ(pb::MessageImportance_Name(pb::MESSAGE_IMPORTANCE_UNSPECIFIED),
            "MESSAGE_IMPORTANCE_UNSPECIFIED");
  // The same holds for "conformation" in this field name: the lookup goes by that exact spelling,
  // and the tag must stay 2.
  EXPECT_EQ(
      pool->FindFieldByName("net.mervo.pb.ConfirmContactRequest.conformation_code_id")->number(),
      2);
  const auto* runtime = pool->FindEnumTypeByName("net.mervo.pb.RuntimeEnvironment");
  ASSERT_NE(runtime, nullptr);
  // Enums are looked up by package name, which says nothing about where they are declared; the
  // file is checked separately because it decides which generated header provides them.
  EXPECT_EQ(runtime->file()->name(), "net/mervo/pb/configuration.proto");
  EXPECT_EQ(pool->FindEnumTypeByName("net.mervo.pb.Flag")->file()->name(),
            "net/mervo/pb/company.proto");
  EXPECT_EQ(
      pool->FindEnumTypeByName("net.mervo.pb.ChatRequestPartner")->FindValueByNumber(1)->name(),
      "CHAT_REQUEST_PARTNER_EVERYBODY");
  EXPECT_EQ(pool->FindEnumTypeByName("net.mervo.pb.Key.KeyType")->full_name(),
            "net.mervo.pb.Key.KeyType");

  // Exactly three messages have a oneof, with these members.
  std::map<std::string, std::vector<int>> oneofs;
  for (const Descriptor* type : loadSchema().messages) {
    for (int i = 0; i < type->oneof_decl_count(); ++i) {
      const auto* oneof = type->oneof_decl(i);
      // The key joins message and oneof name, such as "UploadAttachmentRequest.step". Indexing
      // creates the entry on first use, so an unexpected oneof in any message makes the comparison
      // below fail.
      auto& tags = oneofs[type->name() + "." + oneof->name()];
      // The tags are kept in declaration order without sorting, so the comparison also requires
      // the members to be declared in ascending order.
      for (int f = 0; f < oneof->field_count(); ++f) tags.push_back(oneof->field(f)->number());
    }
  }
  std::vector<int> events;
  // The event oneof spans tags 10 to 35 without a gap, which makes 26 members.
  for (int tag = 10; tag <= 35; ++tag) events.push_back(tag);
  // Whole maps are compared, so a missing, extra or renamed oneof fails just like a changed tag
  // list.
  EXPECT_EQ(oneofs, (std::map<std::string, std::vector<int>>{
                        {"ControlMessageData.event", events},
                        {"UploadAttachmentRequest.step", {1, 2, 3}},
                        {"DownloadAttachmentResponse.step", {1, 2, 3, 4, 5}},
                    }));

  // Tag layouts with gaps.
  auto tagsOf = [&](const char* name) {
    std::vector<int> tags;
    // The name is given without its package and must exist, because the result is dereferenced
    // directly in the next line.
    const auto* type = pool->FindMessageTypeByName(std::string("net.mervo.pb.") + name);
    for (int i = 0; i < type->field_count(); ++i) tags.push_back(type->field(i)->number());
    // Fields are listed in declaration order, which need not follow their numbers; sorting lets
    // the expected lists below be written in ascending order.
    std::sort(tags.begin(), tags.end());
    return tags;
  };
  std::vector<int> mdm;
  for (int tag = 1; tag <= 41; ++tag) {
    // Tag 8 is the one gap between 1 and 41, so 40 tags are expected.
    if (tag != 8) mdm.push_back(tag);
  }
  EXPECT_EQ(tagsOf("MdmConfig"), mdm);
  EXPECT_EQ(tagsOf("Company"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 30}));
  // Tag 12 is missing here, which is why the JSON tests can use it as an undeclared field of a
  // chat message. Declaring it would change what those tests see.
  EXPECT_EQ(tagsOf("ChatMessage"), (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                     13, 14, 15, 16, 17, 18, 27, 28, 29, 30, 31}));
  // The single field sits at tag 2 and tag 1 is unused; renumbering it to start at 1 would make it
  // unreadable for existing peers.
  EXPECT_EQ(tagsOf("UnmuteUserRequest"), (std::vector<int>{2}));
  EXPECT_EQ(tagsOf("FinishDownloadAttachment"), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(tagsOf("GroupInvitation"),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15}));
  EXPECT_EQ(tagsOf("CreateGroupRequest"), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10}));
  EXPECT_EQ(tagsOf("User"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15}));
  // The exact list catches additions as well as removals: giving GroupData a field at 13 or 14
  // fails here until the list is extended.
  EXPECT_EQ(tagsOf("GroupData"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15}));
}

}  // namespace
}  // namespace mervo::wire_schema_test
