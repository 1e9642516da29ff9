#pragma once
// A sound file opened for reading by offset: the chunk walk of the WAV check and the
// blocks of each pass read through it. Reads go through one cached page, so walking
// many small chunk headers does not cost one system call each.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/wav_format.h"

namespace host::audio {

class SoundFile : public ByteReader {
 public:
  enum class OpenError { None, CannotOpen, Empty };

  // A sound file is streamed, never read whole; a larger one is not a sound.
  static constexpr std::int64_t kMaxBytes = std::int64_t(2) << 30;

  // Opens a regular file of at most kMaxBytes without waiting on the path (a
  // directory, FIFO or device counts as not openable).
  static std::unique_ptr<SoundFile> open(const std::string& path, OpenError* error);
  ~SoundFile() override;

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const override;
  // Reads up to n bytes from `at`; the count actually read (short at the end or on error).
  std::size_t readSome(std::uint64_t at, std::uint8_t* dst, std::size_t n) const;

 private:
  SoundFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
  static constexpr std::size_t kPage = 64 * 1024;
  mutable std::vector<std::uint8_t> page_;
  mutable std::uint64_t pageAt_ = 0;
};

}  // namespace host::audio
