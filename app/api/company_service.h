// The company service of a business account: the company information, the company directory
// and the request for the company's encryption information. The reads hand the whole answer
// over, whatever its status; their caller tests it (GONE included). No operation throws.
#pragma once

#include "functions/date_time.h"
#include "net/mervo/pb/company_service.pb.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class CompanyService {
 public:
  // None only when the call failed or the backend is not accessible.
  static QCoro::Task<std::optional<net::mervo::pb::CompanyInfoResponse>> getCompanyInfo();
  // Without a time the whole directory (no lastCheck in the request).
  static QCoro::Task<std::optional<net::mervo::pb::CompanyContactsResponse>> getCompanyContacts(
      std::optional<DateTime> lastCheck);
  static QCoro::Task<bool> requestCompanyEncryptionInfo();
};

}  // namespace mervo
