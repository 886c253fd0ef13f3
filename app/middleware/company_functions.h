// The company data of a business account: the company key derived from the key material the
// server sends, the company record (name, keys, theme, logo, policies) and the company directory,
// whose entries become company contacts. Busy flags keep each operation from overlapping itself;
// a second call while one runs returns at once and is not queued.
#pragma once

#include "functions/date_time.h"
#include "model/company_encryption_info.h"
#include "net/mervo/pb/company_service.pb.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Contact;

// The company service as the company functions call it; the default is the service itself.
class CompanyServerCalls {
 public:
  virtual ~CompanyServerCalls() = default;
  virtual QCoro::Task<std::optional<net::mervo::pb::CompanyInfoResponse>> getCompanyInfo();
  virtual QCoro::Task<std::optional<net::mervo::pb::CompanyContactsResponse>> getCompanyContacts(
      std::optional<DateTime> lastCheck);
  virtual QCoro::Task<bool> requestCompanyEncryptionInfo();
};

// The contact manager's writes of directory members; the default is the contact manager.
class CompanyContactWrites {
 public:
  virtual ~CompanyContactWrites() = default;
  // Merges the directory fields into the member's contact and stores it locally and in the
  // private index, without notifying.
  virtual QCoro::Task<> updateContactFromServer(QString guid,
                                                std::shared_ptr<Contact> remotePrefill);
  virtual QCoro::Task<> deleteContactWithCompanyIndexGuid(QString companyIndexGuid);
};

namespace company_functions {

// Installation-wide, milliseconds since the epoch: the last answered directory request and the
// last applied company record.
inline constexpr char kclr[] = "kclr";
inline constexpr char kcilu[] = "kcilu";

QCoro::Task<> refreshCompanyData();
QCoro::Task<> updateCompanyInfo();
QCoro::Task<> processCompanyEncryptionInfo(std::optional<CompanyEncryptionInfo> info);
QCoro::Task<> refreshCompanyContacts(bool force);
QCoro::Task<> processDeletedContacts(QStringList entryGuids);

struct BusyFlags {
  bool refreshCompanyData = false;
  bool updateCompanyInfo = false;
  bool processCompanyEncryptionInfo = false;
  bool refreshCompanyContacts = false;
};
const BusyFlags& busyFlags();

// Null restores the default.
void setServerCalls(std::shared_ptr<CompanyServerCalls> calls);
void setContactWrites(std::shared_ptr<CompanyContactWrites> writes);
// Clears the flags and restores the defaults; for tests.
void resetForTests();

}  // namespace company_functions
}  // namespace mervo
