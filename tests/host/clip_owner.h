#pragma once
// The clipboard tests' other program (tests/host/clip_owner, see clip_owner_main.cpp),
// the clipboard as xclip reads it, and calls of the clipboard channel as an editor's
// paste makes them.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "common/channels/clipboard.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/test_paths.h"
#include "support/x11_test_util.h"

namespace cliptest {

// Another program owning the clipboard and what it reports.
struct ClipOwner {
  QProcess process;
  QByteArray out;
  // Waits for it without running the event loop: the toolkit has not yet handled the
  // server's notice that the selection changed hands, as when a press follows a copy
  // in another program at once.
  bool start(const QStringList& args) {
    process.start(testBinaryDir() + "/tests/host/clip_owner", args);
    QDeadlineTimer deadline(20000);
    while (!out.contains("ready\n") && process.waitForReadyRead(int(deadline.remainingTime())))
      out += process.readAllStandardOutput();
    return out.contains("ready\n");
  }
  QList<QByteArray> lines() {
    out += process.readAllStandardOutput();
    return out.trimmed().split('\n');
  }
  // The targets it was asked to convert, in order.
  QList<QByteArray> asked() {
    QList<QByteArray> targets;
    for (const QByteArray& l : lines())
      if (l.startsWith("asked ")) targets << l.mid(6);
    return targets;
  }
  // The bytes of `target` it has sent (the last running total) or announced with "size".
  qint64 figure(const char* what, const QByteArray& target) {
    qint64 n = 0;
    for (const QByteArray& l : lines()) {
      const QList<QByteArray> w = l.split(' ');
      if (w.size() == 3 && w[0] == what && w[1] == target) n = w[2].toLongLong();
    }
    return n;
  }
  ~ClipOwner() {
    process.kill();
    process.waitForFinished(3000);
  }
};

inline QByteArray clipboardAs(const char* target) {
  QByteArray out;
  x11test::run("xclip", {"-selection", "clipboard", "-t", target, "-o"}, &out);
  return out;
}

// Sends `method` (`readImagePng` unless named) without waiting: `answer` is set when the
// host has answered.
inline void askPicture(engine::BinaryMessenger& app, std::optional<engine::EncodableValue>& answer,
                       const char* method = vorlenta::channels::clipboard::kReadImagePng) {
  using engine::EncodableMap;
  using engine::EncodableValue;
  auto ch = std::make_shared<engine::MethodChannel>(app, vorlenta::channels::clipboard::kChannel);
  ch->invokeMethod(method, EncodableValue(),
                   std::make_unique<engine::CallbackMethodResult>(
                       [&answer, ch](const EncodableValue* v) { answer = v ? *v : EncodableValue(); },
                       [&answer, ch](const std::string& code, const std::string&, const EncodableValue*) {
                         answer = EncodableValue(EncodableMap{{"error", code}});
                       },
                       [&answer, ch] { answer = EncodableValue(EncodableMap{{"notImplemented", true}}); }));
}

inline QSize pictureSize(const engine::EncodableValue& answer) {
  const std::string* b64 = answer.getIf<std::string>();
  return b64 ? QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(*b64)), "PNG").size() : QSize();
}

}  // namespace cliptest
