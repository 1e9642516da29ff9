/*
 * Plays one MP3 or WAV file at a time. play() opens and checks the file on the calling thread,
 * stores what it learned in the members, then starts a worker that opens an output, streams the
 * file into it, drains it and repeats for each pass. Those members have no lock: stop() joins the
 * worker before play() rewrites them, so that order must stay. While the worker runs, the two
 * threads talk through the atomics stop_ and playing_.
 */
#include "host/audio/pcm_player.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/audio/mp3_decoder.h"
#include "host/audio/sound_file.h"
#include "host/audio/wav_format.h"
#include "host/native_log.h"

namespace host::audio {

namespace {

// The head read on the calling thread for an MP3: enough for the first frame after an
// ID3v2 tag (whose size the tag's header gives).
constexpr std::size_t kMp3Head = 64 * 1024;
// Compressed bytes handed to the decoder at a time; the next piece is read only when the decoder
// has no whole frame left.
constexpr std::size_t kMp3Piece = 16 * 1024;

// Length of a leading ID3v2 tag, or 0 when there is none or fewer than 10 bytes are at hand. The
// four size bytes carry 7 bits each: 00 00 02 01 means 2 * 128 + 1 = 257, so the result is 267
// with the header, or 277 when flag 0x10 announces a footer.
std::uint64_t id3v2Size(const std::uint8_t* h, std::size_t n) {
  if (n < 10 || std::memcmp(h, "ID3", 3) != 0) return 0;
  const std::uint64_t body = (std::uint64_t{h[6] & 0x7Fu} << 21) | (std::uint64_t{h[7] & 0x7Fu} << 14) |
                             (std::uint64_t{h[8] & 0x7Fu} << 7) | std::uint64_t{h[9] & 0x7Fu};
  return 10 + body + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

PcmPlayer::PcmPlayer(AudioOutputFactory output) : outputFactory_(std::move(output)) {}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the process.
PcmPlayer::~PcmPlayer() { stop(); }

bool PcmPlayer::play(const std::string& path, std::int32_t count, std::uint64_t sound) {
  NativeLog("[PCM] play begin path=%s repeat=%d", path.c_str(), count);
  const PcmFileKind kind = pcmFileKindOfPath(path);
  if (kind == PcmFileKind::None) {
    NativeLog("[PCM] play rejected: not mp3/wav");
    return false;
  }
  // Joins the old worker before the fields it reads are overwritten. From here on the earlier
  // sound is over, even if the new file is refused.
  stop();
  isMp3_ = kind == PcmFileKind::Mp3;
  path_ = path;
  if (!parseFile()) {
    NativeLog("[PCM] play: ParseFile FAILED -> caller fallback");
    // parseFile() can refuse a file after opening it; this closes it again.
    file_.reset();
    return false;
  }
  // Zero here means endless: threadMain() counts down only from a positive value.
  remaining_ = count > 0 ? count : 0;
  sound_ = sound;
  // The stop() above left the flag set, and a worker started with it set would end at once.
  // playing_ is raised before the thread exists so that it cannot overwrite the worker's own final
  // false.
  stop_.store(false);
  playing_.store(true);
  worker_ = std::thread([this] { threadMain(); });
  NativeLog("[PCM] play thread started");
  return true;
}

// Returns once the worker has ended; the flag is also passed into the output's write and drain so
// that they can give up early. Must not run on the worker itself, for instance from the finished
// callback, because a thread cannot join itself.
void PcmPlayer::stop() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
  playing_.store(false);
}

// Opens path_ into file_ and sets sampleRate_ and channels_ for the worker. An MP3 is accepted by
// decoding its first frame, a WAV by its chunk headers alone.
bool PcmPlayer::parseFile() {
  SoundFile::OpenError openError = SoundFile::OpenError::None;
  file_ = SoundFile::open(path_, &openError);
  if (!file_) {
    NativeLog(openError == SoundFile::OpenError::Empty ? "[PCM] ParseFile: empty file"
                                                       : "[PCM] ParseFile: fopen failed");
    return false;
  }
  const std::uint64_t size = file_->size();

  if (isMp3_) {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMp3Head)));
    std::size_t got = file_->readSome(0, head.data(), head.size());
    const std::uint64_t tag = id3v2Size(head.data(), got);
    // A tag can push the first frame past the head already read, so the head grows to the tag plus
    // kMp3Head. With a 100000-byte tag in a 5 MB file it goes from 65536 to 165536 bytes, and the
    // second read continues at 65536.
    if (tag > 0 && got == head.size() && size > head.size()) {
      head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, tag + kMp3Head)));
      got += file_->readSome(got, head.data() + got, head.size() - got);
    }
    if (got < head.size()) {
      NativeLog("[PCM] ParseFile: read short %zu/%zu", got, head.size());
      return false;
    }
    const Mp3Probe probe = probeMp3(head);
    if (!probe.ok) {
      NativeLog("[PCM] ParseFile: not a decodable mp3 (samples=%d ch=%d hz=%d frame_bytes=%d)",
                static_cast<int>(probe.samples), probe.channels, static_cast<int>(probe.sampleRate),
                static_cast<int>(probe.bytesUsed));
      return false;
    }
    sampleRate_ = static_cast<unsigned>(probe.sampleRate);
    channels_ = static_cast<unsigned>(probe.channels);
  } else {
    // The chunk walk reads only chunk headers; the samples are read by the worker.
    const WavFormat format = parseWavFormat(*file_);
    // BadMeta passes on purpose: the check below, shared with MP3, logs and refuses it.
    if (format.status != WavStatus::Ok && format.status != WavStatus::BadMeta) {
      NativeLog("%s", wavFormatLogLine(format).c_str());
      return false;
    }
    sampleRate_ = format.sampleRate;
    channels_ = format.channels;
  }
  if (sampleRate_ == 0 || (channels_ != 1 && channels_ != 2)) {
    NativeLog("[PCM] OpenWasapi: bad meta hz=%lu ch=%lu", static_cast<unsigned long>(sampleRate_),
              static_cast<unsigned long>(channels_));
    return false;
  }
  return true;
}

