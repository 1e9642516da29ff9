// The WAV reading of the PCM player over files built in memory: the format check with
// its log lines, where each pass finds its samples, every truncation of every file
// (built with AddressSanitizer, so a read past the buffer fails the test), the float
// conversion and the file kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/audio/wav_format.h"

using namespace host::audio;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low byte first, as RIFF stores its numbers: 0x1234 becomes 34 12.
void putU16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}

void putU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// One RIFF chunk as wav() writes it. The size in its header can differ from the body, which lets a
// case describe a chunk that claims more than the file holds.
struct Chunk {
  std::string id;
  Bytes body;
  // Signed and 64 bits wide, so that a declared size of 0xFFFFFFFF stays distinct from the -1
  // marker.
  std::int64_t declaredSize = -1;  // -1: the body's size
};

// Builds a 16-byte fmt body, which takes 24 bytes in the file together with its id and size. The
// offsets in the case table count on that length.
Chunk fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes body;
  putU16(body, tag);
  putU16(body, channels);
  putU32(body, rate);
  // Bytes per second, then bytes per frame below: 44100 Hz, 2 channels and 16 bits give 176400 and
  // 4.
  putU32(body, rate * channels * bits / 8);
  putU16(body, static_cast<std::uint16_t>(channels * bits / 8));
  putU16(body, bits);
  return {"fmt ", body};
}

Chunk data(std::size_t bytes, std::int64_t declaredSize = -1) {
  Bytes body(bytes);
  // Each byte holds its own offset (modulo 256), so a test can tell from a value where in the
  // chunk it was read.
  for (std::size_t i = 0; i < bytes; ++i) body[i] = static_cast<std::uint8_t>(i);
  return {"data", body, declaredSize};
}

// "RIFF", size, "WAVE", then the chunks, bodies of odd size padded by one byte.
Bytes wav(const std::vector<Chunk>& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  // Placeholder for the RIFF size, which is known only once the chunks are written and is patched
  // in at the end.
  putU32(b, 0);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  for (const Chunk& c : chunks) {
    b.insert(b.end(), c.id.begin(), c.id.end());
    putU32(b, c.declaredSize < 0 ? static_cast<std::uint32_t>(c.body.size())
                                 : static_cast<std::uint32_t>(c.declaredSize));
    b.insert(b.end(), c.body.begin(), c.body.end());
    // The padding follows the real body size, not the declared one, and is not counted in the
    // chunk's size field.
    if (c.body.size() & 1) b.push_back(0);
  }
  // The RIFF size leaves out the eight bytes of the "RIFF" id and the size field itself.
  const std::uint32_t riffSize = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = (riffSize >> (8 * i)) & 0xFF;
  return b;
}

// The bytes of a literal, embedded zeros included.
template <std::size_t N>
Bytes raw(const char (&s)[N]) {
  // N counts the terminating zero of the literal, which is dropped: raw("abc") is 3 bytes.
  return Bytes(s, s + N - 1);
}

// One file with its expected results. The fields after the log line keep their defaults for files
// that fail, because FixtureTable stops before comparing them.
struct WavCase {
  const char* name;
  Bytes bytes;
  WavStatus status;
  std::string logLine;
  // For Ok files: the format and where a pass finds its samples.
  unsigned rate = 0, channels = 0;
  bool dataPresent = false;
  std::size_t start = 0, length = 0;
  unsigned bits = 0;
  std::size_t frames = 0;
};

