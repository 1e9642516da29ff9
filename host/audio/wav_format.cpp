/*
 * Reads the chunk structure of WAV data through a ByteReader, so the same code serves an open file
 * and a block of memory. parseWavFormat() walks the chunks to decide whether the format can be
 * played; locateWavData() walks again to find the sample range and frame count. Both walks check
 * that a chunk header fits before looking at it or stepping on with nextChunk(). The sample
 * conversion and the file kind by extension stand apart from this.
 */
#include "host/audio/wav_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host::audio {

namespace {

// Past "RIFF", the 4-byte size and "WAVE".
constexpr std::uint64_t kFirstChunk = 12;
constexpr std::uint64_t kChunkHeader = 8;

// Little-endian: the bytes 44 AC give 0xAC44, or 44100. The result of the read is not passed on;
// the zeroed buffer makes a failed one count as 0.
std::uint16_t readU16(const ByteReader& b, std::uint64_t at) {
  std::uint8_t v[2] = {0, 0};
  b.read(at, v, 2);
  return static_cast<std::uint16_t>(v[0] | (v[1] << 8));
}

std::uint32_t readU32(const ByteReader& b, std::uint64_t at) {
  std::uint8_t v[4] = {0, 0, 0, 0};
  b.read(at, v, 4);
  // Widened to unsigned before shifting, because a top byte of 0x80 or more would not fit a signed
  // int.
  return static_cast<std::uint32_t>(v[0]) | (static_cast<std::uint32_t>(v[1]) << 8) |
         (static_cast<std::uint32_t>(v[2]) << 16) | (static_cast<std::uint32_t>(v[3]) << 24);
}

bool hasId(const ByteReader& b, std::uint64_t at, const char (&id)[5]) {
  std::uint8_t v[4];
  return at + 4 <= b.size() && b.read(at, v, 4) && std::memcmp(v, id, 4) == 0;
}

// The offset of the chunk after the one at `at` (bodies are padded to even sizes).
// Only called when the chunk header lies inside the file; 64 bits keep a size near
// 2^32 from wrapping back into the file.
std::uint64_t nextChunk(const ByteReader& b, std::uint64_t at) {
  // A chunk at 12 with size 16 leads to 36; with size 5 it leads to 26, counting the pad byte.
  const std::uint64_t size = readU32(b, at + 4);
  return at + kChunkHeader + size + (size & 1);
}

// Integer PCM with 16 bits or IEEE float with 32. The player tells the two apart by width alone,
// so another 32-bit format could not simply be added here.
bool acceptedFormat(std::uint16_t tag, std::uint16_t bits) {
  return (tag == 1 && bits == 16) || (tag == 3 && bits == 32);
}

}  // namespace

bool SpanReader::read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const {
  if (at > bytes_.size() || n > bytes_.size() - at) return false;
  // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
  if (n) std::memcpy(dst, bytes_.data() + at, n);
  return true;
}

WavFormat parseWavFormat(std::span<const std::uint8_t> bytes) { return parseWavFormat(SpanReader(bytes)); }

WavData locateWavData(std::span<const std::uint8_t> bytes, unsigned channels) {
  return locateWavData(SpanReader(bytes), channels);
}

// Accepts "fmt " and "data" in either order. The fields stay in the result when the format is
// refused, so that wavFormatLogLine() can print them.
WavFormat parseWavFormat(const ByteReader& bytes) {
  WavFormat result;
  const std::uint64_t size = bytes.size();
  if (size < 12 || !hasId(bytes, 0, "RIFF") || !hasId(bytes, 8, "WAVE")) {
    result.status = WavStatus::NotRiffWave;
    return result;
  }
  result.status = WavStatus::MissingFmtOrData;
  if (size < 20) return result;

  bool haveFormat = false;
  bool haveData = false;
  for (std::uint64_t at = kFirstChunk; at + kChunkHeader <= size; at = nextChunk(bytes, at)) {
    if (hasId(bytes, at, "fmt ")) {
      // The bit depth ends 24 bytes into the chunk: 8 of header and 16 of body. A file cut off
      // before that ends up as MissingFmtOrData.
      if (at + 24 > size) break;
      const std::uint16_t tag = readU16(bytes, at + 8);
      const std::uint16_t channels = readU16(bytes, at + 10);
      const std::uint32_t rate = readU32(bytes, at + 12);
      const std::uint16_t bits = readU16(bytes, at + 22);
      result.formatTag = tag;
      result.channels = channels;
      result.sampleRate = rate;
      result.bitsPerSample = bits;
      if (!acceptedFormat(tag, bits)) {
        result.status = WavStatus::UnsupportedFormat;
        return result;
      }
      haveFormat = true;
    } else if (hasId(bytes, at, "data")) {
      haveData = true;
    }
  }
  if (!haveFormat || !haveData) {
    result.status = WavStatus::MissingFmtOrData;
    return result;
  }
  result.status = (result.sampleRate == 0 || (result.channels != 1 && result.channels != 2))
                      ? WavStatus::BadMeta
                      : WavStatus::Ok;
  return result;
}