// Each turn of the loop is one pass with its own output. A pass that fails or is stopped leaves
// the loop without the finished callback.
void PcmPlayer::threadMain() {
  while (!stop_.load()) {
    std::unique_ptr<AudioOutput> out = outputFactory_ ? outputFactory_() : nullptr;
    long code = 0;
    if (!out || !out->open(sampleRate_, &code)) {
      NativeLog("[PCM] OpenMedia: Initialize hr=0x%08lX (hz=%lu ch=2)", static_cast<unsigned long>(code),
                static_cast<unsigned long>(sampleRate_));
      NativeLog("[PCM] OpenMedia(wasapi) FAILED");
      break;
    }
    NativeLog("[PCM] OpenMedia ok hz=%lu ch=%lu file=%zu bytes", static_cast<unsigned long>(sampleRate_),
              static_cast<unsigned long>(channels_), static_cast<std::size_t>(file_->size()));
    bool ok = streamOnce(*out);
    // The pass has ended when its last frame was heard, not when it was queued.
    if (ok && !stop_.load() && !out->drain(stop_, &code)) {
      NativeLog("[PCM] drain hr=0x%08lX", static_cast<unsigned long>(code));
      ok = false;
    }
    out->close();
    const bool stopped = stop_.load();
    NativeLog("[PCM] stream ended ok=%d stop=%d", ok ? 1 : 0, stopped ? 1 : 0);
    if (!ok || stopped) break;
    // With a count of 3 this goes 2, 1, 0 and reports after the third pass. playing_ falls before
    // the callback, so whoever is told of the end no longer sees the player as busy.
    if (remaining_ > 0 && --remaining_ == 0) {
      playing_.store(false);
      NativeLog("[PCM] repeat done -> finished callback");
      if (finished_) finished_(sound_);
      break;
    }
  }
  playing_.store(false);
  file_.reset();
}

bool PcmPlayer::streamOnce(AudioOutput& out) { return isMp3_ ? streamMp3(out) : streamWav(out); }

