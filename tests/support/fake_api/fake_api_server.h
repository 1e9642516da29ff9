#pragma once
// FakeApiServer: an in-process stand-in for the API server, for tests and manual runs.
//
// It speaks the client's HTTP contract on 127.0.0.1 (plain HTTP, or HTTPS with a test
// certificate) with HTTP/1.1 keep-alive and Content-Length framing (a fault may send an
// endless chunked body instead), keeps all state in memory, journals every request,
// and can be told to misbehave per route (fault plan).
//
// Choices where the contract leaves the server open (tests may rely on them):
// - Statuses: 400 for a bad request, "email required, password >= 6", "password >= 6",
//   "wrong password", "invalid code", "file content mismatch", "file type not allowed"
//   and "missing chunks"; 401 for "invalid credentials" and for a missing, unknown or
//   expired access token ("unauthorized") or a refused refresh token; 403 for
//   "account banned", "account pending deletion" and "device limit reached"; 404 for
//   "email not registered" and anything unknown; 409 for "username or email exists" and
//   "new email exists"; 429 for "too many attempts, retry later" (with retry_after).
// - Tokens: opaque random texts. Access tokens live accessTokenLifetime seconds of the
//   server clock; every refresh rotates the refresh token (the old one is refused from
//   then on) unless rotation is switched off. Logout revokes that login's tokens; a
//   password change revokes the logins of the other devices; removing a device revokes
//   its logins.
// - A pending-deletion account may still use /user/profile and /user/delete/cancel;
//   every other authenticated route answers 403 "account pending deletion".
// - /stats/events accepts anonymous callers (a bearer, when sent, must be valid) unless
//   setStatsRequireAuth(true).
// - Devices are keyed by the device fingerprint ("device_id" of the login, else the
//   X-Device-Id header); a login without one registers no device.
// - Sync: push accepts a record when the server holds none or the incoming envelope's
//   updated_at is >= the stored one; pull returns records with server_updated_at >
//   since (the pusher's own included); server_updated_at never goes back. Manifest:
//   missing_on_server = unknown or tombstoned here, missing_on_client = live here but not
//   listed, outdated = both live with a different updated_at. Confirm-delete: to_delete =
//   tombstoned here, unknown = never seen, keep = live.
// - Media: blobs and upload dedupe are per user. The file type is checked at init
//   against the attachment-type list (by the filename's extension); size and sha256 at
//   complete. GET honours "Range: bytes=<from>-".
//
// Note for fault plans: Qt's HTTP client (6.4) silently sends a request again, up to
// twice, when the connection closes before any answer arrived. A drop or cut that the
// client is meant to see must therefore apply to every attempt (times = -1, or 3).

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <vector>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/clock.h"
#include "http_wire.h"

class QTcpSocket;

namespace fakeapi {

using Json = nlohmann::ordered_json;

struct Fault {
  std::optional<int> status;        // answer this status instead of running the route
  std::optional<QByteArray> body;   // with this body (default {"error":"injected failure"} for >= 400, else empty)
  QByteArray contentType = "application/json";
  int delayBeforeHeadersMs = 0;
  qint64 pauseAfterBytes = -1;      // pause mid-body after this many bytes ...
  int pauseMs = 0;                  // ... for this long
  qint64 cutAfterBytes = -1;        // close mid-body after this many bytes
  bool dropAfterCommit = false;     // run the route (its effects stay), then close without an answer
  bool endlessChunked = false;      // chunked framing, the body (or blanks) sent again and again until the client goes
  QByteArray endlessPrefix;         // with endlessChunked: sent once before the repeated body
  int endlessEveryMs = 0;           // with endlessChunked: one body per this many ms (0: as fast as taken)
  bool endlessHeaders = false;      // the status line, then header lines without end until the client goes
  bool hold = false;                // the route runs at once; its answer waits for releaseHeld()
  int times = -1;                   // how many matching requests it applies to (-1: all)
};

// How the fake server hosts one update package (FakeApiServer::putPackage).
struct PackageOptions {
  bool ignoreRange = false;  // every answer a 200 with the whole package
};

struct JournalEntry : HttpRequest {
  int status = 0;  // the status answered (0: none was sent)
};

struct User {
  qint64 id = 0;
  QString uuid;
  QString email;
  QString password;
  QString nickname;
  QString avatarUrl;
  bool pendingDeletion = false;
  bool initialized = false;
  bool banned = false;
  QString dbKey;  // 64 hex digits
  int deviceLimit = 3;
};

struct Device {
  qint64 id = 0;
  QString fingerprint;
  QString platform;
  QString name;
  qint64 lastSeenAt = 0;
};

class FakeApiServer : public QObject {
  Q_OBJECT

