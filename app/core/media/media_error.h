#pragma once
// The error that media encryption and the media stores report to their callers.

#include <QByteArray>
#include <QException>
#include <QString>

namespace app::media {

class MediaError : public QException {
 public:
  enum class Kind {
    State,   // an encrypted file but no media key in this engine
    Format,  // a file that is not a valid encrypted media file, or fails its tag check
    Cipher,  // the cipher itself failed (bad key size, no random source, library error)
    Io,      // the file system refused (folder, read, write, rename), or a file is too large
  };

  MediaError(Kind kind, QString message) : kind_(kind), message_(std::move(message)), utf8_(message_.toUtf8()) {}

  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

  void raise() const override { throw *this; }
  MediaError* clone() const override { return new MediaError(*this); }

 private:
  Kind kind_;
  QString message_;
  QByteArray utf8_;
};

}  // namespace app::media