bool PcmPlayer::streamWav(AudioOutput& out) {
  if (file_->size() < 20) return true;
  const WavData where = locateWavData(*file_, channels_);
  if (!where.present) return true;
  // parseWavFormat() accepts 32 bits only as float and otherwise only 16-bit integers, so the
  // width alone tells them apart.
  const bool isFloat = where.bitsPerSample == 32;
  const std::size_t sampleBytes = isFloat ? 4 : 2;
  const std::size_t frameBytes = channels_ * sampleBytes;
  std::vector<std::uint8_t> raw(kBlockFrames * frameBytes);
  std::vector<std::int16_t> pcm(kBlockFrames * channels_);
  for (std::size_t frame = 0; frame < where.frames;) {
    if (stop_.load()) return false;
    const std::size_t n = std::min(kBlockFrames, where.frames - frame);
    const std::size_t bytes = n * frameBytes;
    const std::size_t got = file_->readSome(where.start + frame * frameBytes, raw.data(), bytes);
    if (got < bytes) return false;  // the file shrank while playing
    if (isFloat) {
      for (std::size_t i = 0; i < n * channels_; ++i) {
        float x;
        std::memcpy(&x, raw.data() + i * 4, 4);
        pcm[i] = floatSampleToPcm16(x);
      }
    } else {
      // Copied unconverted, which relies on the host being little-endian like the file.
      std::memcpy(pcm.data(), raw.data(), bytes);
    }
    if (!writeFrames(out, pcm.data(), n, static_cast<int>(channels_))) return false;
    frame += n;
  }
  return true;
}

// A fresh decoder for each pass starts again at offset 0 with no state from the last one. Frames
// are taken out until it asks for more, and only then is another piece fed, so reaching the end of
// the file here means its decoded frames were already written.
bool PcmPlayer::streamMp3(AudioOutput& out) {
  Mp3Decoder decoder;
  if (!decoder.valid()) return false;
  std::vector<std::uint8_t> piece(kMp3Piece);
  std::uint64_t at = 0;
  const std::uint64_t size = file_->size();
  for (;;) {
    if (stop_.load()) return true;
    const std::int16_t* samples = nullptr;
    std::size_t frames = 0;
    const Mp3Decoder::Result r = decoder.decodeFrame(&samples, &frames);
    if (r == Mp3Decoder::Result::Error) return false;
    if (r == Mp3Decoder::Result::Frame) {
      if (!writeFrames(out, samples, frames, decoder.channels())) return false;
      continue;
    }
    if (at >= size) return true;  // the end of the data
    const std::size_t got = file_->readSome(at, piece.data(), piece.size());
    // Data should remain but none came; going on would loop forever at the same offset.
    if (got == 0) return false;
    at += got;
    decoder.feed({piece.data(), got});
  }
}

// Writes blocks of at most kBlockFrames and looks at stop_ before each. The output is always
// stereo, so mono is doubled: samples a, b go out as a, a, b, b. Other channel counts return
// false.
bool PcmPlayer::writeFrames(AudioOutput& out, const std::int16_t* samples, std::size_t frames, int channels) {
  long code = 0;
  if (channels == 2) {
    for (std::size_t done = 0; done < frames;) {
      if (stop_.load()) return false;
      const std::size_t n = std::min(kBlockFrames, frames - done);
      if (!out.write(samples + done * 2, n, stop_, &code)) {
        NativeLog("[PCM] GetBuffer hr=0x%08lX", static_cast<unsigned long>(code));
        return false;
      }
      done += n;
    }
    return true;
  }
  if (channels != 1) return false;
  std::int16_t stereo[kBlockFrames * 2];
  for (std::size_t done = 0; done < frames;) {
    if (stop_.load()) return false;
    const std::size_t n = std::min(kBlockFrames, frames - done);
    for (std::size_t i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[done + i];
    if (!out.write(stereo, n, stop_, &code)) {
      NativeLog("[PCM] GetBuffer hr=0x%08lX", static_cast<unsigned long>(code));
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace host::audio
