/*
 * Gives each test its own fake server, preferences, secrets and clock, while the certificates are
 * made once per suite and shared through static pointers. SetUp starts the server before
 * makeClient, because the client needs the server's base URL and must trust the CA. loginStored
 * then puts tokens issued by that server straight into the token store, so a test can begin logged
 * in without calling the login endpoint.
 */
#pragma once
// Shared pieces of the account tests: the fake API server over HTTPS (a test CA the
// client trusts), in-memory token stores, a client pointed at the server, and a media
// key holder that records what it was told.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/api/api_test_env.h"
#include "app/core/media/media_key_holder.h"
#include "test_pki.h"

namespace accounttest {

using apitest::await;
using apitest::Json;

// Text keys and guest switches are logged in order, such as "set:64" then "guest". Only the length
// of the text is logged, and setKey adds no entry.
class RecordingMediaKeys : public app::media::MediaKeyHolder {
 public:
  void setKey(const QByteArray& key) override { this->key = key; }
  void setKeyFromString(const QString& text) override {
    calls << QStringLiteral("set:") + QString::number(text.size());
    key = text.isEmpty() ? QByteArray() : QByteArray::fromHex(text.toLatin1());
  }
  void scopeSwitchedToGuest() override {
    calls << QStringLiteral("guest");
    key.clear();
  }
  QByteArray key;
  QStringList calls;
};

class HttpsApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pkiDir_ = new QTemporaryDir;
    QString error;
    auto made = fakeapi::makeTestPki(pkiDir_->path(), &error);
    ASSERT_TRUE(made) << error.toStdString();
    pki_ = new fakeapi::TestPki(*made);
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
    delete pkiDir_;
    pkiDir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server.listenTls(pki_->serverCertificate, pki_->serverKey));
    ASSERT_TRUE(server.baseUrl().startsWith(QLatin1String("https://")));
    makeClient();
  }

  // Calling this again destroys the previous client, so objects built with client.get() must be
  // rebuilt too.
  virtual void makeClient(int timeoutMs = 60'000) {
    app::api::ApiClientOptions options;
    options.baseUrl = server.baseUrl();
    options.requestTimeoutMs = timeoutMs;
    options.transferTimeoutMs = timeoutMs;
    client = std::make_unique<app::api::ApiClient>(tokens, fingerprint, options);
    client->addTrustedCaForTests({pki_->caCertificate});
  }

  // Stores a login of `email` made without a request.
  void loginStored(const QString& email) {
    const QString fp = await(fingerprint.get()).value_or(QString());
    // The user must have been added to the server first: its id and uuid are read through the
    // looked-up user below.
    const auto t = server.issueTokens(email, fp);
    await(tokens.save(t.access, t.refresh, server.user(email)->id, server.user(email)->uuid));
    await(tokens.saveLoginAt(tokens.effNow()));
  }
  bool tokensStored() {
    // One leftover token is enough for true, so expecting false demands that both are gone.
    return await(tokens.accessToken()).has_value() || await(tokens.refreshToken()).has_value();
  }

  // Declaration order matters: tokens is built from secrets, prefs and clock, and the client from
  // tokens and fingerprint. Destruction runs in reverse, so the client goes first.
  fakeapi::FakeApiServer server;
  apitest::MemorySecrets secrets;
  apitest::MemoryPrefs prefs;
  vorlenta::ManualClock clock{1'700'000'000'000};
  app::api::TokenStore tokens{secrets, prefs, clock};
  app::device::DeviceFingerprint fingerprint{apitest::fixedSources(apitest::kMachineId)};
  std::unique_ptr<app::api::ApiClient> client;

  static inline QTemporaryDir* pkiDir_ = nullptr;
  static inline fakeapi::TestPki* pki_ = nullptr;
};

}  // namespace accounttest
