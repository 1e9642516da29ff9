#pragma once
// The WAV reading of the PCM player, over the bytes of a whole file: the format check
// made before a sound is accepted, the location of the samples for each pass, the
// float-to-16-bit conversion and the file kinds the player takes. Chunk sizes come
// straight from the file, so every offset is computed in 64 bits and compared with the
// buffer's size before anything is read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host::audio {

enum class WavStatus {
  Ok,
  NotRiffWave,        // under 12 bytes, or no "RIFF" ... "WAVE" header
  MissingFmtOrData,   // under 20 bytes, or no accepted "fmt " chunk and "data" chunk
  UnsupportedFormat,  // a "fmt " chunk other than tag 1 with 16 bits or tag 3 with 32 bits
  BadMeta,            // sample rate 0, or channels other than 1 or 2
};

struct WavFormat {
  WavStatus status = WavStatus::NotRiffWave;
  // The last accepted "fmt " chunk; for UnsupportedFormat the refused one.
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;
};

// Random access to the bytes of a whole file (or of a buffer that holds one), so that
// the chunk walk reads only chunk headers and a large file is never read whole.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual std::uint64_t size() const = 0;
  // Copies n bytes from `at`; false when they are not all inside.
  virtual bool read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const = 0;
};

class SpanReader : public ByteReader {
 public:
  explicit SpanReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The check made before a WAV is accepted: walks every chunk from offset 12.
WavFormat parseWavFormat(const ByteReader& bytes);
WavFormat parseWavFormat(std::span<const std::uint8_t> bytes);

// The log line of a failed check ("[PCM] ParseFile: ..." / "[PCM] OpenWasapi: bad meta
// ..."); empty for Ok.
std::string wavFormatLogLine(const WavFormat& format);

// Where one pass finds its samples.
struct WavData {
  bool present = false;      // false: the pass plays nothing
  std::size_t start = 0;     // first byte of the samples
  std::size_t length = 0;    // bytes, never past the end of the file
  unsigned bitsPerSample = 16;
  std::size_t frames = 0;    // whole frames of `channels` samples
};

// Finds the first "data" chunk; the sample size comes from the last "fmt " chunk before
// it (16 bits when there is none).
WavData locateWavData(const ByteReader& bytes, unsigned channels);
WavData locateWavData(std::span<const std::uint8_t> bytes, unsigned channels);

// One 32-bit float sample as a 16-bit sample: clamped to [-1, 1], scaled by 32767 and
// truncated.
std::int16_t floatSampleToPcm16(float sample);

enum class PcmFileKind { None, Mp3, Wav };

// ".mp3" or ".wav" at the end of the path, in any case, after at least one character.
PcmFileKind pcmFileKindOfPath(std::string_view path);

}  // namespace host::audio
