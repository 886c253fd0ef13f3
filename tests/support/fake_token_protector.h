// A token protector that records what it was given and seals by a reversible marked form.
#pragma once

#include "platform/token_protector.h"
#include "support/coroutine_gate.h"

#include <QStringList>

namespace mervo::test {

class FakeTokenProtector : public TokenProtector {
 public:
  QCoro::Task<std::optional<QString>> protect(QString token) override {
    protectedTokens << token;
    if (gate) {
      auto waiting = gate->wait();
      co_await waiting;
    }
    if (failProtect) co_return std::nullopt;
    co_return sealed(token);
  }
  QCoro::Task<std::optional<QString>> unprotectMarked(QString stored) override {
    unprotected << stored;
    if (gate) {
      auto waiting = gate->wait();
      co_await waiting;
    }
    if (failUnprotect || !stored.endsWith(QLatin1Char('~'))) co_return std::nullopt;
    co_return QString::fromUtf8(QByteArray::fromBase64(stored.mid(4).chopped(1).toLatin1()));
  }
  // The form `protect` gives, without recording it.
  static QString sealed(const QString& token) {
    return QStringLiteral("gc1:") + QString::fromLatin1(token.toUtf8().toBase64()) +
           QStringLiteral("~");
  }

  QStringList protectedTokens;
  QStringList unprotected;
  bool failProtect = false;
  bool failUnprotect = false;
  // Where set, both directions wait for it, as for a keyring that asks the user first.
  CoroutineGate* gate = nullptr;
};

}  // namespace mervo::test
