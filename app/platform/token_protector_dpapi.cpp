// Only built into the Windows client; the Windows compile check compiles it without Qt.
#ifdef _WIN32

#include "platform/token_protector_dpapi.h"

#include <windows.h>
// dpapi.h needs the types of windows.h first.
#include <dpapi.h>

namespace mervo::dpapi {
namespace {

std::optional<std::string> takeBlob(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

DATA_BLOB blobOf(const std::string& bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

}  // namespace

std::optional<std::string> protectForCurrentUser(const std::string& plain) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  // No prompt may ever appear: the store is written in the background.
  if (!CryptProtectData(&in, L"trellan_auth_token", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  return takeBlob(out);
}

std::optional<std::string> unprotectForCurrentUser(const std::string& sealed) {
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  return takeBlob(out);
}

}  // namespace mervo::dpapi

#endif