 public:
  explicit FakeApiServer(QObject* parent = nullptr);
  ~FakeApiServer() override;

  // ---- transport ----
  bool listen(quint16 port = 0);  // plain HTTP on 127.0.0.1
  bool listenTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port = 0);
  QString baseUrl() const;  // "http(s)://127.0.0.1:<port>"
  quint16 port() const;

  // ---- server clock ----
  void setClock(const vorlenta::Clock* clock);  // nullptr: the system clock
  qint64 serverTime() const;                    // seconds

  // ---- accounts ----
  User& addUser(const QString& email, const QString& password);
  User* user(const QString& email);
  // The last code sent for (email, scene); empty when none.
  QString emailCode(const QString& email, const QString& scene) const;
  void setLoginFailureLimit(int failures, int retryAfterSeconds);
  QList<Device> devices(const QString& email) const;

  // ---- tokens ----
  struct Tokens {
    QString access;
    QString refresh;
  };
  // A login made without a request (device fingerprint optional).
  Tokens issueTokens(const QString& email, const QString& deviceFingerprint = {});
  void setAccessTokenLifetime(qint64 seconds);
  void expireAllAccessTokens();
  void revokeAllTokens(const QString& email);
  void setRotateRefreshTokens(bool rotate);
  bool isAccessTokenValid(const QString& token) const;
  bool isRefreshTokenValid(const QString& token) const;

  // ---- sync ----
  void setPushRejected(const QSet<QString>& entityIds);  // answered accepted:false, not stored
  void setPushOmitted(const QSet<QString>& entityIds);   // stored but left out of "results"
  QList<Json> records(const QString& email) const;       // with server_updated_at
  void putRecord(const QString& email, const Json& record);

  // ---- media ----
  void setChunkSize(qint64 bytes);  // <= 0: "chunk_size" left out of init answers
  void setIgnoreRange(bool ignore);
  QString putBlob(const QString& email, const QByteArray& data, const QString& filename);
  std::optional<QByteArray> blob(const QString& email, const QString& uuid) const;
  int blobCount(const QString& email) const;

  // ---- update packages ----
  // Serves `data` on GET `path` (any path) with "Range: bytes=<from>-": 206 with
  // "Content-Range: bytes <from>-<last>/<total>", 416 with "bytes */<total>" from the end
  // on, 200 for no (or another kind of) range. With ignoreRange every answer is a 200
  // with the whole package. Stalls and cuts come from the fault plan of the path; a wrong
  // hash from serving other bytes than the entry declares.
  void putPackage(const QString& path, const QByteArray& data, PackageOptions options = {});
  void setPackageOptions(const QString& path, PackageOptions options);

  // ---- configuration and sinks ----
  void setPublicConfig(const QString& platform, const Json& answer);  // served as given
  void setAttachmentTypes(const Json& types);
  void setStatsRequireAuth(bool require);
  QList<Json> statsPayloads() const { return stats_; }
  QList<Json> feedbackPayloads() const { return feedback_; }

  // ---- faults, custom routes, journal ----
  // `path` is exact, or a prefix when it ends with "*"; `method` empty matches any.
  void setFault(const QString& method, const QString& path, const Fault& fault);
  void clearFaults();
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  void setHandler(const QString& method, const QString& path, Handler handler);

  // Answers held back by a fault's `hold`: how many wait, and sending them all now.
  int heldCount() const { return int(held_.size()); }
  void releaseHeld();

  QList<JournalEntry> journal() const { return journal_; }
  QList<JournalEntry> requests(const QString& method, const QString& path) const;
  int count(const QString& method, const QString& path) const;
  void clearJournal() { journal_.clear(); }
  // Bytes of all answers that the sockets have handed on so far (over TLS: before
  // encryption), faults' endless bodies included.
  qint64 bytesSent() const { return bytesSent_; }

 private:
  class Listener;
  class Connection;
  friend class Connection;

  struct Session {
    qint64 userId = 0;
    QString fingerprint;
    QString access;
    qint64 accessExpiresAt = 0;
    QString refresh;
  };
  struct StoredRecord {
    Json record;
    qint64 serverUpdatedAt = 0;
  };
  struct Blob {
    QByteArray data;
    QString sha256;
    QString filename;
  };
  struct UploadSession {
    qint64 userId = 0;
    QString sha256;
    qint64 size = 0;
    QString filename;
    QMap<int, QByteArray> chunks;
  };
  struct FaultRule {
    QString method;
    QString path;
    Fault fault;
  };
  struct Route {
    QString method;
    QString path;
    Handler handler;
  };
  struct Caller {
    User* user = nullptr;
    Session* session = nullptr;
    std::optional<HttpResponse> refusal;
  };

