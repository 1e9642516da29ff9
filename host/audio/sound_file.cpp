/*
 * Reads a sound file by absolute offset through a descriptor the object owns and closes.
 * readSome() goes straight to the file and may come back short, while read() delivers all the
 * bytes or fails, and serves small requests from a cached page.
 */
#include "host/audio/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/atomic_file.h"

namespace host::audio {

std::unique_ptr<SoundFile> SoundFile::open(const std::string& path, OpenError* error) {
  *error = OpenError::CannotOpen;
  qint64 size = 0;
  const int fd = vorlenta::fileio::openRegularFile(QString::fromStdString(path), kMaxBytes, &size);
  if (fd < 0) return nullptr;
  if (size <= 0) {
    ::close(fd);
    *error = OpenError::Empty;
    return nullptr;
  }
  *error = OpenError::None;
  return std::unique_ptr<SoundFile>(new SoundFile(fd, static_cast<std::uint64_t>(size)));
}

SoundFile::~SoundFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SoundFile::readSome(std::uint64_t at, std::uint8_t* dst, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    // One pread may return less than asked, so the loop goes on until the end, an error or n
    // bytes.
    const ssize_t r = ::pread(fd_, dst + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

bool SoundFile::read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const {
  // Subtracting instead of adding keeps a huge offset from overflowing past the check.
  if (at > size_ || n > size_ - at) return false;
  if (n > kPage) return readSome(at, dst, n) == n;
  if (page_.empty() || at < pageAt_ || at + n > pageAt_ + page_.size()) {
    page_.resize(kPage);
    // The page starts at the requested offset, unaligned: a header read at 12 also covers one at
    // 36.
    pageAt_ = at;
    page_.resize(readSome(at, page_.data(), kPage));
    if (page_.size() < n) {
      page_.clear();
      return false;
    }
  }
  std::memcpy(dst, page_.data() + (at - pageAt_), n);
  return true;
}

}  // namespace host::audio
