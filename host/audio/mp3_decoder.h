#pragma once
// MP3 frames to 16-bit samples through libmpg123's feed interface: bytes go in as they
// are read from the file, one decoded frame comes out per call. Garbage between frames
// is skipped however long it is (no resync limit), and ID3 tags are skipped.

#include <cstddef>
#include <cstdint>
#include <span>

struct mpg123_handle_struct;

namespace host::audio {

class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  bool valid() const { return handle_ != nullptr; }
  bool feed(std::span<const std::uint8_t> bytes);

  enum class Result { Frame, NeedMore, Error };
  // The next decoded frame: interleaved samples of `channels()` channels, valid until
  // the next call.
  Result decodeFrame(const std::int16_t** samples, std::size_t* frames);

  long sampleRate() const { return rate_; }
  int channels() const { return channels_; }

 private:
  mpg123_handle_struct* handle_ = nullptr;
  long rate_ = 0;
  int channels_ = 0;
};

struct Mp3Probe {
  bool ok = false;
  long sampleRate = 0;
  int channels = 0;
  std::size_t samples = 0;     // of the first frame, per channel
  std::size_t bytesUsed = 0;   // of the input, up to the end of the first frame
};

// Decodes only the first frame found in `head` (the start of a file).
Mp3Probe probeMp3(std::span<const std::uint8_t> head);

}  // namespace host::audio
