// A token protector that records what it was given and seals by a reversible marked form.
#pragma once

#include "platform/token_protector.h"

#include <QStringList>

namespace mervo::test {

class FakeTokenProtector : public TokenProtector {
 public:
  std::optional<QString> protect(const QString& token) override {
    protectedTokens << token;
    if (failProtect) return std::nullopt;
    return QStringLiteral("gc1:") + QString::fromLatin1(token.toUtf8().toBase64()) +
           QStringLiteral("~");
  }
  std::optional<QString> unprotectMarked(const QString& stored) override {
    unprotected << stored;
    if (failUnprotect || !stored.endsWith(QLatin1Char('~'))) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromBase64(stored.mid(4).chopped(1).toLatin1()));
  }

  QStringList protectedTokens;
  QStringList unprotected;
  bool failProtect = false;
  bool failUnprotect = false;
};

}  // namespace mervo::test
