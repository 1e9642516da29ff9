#pragma once
// Shared pieces of the API tests: in-memory stores, awaiting futures, and a fixture
// with a fake API server and a client pointed at it.

#include <gtest/gtest.h>

#include <QFuture>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

#include "app/core/api/api_client.h"
#include "app/core/api/token_store.h"
#include "app/core/device/device_fingerprint.h"
#include "common/clock.h"
#include "common/futures.h"
#include "fake_api_server.h"
#include "support/memory_prefs.h"
#include "support/qt_test_util.h"

namespace apitest {

using app::api::Json;

class MemorySecrets : public app::api::SecretStore {
 public:
  QFuture<std::optional<QString>> read(const QString& key) override {
    ++reads;
    if (values.contains(key)) return QtFuture::makeReadyFuture(std::optional<QString>(values.value(key)));
    return QtFuture::makeReadyFuture(std::optional<QString>());
  }
  QFuture<void> write(const QString& key, const QString& value) override {
    ++writes;
    values.insert(key, value);
    return QtFuture::makeReadyFuture();
  }
  QFuture<void> remove(const QString& key) override {
    ++removes;
    values.remove(key);
    return QtFuture::makeReadyFuture();
  }
  QHash<QString, QString> values;
  int reads = 0, writes = 0, removes = 0;
};

using MemoryPrefs = testutil::MemoryPrefs;

// Waits for the future (the event loop runs meanwhile) and gives its value; rethrows
// its failure. The default limit only ends a hung test: a pull of 100,000 records on a
// loaded machine takes well over the time it takes alone.
template <class T>
T await(QFuture<T> f, int timeoutMs = 120000) {
  const bool finished = testutil::waitUntil([&] { return f.isFinished(); }, timeoutMs);
  if (!finished) throw std::runtime_error("future did not finish in time");
  return vorlenta::futures::takeResult(f);
}

// The exception of type E the future failed with; fails the test when it succeeded or
// failed otherwise.
template <class E, class T>
E awaitError(QFuture<T> f) {
  try {
    await(f);
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "failed with another error: " << e.what();
    throw;
  }
  ADD_FAILURE() << "expected a failure";
  throw std::runtime_error("no failure");
}

inline app::device::DeviceFingerprint::Sources fixedSources(std::optional<QString> machineId,
                                                            QString computerName = QStringLiteral("test-pc")) {
  app::device::DeviceFingerprint::Sources s;
  s.boardUuid = [] { return std::optional<QString>(); };
  s.machineId = [machineId] { return machineId; };
  s.computerName = [computerName] { return computerName; };
  return s;
}

// Collects what reaches the console while it lives: Qt's messages (through the
// message handler, where the app's error hooks would pick them up) and the lines
// printed on stderr. One at a time.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    {
      std::lock_guard<std::mutex> lock(mutex());
      messages().clear();
    }
    testing::internal::CaptureStderr();
    previous_ = qInstallMessageHandler(&collect);
  }
  ~ConsoleCapture() { stop(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Ends the capture; the accessors below answer what was collected until then.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    qInstallMessageHandler(previous_);
    stderr_ = QString::fromStdString(testing::internal::GetCapturedStderr());
  }
  QString qtMessages() const {
    std::lock_guard<std::mutex> lock(mutex());
    return messages().join(QLatin1Char('\n'));
  }
  const QString& stderrText() const { return stderr_; }

 private:
  static void collect(QtMsgType, const QMessageLogContext&, const QString& msg) {
    std::lock_guard<std::mutex> lock(mutex());
    messages().append(msg);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static QStringList& messages() {
    static QStringList list;
    return list;
  }

  QtMessageHandler previous_ = nullptr;
  bool stopped_ = false;
  QString stderr_;
};

inline const QString kMachineId = QStringLiteral("3f2b8c1d9e7a4b6c8d0e1f2a3b4c5d6e");

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    makeClient();
  }

  // The fixture's client: time limits that only end a hung test (a loaded machine may
  // take seconds to answer); a test about a time limit sets its own.
  void makeClient() {
    app::api::ApiClientOptions options;
    options.requestTimeoutMs = 60'000;
    options.transferTimeoutMs = 60'000;
    makeClient(options);
  }

  // A client with exactly these options (an empty base address is the fake server's).
  void makeClient(app::api::ApiClientOptions options) {
    if (options.baseUrl.isEmpty()) options.baseUrl = server.baseUrl();
    client = std::make_unique<app::api::ApiClient>(tokens, *fingerprint, options);
    client->setOnSessionInvalid([this] { ++sessionInvalidCalls; });
  }

  void setFingerprint(std::optional<QString> machineId) {
    fingerprint = std::make_unique<app::device::DeviceFingerprint>(fixedSources(machineId));
    makeClient();
  }

  // Logs `email` in without a request and stores its tokens.
  fakeapi::FakeApiServer::Tokens loginStored(const QString& email) {
    const QString fp = await(fingerprint->get()).value_or(QString());
    const auto t = server.issueTokens(email, fp);
    await(tokens.save(t.access, t.refresh, server.user(email)->id, server.user(email)->uuid));
    return t;
  }

  std::optional<QString> storedAccess() { return await(tokens.accessToken()); }
  std::optional<QString> storedRefresh() { return await(tokens.refreshToken()); }

  fakeapi::FakeApiServer server;
  MemorySecrets secrets;
  MemoryPrefs prefs;
  vorlenta::ManualClock clock{1'700'000'000'000};
  app::api::TokenStore tokens{secrets, prefs, clock};
  std::unique_ptr<app::device::DeviceFingerprint> fingerprint =
      std::make_unique<app::device::DeviceFingerprint>(fixedSources(kMachineId));
  std::unique_ptr<app::api::ApiClient> client;
  int sessionInvalidCalls = 0;
};

}  // namespace apitest
