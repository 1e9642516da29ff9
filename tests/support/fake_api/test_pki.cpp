/*
 * Builds a small certificate chain in memory and hands it out both as Qt objects and as PEM files.
 * makeTestPki generates two keys, lets the CA sign itself, and then signs the server certificate
 * with the CA's key, so the CA must exist first. Both forms come from the same PEM bytes, which
 * are read back by Qt before anything is written to disk. The helpers report failure as null,
 * empty or false, and makeTestPki turns that into an error text.
 */
#include "test_pki.h"

#include <QDir>
#include <QFile>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fakeapi {

namespace {

// One deleter with an overload per OpenSSL type, so each early return frees what was made so far.
struct Deleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using BioPtr = std::unique_ptr<BIO, Deleter>;

// `issuer` and `cert` go into the context because some values are computed from them: "hash" uses
// the subject's public key, and "keyid" copies the issuer's key identifier. The public key must
// therefore be set before this is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so the extension made here is freed whether or not adding worked.
  // The -1 appends it at the end.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null `issuer` makes a self-signed certificate, and `issuerKey` must then be the subject's own
// key. Serials must differ between certificates of the same issuer.
CertPtr makeCert(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                 bool isCa) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  X509* x = cert.get();
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  if (X509_set_version(x, 2) != 1) return nullptr;
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Starting an hour in the past keeps a clock that runs slightly behind from seeing the
  // certificate as not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
  if (X509_set_pubkey(x, subjectKey) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fake API test"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* issuerCert = issuer ? issuer : x;
  if (X509_set_issuer_name(x, X509_get_subject_name(issuerCert)) != 1) return nullptr;
  bool ok = true;
  if (isCa) {
    ok = ok && addExtension(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && addExtension(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's "keyid:always" copies this identifier from the CA and fails if the
    // CA has none.
    ok = ok && addExtension(x, issuerCert, NID_subject_key_identifier, "hash");
  } else {
    ok = ok && addExtension(x, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && addExtension(x, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok = ok && addExtension(x, issuerCert, NID_ext_key_usage, "serverAuth");
    // Clients compare the host they connect to with these entries, so a test server reached by
    // another name or address fails the host check.
    ok = ok && addExtension(x, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    ok = ok && addExtension(x, issuerCert, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok) return nullptr;
  // Signing comes last because the signature covers all fields and extensions set above. The call
  // returns the signature's size, so success is a positive number and not just 1.
  if (X509_sign(x, issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

QByteArray certPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, which is freed on return, so they are copied here.
  return QByteArray(data, static_cast<int>(n));
}

// No cipher or passphrase is passed, so the PEM is unencrypted and QSslKey can read it without a
// password.
QByteArray keyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, static_cast<int>(n));
}

bool writeFile(const QString& path, const QByteArray& data, QFile::Permissions perms) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Set while the file is still empty, so that the private key is not written under the default
  // permissions.
  f.setPermissions(perms);
  return f.write(data) == data.size();
}

}  // namespace

std::optional<TestPki> makeTestPki(const QString& folder, QString* error) {
  auto fail = [error](const QString& what) -> std::optional<TestPki> {
    if (error) *error = what;
    return std::nullopt;
  };
  // Each call makes new keys, so a client trusting the CA of one call does not accept a server
  // certificate from another.
  KeyPtr caKey(EVP_EC_gen("P-256"));
  KeyPtr serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return fail(QStringLiteral("key generation failed"));
  CertPtr ca = makeCert(caKey.get(), "Fake API test CA", 1, nullptr, caKey.get(), true);
  if (!ca) return fail(QStringLiteral("CA certificate failed"));
  CertPtr server = makeCert(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get(), false);
  if (!server) return fail(QStringLiteral("server certificate failed"));

  TestPki pki;
  const QByteArray caPem = certPem(ca.get());
  const QByteArray serverPem = certPem(server.get());
  const QByteArray serverKeyPem = keyPem(serverKey.get());
  pki.caCertificate = QSslCertificate(caPem, QSsl::Pem);
  pki.serverCertificate = QSslCertificate(serverPem, QSsl::Pem);
  pki.serverKey = QSslKey(serverKeyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
  // Also catches a failed PEM conversion, since empty bytes give null Qt objects.
  if (pki.caCertificate.isNull() || pki.serverCertificate.isNull() || pki.serverKey.isNull()) {
    return fail(QStringLiteral("Qt cannot read the generated PEM"));
  }

  const QDir dir(folder);
  if (!dir.exists() && !QDir().mkpath(folder)) return fail(QStringLiteral("cannot create the folder"));
  pki.caPemPath = dir.filePath(QStringLiteral("test-ca.pem"));
  pki.serverCertPemPath = dir.filePath(QStringLiteral("server-cert.pem"));
  pki.serverKeyPemPath = dir.filePath(QStringLiteral("server-key.pem"));
  const auto pub = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
  // Writing stops at the first failure, and files written before it stay in the folder.
  if (!writeFile(pki.caPemPath, caPem, pub) || !writeFile(pki.serverCertPemPath, serverPem, pub) ||
      !writeFile(pki.serverKeyPemPath, serverKeyPem, QFile::ReadOwner | QFile::WriteOwner)) {
    return fail(QStringLiteral("cannot write the PEM files"));
  }
  return pki;
}

}  // namespace fakeapi