  void dispatch(Connection* conn, HttpRequest request);
  HttpResponse route(const HttpRequest& req);
  static bool matches(const QString& method, const QString& path, const HttpRequest& req);
  Caller authenticate(const HttpRequest& req, bool allowPendingDeletion, bool optional = false);
  User* userById(qint64 id);
  User* userByEmail(const QString& email);
  Session& newSession(User& user, const QString& fingerprint);
  void revokeSessions(const std::function<bool(const Session&)>& which);
  qint64 stamp();
  QString newCode();

  HttpResponse login(const HttpRequest& req);
  HttpResponse registerUser(const HttpRequest& req);
  HttpResponse sendCode(const HttpRequest& req);
  HttpResponse resetPassword(const HttpRequest& req);
  HttpResponse logout(const HttpRequest& req);
  HttpResponse refresh(const HttpRequest& req);
  HttpResponse changeEmail(const HttpRequest& req);
  HttpResponse changePassword(const HttpRequest& req);
  HttpResponse removeDeviceUnauth(const HttpRequest& req);
  HttpResponse profile(const HttpRequest& req);
  HttpResponse updateProfile(const HttpRequest& req);
  HttpResponse listDevices(const HttpRequest& req);
  HttpResponse deleteDevice(const HttpRequest& req);
  HttpResponse dbKey(const HttpRequest& req);
  HttpResponse cancelDelete(const HttpRequest& req);
  HttpResponse publicConfig(const HttpRequest& req);
  HttpResponse attachmentTypes(const HttpRequest& req);
  HttpResponse statsEvents(const HttpRequest& req);
  HttpResponse feedback(const HttpRequest& req);
  HttpResponse pull(const HttpRequest& req, bool all);
  HttpResponse push(const HttpRequest& req);
  HttpResponse manifest(const HttpRequest& req);
  HttpResponse confirmDelete(const HttpRequest& req);
  HttpResponse uploadInit(const HttpRequest& req);
  HttpResponse uploadChunk(const HttpRequest& req);
  HttpResponse uploadComplete(const HttpRequest& req);
  HttpResponse getAttachment(const HttpRequest& req);
  HttpResponse deleteAttachment(const HttpRequest& req);

  std::unique_ptr<Listener> listener_;
  bool tls_ = false;
  QSslCertificate certificate_;
  QSslKey key_;

  const vorlenta::Clock* clock_;
  qint64 lastStamp_ = 0;

  QList<std::shared_ptr<User>> users_;
  qint64 nextUserId_ = 1;
  QHash<QString, QString> codes_;  // "email\nscene" → code
  int codeCounter_ = 0;
  int loginFailureLimit_ = 5;
  int retryAfterSeconds_ = 60;
  QHash<QString, int> loginFailures_;
  QHash<qint64, QList<Device>> devices_;
  qint64 nextDeviceId_ = 1;

  std::vector<std::function<void()>> held_;  // answers waiting for releaseHeld()

  QList<std::shared_ptr<Session>> sessions_;
  qint64 accessLifetime_ = 3600;
  bool rotateRefresh_ = true;

  QHash<qint64, QMap<QString, StoredRecord>> syncStore_;  // user → "type\nid" → record
  QSet<QString> pushRejected_;
  QSet<QString> pushOmitted_;

  QHash<qint64, QMap<QString, Blob>> blobs_;  // user → uuid → blob
  QHash<QString, UploadSession> uploads_;     // upload id → session
  qint64 chunkSize_ = 2 * 1024 * 1024;
  bool ignoreRange_ = false;

  struct HostedPackage {
    QByteArray data;
    PackageOptions options;
  };
  HttpResponse servePackage(const HttpRequest& req);
  QHash<QString, HostedPackage> packages_;  // path → package

  QHash<QString, Json> publicConfig_;  // platform → answer
  Json attachmentTypes_;
  bool statsRequireAuth_ = false;
  QList<Json> stats_;
  QList<Json> feedback_;

  QList<FaultRule> faults_;
  QList<Route> routes_;
  QList<JournalEntry> journal_;
  qint64 bytesSent_ = 0;
};

}  // namespace fakeapi