// Expected starts add up the pieces before the samples: 12 for the RIFF header, 24 for fmt and 8
// for the data header give 44. Frames are whole ones: 10 bytes of 16-bit stereo give 10 / 4 = 2. A
// declared size past the end is cut to what is there, so in the last case the length is 10, the 9
// body bytes and the padding byte. In "odd chunk padding" LIST takes 8 + 3 + 1 = 12 bytes and note
// 8 + 1 + 1 = 10.
std::vector<WavCase> wavCases() {
  return {
      {"not RIFF", raw("RIFX\x24\0\0\0WAVEfmt \x10\0\0\0"), WavStatus::NotRiffWave,
       "[PCM] ParseFile: not RIFF/WAVE"},
      {"not WAVE", raw("RIFF\x24\0\0\0AVI fmt \x10\0\0\0"), WavStatus::NotRiffWave,
       "[PCM] ParseFile: not RIFF/WAVE"},
      {"shorter than the header", raw("RIFF\0\0\0\0WAV"), WavStatus::NotRiffWave, "[PCM] ParseFile: not RIFF/WAVE"},
      {"header without a chunk", raw("RIFF\x08\0\0\0WAVEfmt"), WavStatus::MissingFmtOrData,
       "[PCM] ParseFile: wav missing fmt/data"},
      {"PCM 16 stereo", wav({fmt(1, 2, 44100, 16), data(10)}), WavStatus::Ok, "", 44100, 2, true, 44, 10, 16, 2},
      {"float 32 mono", wav({fmt(3, 1, 48000, 32), data(12)}), WavStatus::Ok, "", 48000, 1, true, 44, 12, 32, 3},
      {"24-bit unsupported", wav({fmt(1, 2, 44100, 24), data(12)}), WavStatus::UnsupportedFormat,
       "[PCM] ParseFile: wav fmt unsupported tag=1 ch=2 hz=44100 bits=24"},
      {"PCM with 32 bits unsupported", wav({fmt(1, 2, 44100, 32), data(16)}), WavStatus::UnsupportedFormat,
       "[PCM] ParseFile: wav fmt unsupported tag=1 ch=2 hz=44100 bits=32"},
      {"extensible form unsupported", wav({fmt(65534, 2, 48000, 16), data(16)}), WavStatus::UnsupportedFormat,
       "[PCM] ParseFile: wav fmt unsupported tag=65534 ch=2 hz=48000 bits=16"},
      {"a later unsupported fmt fails", wav({fmt(1, 2, 44100, 16), data(8), fmt(3, 2, 44100, 16)}),
       WavStatus::UnsupportedFormat, "[PCM] ParseFile: wav fmt unsupported tag=3 ch=2 hz=44100 bits=16"},
      {"6 channels", wav({fmt(1, 6, 44100, 16), data(24)}), WavStatus::BadMeta,
       "[PCM] OpenWasapi: bad meta hz=44100 ch=6"},
      {"sample rate 0", wav({fmt(1, 1, 0, 16), data(4)}), WavStatus::BadMeta, "[PCM] OpenWasapi: bad meta hz=0 ch=1"},
      {"no data chunk", wav({fmt(1, 2, 44100, 16)}), WavStatus::MissingFmtOrData,
       "[PCM] ParseFile: wav missing fmt/data"},
      {"no fmt chunk", wav({data(8)}), WavStatus::MissingFmtOrData, "[PCM] ParseFile: wav missing fmt/data"},
      {"odd chunk padding", wav({{"LIST", raw("abc")}, fmt(1, 1, 22050, 16), {"note", raw("x")}, data(7)}),
       WavStatus::Ok, "", 22050, 1, true, 12 + 12 + 24 + 10 + 8, 7, 16, 3},
      {"data larger than the file", wav({fmt(1, 2, 44100, 16), data(6, 1000)}), WavStatus::Ok, "", 44100, 2, true,
       44, 6, 16, 1},
      {"fmt after data", wav({data(6), fmt(1, 1, 8000, 16)}), WavStatus::Ok, "", 8000, 1, true, 20, 6, 16, 3},
      {"a later fmt overrides", wav({fmt(1, 1, 8000, 16), fmt(3, 2, 96000, 32), data(16)}), WavStatus::Ok, "",
       96000, 2, true, 68, 16, 32, 2},
      // 12 + 8 + 0xFFFFFFF8 wraps to 12 in 32 bits: a walk that wrapped would never end.
      {"bogus chunk size near 2^32", wav({{"JUNK", raw("zz"), 0xFFFFFFF8}, fmt(1, 2, 44100, 16), data(8)}),
       WavStatus::MissingFmtOrData, "[PCM] ParseFile: wav missing fmt/data"},
      {"data size 2^32 - 1", wav({fmt(1, 2, 44100, 16), data(9, 0xFFFFFFFF)}), WavStatus::Ok, "", 44100, 2, true,
       44, 10, 16, 2},
  };
}

}  // namespace

