#pragma once
// A throw-away certificate authority for HTTPS tests, made at test time with OpenSSL:
// a CA certificate and a server certificate for 127.0.0.1 / localhost signed by it.
// Nothing is ever added to a system trust store; clients trust the CA only when a test
// hands it to them.

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

namespace fakeapi {

struct TestPki {
  QSslCertificate caCertificate;
  QSslCertificate serverCertificate;
  QSslKey serverKey;
  // The same as PEM files in the folder given to makeTestPki (key file mode 0600).
  QString caPemPath;
  QString serverCertPemPath;
  QString serverKeyPemPath;
};

// Makes a fresh CA and server certificate (EC P-256, valid for a week) and writes them
// into `folder`. nullopt with `error` set when anything fails.
std::optional<TestPki> makeTestPki(const QString& folder, QString* error = nullptr);

}  // namespace fakeapi
