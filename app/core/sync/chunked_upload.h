#pragma once
// ChunkedUpload: sends one file's content to the server as a resumable chunked upload.
// The client keeps no state between attempts: "init" tells what the server already
// holds ("done", or the chunks it has received), only the missing chunks are sent, one
// at a time in ascending order, then "complete". Any failed request ends the attempt
// with that error; the next attempt starts again with "init".

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace app::api {
class ApiClient;
}

namespace app::sync {

struct UploadResult {
  QString uuid;    // the server's reference of the file
  QString sha256;  // lower-case hex
  qint64 size = 0;
};

class ChunkedUpload {
 public:
  static QFuture<UploadResult> upload(api::ApiClient& client, QByteArray bytes, QString fileName);
};

}  // namespace app::sync