TEST(WavFormat, FixtureTable) {
  for (const WavCase& c : wavCases()) {
    SCOPED_TRACE(c.name);
    const WavFormat format = parseWavFormat(c.bytes);
    EXPECT_EQ(format.status, c.status);
    EXPECT_EQ(wavFormatLogLine(format), c.logLine);
    // Only an Ok file has a format to compare and samples to locate.
    if (c.status != WavStatus::Ok) continue;
    EXPECT_EQ(format.sampleRate, c.rate);
    EXPECT_EQ(format.channels, c.channels);
    // The channel count comes from the parse, while the bits per sample are found again by the
    // locating pass; both are needed to turn the byte length into frames.
    const WavData where = locateWavData(c.bytes, format.channels);
    EXPECT_EQ(where.present, c.dataPresent);
    EXPECT_EQ(where.start, c.start);
    EXPECT_EQ(where.length, c.length);
    EXPECT_EQ(where.bitsPerSample, c.bits);
    EXPECT_EQ(where.frames, c.frames);
  }
}

TEST(WavFormat, SamplesOfAPassStartAtTheDataChunk) {
  const Bytes file = wav({fmt(1, 2, 44100, 16), data(8)});
  const WavData where = locateWavData(file, 2);
  // Fatal on failure, since the offsets below index into the file.
  ASSERT_TRUE(where.present);
  EXPECT_EQ(file[where.start], 0);
  // data(8) holds 0 to 7, so reading 7 here shows that the length ends on the last sample byte.
  EXPECT_EQ(file[where.start + where.length - 1], 7);
}

TEST(WavFormat, NoDataChunkPlaysNothing) {
  EXPECT_FALSE(locateWavData(wav({fmt(1, 2, 44100, 16)}), 2).present);
  // The "data" id stands at offset 12, but the file ends before its four size bytes, so there is
  // no complete chunk header.
  EXPECT_FALSE(locateWavData(raw("RIFF\0\0\0\0WAVEdata"), 2).present);  // 16 bytes
}

// Every prefix of every file, each in a buffer of exactly its size: a truncated file
// never reads past its end (AddressSanitizer) and a pass never reaches past it.
TEST(WavFormat, EveryTruncationStaysInsideTheBuffer) {
  for (const WavCase& c : wavCases()) {
    SCOPED_TRACE(c.name);
    // Runs from the empty file up to and including the whole one.
    for (std::size_t n = 0; n <= c.bytes.size(); ++n) {
      const Bytes prefix(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      const WavFormat format = parseWavFormat(prefix);
      // The samples are located whatever the parse returned. A prefix cut before the fmt values
      // may report zero channels, and 1 is passed in its place.
      const WavData where = locateWavData(prefix, format.channels == 0 ? 1 : format.channels);
      if (where.present) EXPECT_LE(where.start + where.length, n);
    }
  }
}

TEST(WavFormat, FloatSamplesTo16Bits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scale is 32767 with the fraction cut toward zero: 0.5 gives 16383.5 and so 16383. Values
  // beyond 1 in either direction are clamped first, which makes the lowest result -32767 rather
  // than -32768, and NaN becomes silence.
  const struct {
    float in;
    std::int16_t out;
  } cases[] = {{0.0f, 0},      {0.5f, 16383},   {-0.5f, -16383}, {1.0f, 32767},
               {1.5f, 32767},  {-1.0f, -32767}, {-7.0f, -32767}, {nan, 0},
               {std::numeric_limits<float>::infinity(), 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(floatSampleToPcm16(c.in), c.out);
  }
}

TEST(WavFormat, FileKindsByExtension) {
  // The extension is matched without regard to case. A name that is nothing but an extension
  // (".wav") or that has no dot ("/x/wav") has no kind, and characters outside ASCII in the path
  // do no harm.
  const struct {
    const char* path;
    PcmFileKind kind;
  } cases[] = {{"/home/u/Ring.MP3", PcmFileKind::Mp3}, {"C:/sounds/a.Wav", PcmFileKind::Wav},
               {"a.wav", PcmFileKind::Wav},            {".wav", PcmFileKind::None},
               {"/x/chime.ogg", PcmFileKind::None},    {"/x/wav", PcmFileKind::None},
               {"/x/声音.mp3", PcmFileKind::Mp3},      {"", PcmFileKind::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pcmFileKindOfPath(c.path), c.kind);
  }
}
