/*
 * Builds and reads invitation links. The generator joins the account id and key fingerprint into a
 * payload text, puts its percent-encoded base64 form into the first parameter and a check value
 * over the plain text into the second. The parser undoes these steps in reverse, recomputes the
 * check value and splits the payload into pairs only when both values agree. The two sides must
 * change together: a different payload encoding or suffix on one side makes the other refuse the
 * link.
 */
#include "middleware/qrcode_functions.h"

#include "build_settings.h"
#include "config/application_configuration.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "model/account.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

namespace mervo::qrcode_functions {
namespace {

const Logger qrcodeFunctionsLogger(QStringLiteral("QrCodeFunctions"));

// Bytes of a multi-byte UTF-8 character match none of these cases, whether char is signed or not,
// and so get escaped.
bool isUnreserved(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

int hexValue(char u) {
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

// The foundation's strict base64 reader without its warning: the reader stays quiet on outside
// input. Padded text only, nothing outside the alphabet.
std::optional<QByteArray> base64OrNull(const QString& text) {
  // "QUI=" decodes to "AB", while "QUI" with its padding cut off is refused here.
  if (text.size() % 4 != 0) return std::nullopt;
  for (const QChar c : text) {
    // Has to come before toLatin1, which would replace or narrow such characters instead of
    // reporting them.
    if (c.unicode() > 0x7F) return std::nullopt;
  }
  auto bytes =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

// Only host and port come from the configured base; its path is dropped and the scheme is fixed.
// QUrl reports -1 for a missing port, so none is added then.
QString invitationLinkPrefix() {
  const QUrl base(QString::fromLatin1(build_settings::kInvitationLinkBase));
  QString prefix = QStringLiteral("https://") + base.host();
  if (base.port() > 0) prefix += QLatin1Char(':') + QString::number(base.port());
  return prefix;
}

QString invitationCheckSuffix() {
  return QString::fromLatin1(build_settings::kInvitationCheckSuffix);
}

QString invitationCheckValue(const QString& payloadText) {
  const QByteArray digest = QCryptographicHash::hash(
      (payloadText + invitationCheckSuffix()).toUtf8(), QCryptographicHash::Sha1);
  return QString::fromLatin1(digest.toHex()).toUpper();
}

QString percentEncodeComponent(const QString& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QString out;
  for (const char byte : text.toUtf8()) {
    if (isUnreserved(byte)) {
      out += QLatin1Char(byte);
      continue;
    }
    // Where char is signed, a byte such as 0xC3 is negative and would index outside kHex.
    // Unsigned, it gives 12 and 3, hence "%C3".
    const auto value = static_cast<unsigned char>(byte);
    out += QLatin1Char('%');
    out += QLatin1Char(kHex[value >> 4]);
    out += QLatin1Char(kHex[value & 0x0F]);
  }
  return out;
}

std::optional<QString> percentDecodeComponent(const QString& text) {
  // "%" is ASCII, so the escapes can be found in the UTF-8 bytes.
  const QByteArray source = text.toUtf8();
  QByteArray bytes;
  bytes.reserve(source.size());
  for (qsizetype i = 0; i < source.size(); ++i) {
    const char c = source.at(i);
    // Everything but "%" is copied, so a "+" stays a plus and is not read as a space.
    if (c != '%') {
      bytes += c;
      continue;
    }
    // Both digits must exist: in "a%4" the sign is at index 1, and 1 + 2 reaches the size of 3, so
    // the text is refused.
    if (i + 2 >= source.size()) return std::nullopt;
    const int high = hexValue(source.at(i + 1));
    const int low = hexValue(source.at(i + 2));
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2B" the digits are 2 and 11, which gives 43, the code of "+". The loop's own step then
    // passes the sign, and the line below its two digits.
    bytes += char((high << 4) | low);
    i += 2;
  }
  // Checked on the whole text, because one escape may hold just a part of a character.
  return decodeUtf8OrNull(bytes);
}

QCoro::Task<std::optional<QString>> generateQrCodeStringMervo(std::shared_ptr<Account> account) {
  if (!account) co_return std::nullopt;
  const std::optional<QByteArray> fingerprint = co_await account->getRsaPublicKeySignature();
  if (!fingerprint) co_return std::nullopt;
  // The fingerprint's base64 may end in "=", which does no harm: _parseUrlParam splits at the
  // first one only.
  const QString payload = QStringLiteral("p=1&c=0&i=") + account->accountId() +
                          QStringLiteral("&s=") + ovByteListToBase64String(*fingerprint);
  // Base64 can contain "+", "/" and "=", which the encoding turns into escapes so that they cannot
  // be taken for link syntax.
  const QString payloadValue = percentEncodeComponent(ovByteListToBase64String(payload.toUtf8()));
  const QString link = invitationLinkPrefix() + QLatin1Char('/') +
                       ApplicationConfiguration::instance().simpleAppName() +
                       QStringLiteral("?p=") + payloadValue + QStringLiteral("&q=") +
                       invitationCheckValue(payload);
  co_return link;
}

// The two parameters are told apart by position; their names are not compared. Any step that fails
// gives nothing, without saying which one it was.
std::optional<QMap<QString, QString>> parseQrCodeStringV3(const QString& text) {
  if (!text.startsWith(invitationLinkPrefix())) return std::nullopt;
  const QStringList pieces = text.split(QLatin1Char('?'));
  if (pieces.size() != 2) return std::nullopt;
  const QStringList parameters = pieces.at(1).split(QLatin1Char('&'));
  if (parameters.size() != 2) return std::nullopt;

  const std::optional<QString> once = percentDecodeComponent(parameters.at(0));
  if (!once) return std::nullopt;
  qrcodeFunctionsLogger.fine(QStringLiteral("params = ") + *once);
  // A second pass reads links that were escaped once more on their way: "%253D" becomes "%3D" and
  // then "=". Base64 text contains no "%", so for an ordinary link this pass changes nothing.
  const std::optional<QString> twice = percentDecodeComponent(*once);
  if (!twice) return std::nullopt;
  const QString payloadValue = _parseUrlParam(*twice).second;
  const std::optional<QByteArray> payloadBytes = base64OrNull(payloadValue);
  if (!payloadBytes) return std::nullopt;
  const std::optional<QString> payload = decodeUtf8OrNull(*payloadBytes);
  if (!payload) return std::nullopt;

  // Upper case on both sides, so a link with lower-case hex digits still matches.
  const QString given = _parseUrlParam(parameters.at(1)).second.toUpper();
  const QString expected = invitationCheckValue(*payload);
  qrcodeFunctionsLogger.fine(QStringLiteral("parsed Data = ") + *payload +
                             QStringLiteral("\tsignature = ") + given +
                             QStringLiteral("\tnewSig    = ") + expected);
  if (given != expected) return std::nullopt;
  return _parseParams(*payload);
}

std::pair<QString, QString> _parseUrlParam(const QString& parameter) {
  const qsizetype equals = parameter.indexOf(QLatin1Char('='));
  // Covers both a missing "=", where indexOf gives -1, and an empty name, where it gives 0.
  if (equals <= 0) return {};
  return {parameter.left(equals), parameter.mid(equals + 1)};
}

QMap<QString, QString> _parseParams(const QString& payloadText) {
  QMap<QString, QString> params;
  for (const QString& piece : payloadText.split(QLatin1Char('&'))) {
    auto [name, value] = _parseUrlParam(piece);
    // A piece without a name and value is kept under the empty name, so several of them collapse
    // into one pair.
    params.insert(name, value);
  }
  const QString suffix = invitationCheckSuffix();
  if (auto it = params.find(QStringLiteral("s")); it != params.end()) {
    const qsizetype at = it->indexOf(suffix);
    if (at >= 0) it->remove(at, suffix.size());
  }
  return params;
}

}  // namespace mervo::qrcode_functions
