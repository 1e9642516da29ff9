/*
 * Decodes MP3 data handed over in pieces, using an mpg123 handle in feed mode. The caller
 * alternates feed() with decodeFrame(), repeating the latter until it returns NeedMore. handle_ is
 * set only when the whole set-up succeeded, and the methods test it first. probeMp3() runs a
 * temporary decoder over the start of a file to learn its format.
 */
#include "host/audio/mp3_decoder.h"

#include <mpg123.h>

#include <mutex>

namespace host::audio {

namespace {

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

Mp3Decoder::Mp3Decoder() {
  initLibrary();
  int error = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (!h) return;
  // With -1 the search for the next frame header has no length limit, so long stretches of other
  // data do not end decoding.
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Every rate the library knows, always 16-bit signed, mono or stereo as coded.
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(h) != MPG123_OK) {
    mpg123_delete(h);
    return;
  }
  handle_ = h;
}

Mp3Decoder::~Mp3Decoder() {
  if (handle_) mpg123_delete(handle_);
}

bool Mp3Decoder::feed(std::span<const std::uint8_t> bytes) {
  if (!handle_) return false;
  if (bytes.empty()) return true;
  return mpg123_feed(handle_, bytes.data(), bytes.size()) == MPG123_OK;
}

Mp3Decoder::Result Mp3Decoder::decodeFrame(const std::int16_t** samples, std::size_t* frames) {
  *samples = nullptr;
  *frames = 0;
  if (!handle_) return Result::Error;
  for (;;) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int rc = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
    // Reports a format and no samples, so the values are stored and the loop asks again; they are
    // thus known before the first frame is returned.
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(handle_, &rate, &channels, &encoding);
      rate_ = rate;
      channels_ = channels;
      continue;
    }
    // The byte count covers all channels: 4608 bytes of stereo make 4608 / (2 * 2) = 1152 frames.
    // The samples stay in the library's buffer, so use them before the next decoding call.
    if (rc == MPG123_OK) {
      if (!audio || bytes == 0 || channels_ <= 0) continue;
      *samples = reinterpret_cast<const std::int16_t*>(audio);
      *frames = bytes / (2 * static_cast<std::size_t>(channels_));
      return Result::Frame;
    }
    if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return Result::NeedMore;
    return Result::Error;
  }
}

Mp3Probe probeMp3(std::span<const std::uint8_t> head) {
  Mp3Probe probe;
  Mp3Decoder decoder;
  if (!decoder.valid()) return probe;
  // Fed in pieces so that the offset of the first frame's end is known.
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < head.size();) {
    // A head of 10000 bytes is fed as 4096, 4096 and 1808; a frame found after the second piece
    // gives bytesUsed = 8192, the amount fed so far.
    const std::size_t n = std::min(kPiece, head.size() - at);
    decoder.feed(head.subspan(at, n));
    at += n;
    const std::int16_t* samples = nullptr;
    std::size_t frames = 0;
    const Mp3Decoder::Result r = decoder.decodeFrame(&samples, &frames);
    if (r == Mp3Decoder::Result::Error) break;
    if (r == Mp3Decoder::Result::Frame) {
      probe.sampleRate = decoder.sampleRate();
      probe.channels = decoder.channels();
      probe.samples = frames;
      probe.bytesUsed = at;
      probe.ok = frames > 0 && probe.channels > 0 && probe.sampleRate > 0;
      break;
    }
  }
  return probe;
}

}  // namespace host::audio