std::string wavFormatLogLine(const WavFormat& format) {
  char line[160];
  switch (format.status) {
    case WavStatus::Ok:
      return {};
    case WavStatus::NotRiffWave:
      return "[PCM] ParseFile: not RIFF/WAVE";
    case WavStatus::MissingFmtOrData:
      return "[PCM] ParseFile: wav missing fmt/data";
    case WavStatus::UnsupportedFormat:
      std::snprintf(line, sizeof line, "[PCM] ParseFile: wav fmt unsupported tag=%u ch=%u hz=%u bits=%u",
                    unsigned{format.formatTag}, unsigned{format.channels}, unsigned{format.sampleRate},
                    unsigned{format.bitsPerSample});
      return line;
    case WavStatus::BadMeta:
      std::snprintf(line, sizeof line, "[PCM] OpenWasapi: bad meta hz=%lu ch=%lu",
                    static_cast<unsigned long>(format.sampleRate), static_cast<unsigned long>(format.channels));
      return line;
  }
  return {};
}

// Stops at the first "data" chunk and takes the bit depth from the last "fmt " chunk before it.
WavData locateWavData(const ByteReader& bytes, unsigned channels) {
  WavData result;
  const std::uint64_t size = bytes.size();
  if (size < 20) return result;

  bool haveFormat = false;
  std::uint64_t formatAt = 0;
  std::uint64_t at = kFirstChunk;
  for (; at + kChunkHeader <= size; at = nextChunk(bytes, at)) {
    if (hasId(bytes, at, "data")) {
      result.present = true;
      break;
    }
    if (hasId(bytes, at, "fmt ")) {
      haveFormat = true;
      formatAt = at;
    }
  }
  if (!result.present) return result;

  const std::uint64_t start = at + kChunkHeader;
  const std::uint64_t declared = readU32(bytes, at + 4);
  result.start = static_cast<std::size_t>(start);
  // The declared size can exceed what the file holds. With 1044 bytes, samples from 44 and a
  // declared 0xFFFFFFFF, the length is 1000.
  result.length = static_cast<std::size_t>(std::min<std::uint64_t>(size - start, declared));
  if (start >= 20 && haveFormat && formatAt + 30 <= size) result.bitsPerSample = readU16(bytes, formatAt + 22);

  const std::uint64_t frameBytes = std::uint64_t{channels} * (result.bitsPerSample == 32 ? 4 : 2);
  // An incomplete last frame is dropped: 1001 bytes of 16-bit stereo make 250 frames. Zero
  // channels give no frames instead of a division by zero.
  result.frames = frameBytes == 0 ? 0 : static_cast<std::size_t>(result.length / frameBytes);
  return result;
}

std::int16_t floatSampleToPcm16(float sample) {
  if (sample != sample) return 0;  // NaN: converting it to an integer is undefined
  // Clamping keeps the product within 16 bits. The cast cuts toward zero, so 0.5 becomes 16383,
  // and -1.0 becomes -32767.
  const float clamped = std::clamp(sample, -1.0f, 1.0f);
  return static_cast<std::int16_t>(clamped * 32767.0f);
}

// Judges by the last four characters, ignoring ASCII case, and wants at least one before them:
// "A.MP3" is an MP3, ".mp3" alone is nothing.
PcmFileKind pcmFileKindOfPath(std::string_view path) {
  if (path.size() < 5) return PcmFileKind::None;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == ".mp3") return PcmFileKind::Mp3;
  if (ext == ".wav") return PcmFileKind::Wav;
  return PcmFileKind::None;
}

}  // namespace host::audio
