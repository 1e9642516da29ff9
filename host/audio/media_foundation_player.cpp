/*
 * Plays a sound file through FFmpeg on one worker thread at a time. play() checks the file on the
 * caller's thread, ends the previous worker and starts threadMain(), which calls streamOnce() for
 * each pass. A pass opens the file anew and moves its packets through decoder, converter and PCM
 * buffer into an AudioOutput. stop_ and playing_ are atomic because both threads use them; path_,
 * remaining_ and sound_ are set only between joining the old worker and starting the next, so they
 * need no lock.
 */
#include "host/audio/media_foundation_player.h"

extern "C" {
}

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "host/audio/ffmpeg_api.h"
#include "host/audio/sound_file.h"
#include "host/native_log.h"

namespace host::audio {

namespace {

// The decoder's functions; only called once openAudio found the libraries.
const FfmpegApi& ff() { return *ffmpegApi(); }

// FFmpeg's closing functions take the pointer's address and null it; the by-value parameter gives
// them a copy to clear.
struct InputCloser {
  void operator()(AVFormatContext* c) const { ff().avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { ff().avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* c) const { ff().swr_free(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { ff().av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { ff().av_frame_free(&f); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens the file and finds its best audio stream and a decoder for it.
// Only a regular file is opened, found without waiting on the path (a FIFO would
// hold the caller in its open); the library then reads that very file through the
// descriptor's name.
int openAudio(const std::string& path, Input* input, int* stream, const AVCodec** codec) {
  // Comes before any ff() call, which would otherwise dereference a null table.
  if (!ffmpegApi()) return AVERROR(ENOSYS);
  const int fd = vorlenta::fileio::openRegularFile(QString::fromStdString(path), SoundFile::kMaxBytes, nullptr);
  if (fd < 0) return AVERROR(ENOENT);
  // Opening this name gives the library a descriptor of its own, so ours can be closed straight
  // after, whether or not the open worked.
  const std::string byDescriptor = "file:/proc/self/fd/" + std::to_string(fd);
  AVFormatContext* raw = nullptr;
  int rc = ff().avformat_open_input(&raw, byDescriptor.c_str(), nullptr, nullptr);
  ::close(fd);
  if (rc < 0) return rc;
  // From here the caller's Input owns the context, so the error returns below need no clean-up.
  input->reset(raw);
  rc = ff().avformat_find_stream_info(raw, nullptr);
  if (rc < 0) return rc;
  rc = ff().av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, codec, 0);
  if (rc < 0) return rc;
  *stream = rc;
  return *codec ? 0 : AVERROR_DECODER_NOT_FOUND;
}

}  // namespace

// Opens the file as a pass would and closes it on return. No codec context or output is set up, so
// a file accepted here can still fail in streamOnce().
bool probeAudioFile(const std::string& path, int* code) {
  Input input;
  int stream = -1;
  const AVCodec* codec = nullptr;
  const int rc = openAudio(path, &input, &stream, &codec);
  if (code) *code = rc;
  return rc >= 0;
}

MediaFoundationPlayer::MediaFoundationPlayer(AudioOutputFactory output, const char* logTag)
    : outputFactory_(std::move(output)), tag_(logTag) {}

// The worker uses this object's members, and destroying a std::thread that is still joinable
// terminates the process, so it is joined first.
MediaFoundationPlayer::~MediaFoundationPlayer() {
  stop_.store(true);
  joinWorker();
}

// A refused file leaves the current sound playing, because the check comes before stop(). True
// means only that the worker was started; if the output then fails to open, the worker ends
// without calling finished_.
bool MediaFoundationPlayer::play(const std::string& path, std::int32_t count, std::uint64_t sound) {
  NativeLog("%s play begin path=%s repeat=%d", tag_, path.c_str(), count);
  int code = 0;
  if (!probeAudioFile(path, &code)) {
    NativeLog("%s precheck SourceReader FAILED hr=0x%08lX", tag_, static_cast<unsigned long>(static_cast<unsigned>(code)));
    return false;
  }
  stop();
  path_ = path;
  // Zero means no limit: a count of 3 gives three passes and then the callback, while 0 or -1
  // repeats until stop().
  remaining_ = count >= 1 ? count : 0;
  sound_ = sound;
  // Cleared only after the old worker was joined, or that worker could miss its stop request.
  // playing_ is set before the thread exists, so a worker that fails at once cannot have its false
  // overwritten.
  stop_.store(false);
  playing_.store(true);
  worker_ = std::thread([this] { threadMain(); });
  NativeLog("%s play thread started", tag_);
  return true;
}

// Blocks until the worker has ended. May be called repeatedly or before the first play(), as
// joinWorker() skips a thread that is not joinable.
void MediaFoundationPlayer::stop() {
  NativeLog("%s stop begin", tag_);
  stop_.store(true);
  joinWorker();
  playing_.store(false);
}

void MediaFoundationPlayer::joinWorker() {
  if (worker_.joinable()) worker_.join();
}

void MediaFoundationPlayer::threadMain() {
  while (!stop_.load()) {
    bool opened = false;
    const bool ok = streamOnce(&opened);
    if (!opened) {
      NativeLog("%s OpenMedia FAILED, quit loop", tag_);
      break;
    }
    const bool stopped = stop_.load();
    NativeLog("%s stream ended ok=%d stop=%d", tag_, ok ? 1 : 0, stopped ? 1 : 0);
    if (!ok || stopped) break;
    // With remaining_ at 2, the first pass leaves 1 and loops, the second reaches 0 and reports. A
    // starting 0 fails the first test and is never decremented.
    if (remaining_ > 0 && --remaining_ == 0) {
      // Cleared before the callback, so a listener that asks isPlaying() already gets false.
      playing_.store(false);
      NativeLog("%s repeat done -> finished callback", tag_);
      // Runs on the worker, so the callback must not call stop() or play() directly: they would
      // join the thread from within itself.
      if (finished_) finished_(sound_);
      break;
    }
  }
  playing_.store(false);
}

// One pass; `opened` tells a file or device that would not open from a later failure.
bool MediaFoundationPlayer::streamOnce(bool* opened) {
  Input input;
  int streamIndex = -1;
  const AVCodec* codec = nullptr;
  int rc = openAudio(path_, &input, &streamIndex, &codec);
  if (rc < 0) {
    NativeLog("%s OpenMedia: SourceReader hr=0x%08lX", tag_, static_cast<unsigned long>(static_cast<unsigned>(rc)));
    return false;
  }
  AVStream* stream = input->streams[streamIndex];
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(ff().avcodec_alloc_context3(codec));
  // The stream's parameters have to be in the context before avcodec_open2(). A rate of zero or
  // less is refused because the converter and the output are both set to it.
  if (!decoder || ff().avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
      ff().avcodec_open2(decoder.get(), codec, nullptr) < 0 || decoder->sample_rate <= 0) {
    NativeLog("%s OpenMedia: SetStreamSelection hr=0x%08lX", tag_, static_cast<unsigned long>(AVERROR(EINVAL)));
    return false;
  }
  const int rate = decoder->sample_rate;
  AVChannelLayout inLayout;
  // An unnamed or invalid layout is replaced by the default one for its channel count, so 1
  // becomes mono; a missing count is taken as 2.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || ff().av_channel_layout_check(&decoder->ch_layout) == 0) {
    ff().av_channel_layout_default(&inLayout, decoder->ch_layout.nb_channels > 0 ? decoder->ch_layout.nb_channels : 2);
  } else {
    ff().av_channel_layout_copy(&inLayout, &decoder->ch_layout);
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* rawSwr = nullptr;
  rc = ff().swr_alloc_set_opts2(&rawSwr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout, decoder->sample_fmt, rate, 0,
                           nullptr);
  // What the converter takes. A decoder may change the sample format, rate or channel
  // count of its frames within a stream (an MP3 going from mono to stereo); the
  // converter is then made again for the frames as they come, still giving the
  // stream's rate.
  int convFormat = decoder->sample_fmt;
  int convRate = rate;
  int convChannels = inLayout.nb_channels;
  ff().av_channel_layout_uninit(&inLayout);
  // Takes ownership before rc is tested, so each failure return frees the converter.
  std::unique_ptr<SwrContext, SwrCloser> swr(rawSwr);
  if (rc < 0 || !swr || ff().swr_init(swr.get()) < 0) {
    NativeLog("%s OpenMedia: SetCurrentMediaType failed hr=0x%08lX", tag_, static_cast<unsigned long>(static_cast<unsigned>(rc)));
    return false;
  }
  std::unique_ptr<AudioOutput> out = outputFactory_ ? outputFactory_() : nullptr;
  long code = 0;
  if (!out || !out->open(static_cast<unsigned>(rate), &code)) {
    NativeLog("%s OpenMedia: Initialize hr=0x%08lX (rate=%lu ch=%u)", tag_, static_cast<unsigned long>(code),
              static_cast<unsigned long>(rate), 2u);
    return false;
  }
  *opened = true;
  NativeLog("%s OpenMedia: wasapi ok (rate=%lu ch=%u bps=%u frames=%lu)", tag_, static_cast<unsigned long>(rate), 2u,
            16u, static_cast<unsigned long>(out->bufferFrames()));
  NativeLog("%s OpenMedia ok (rate=%lu ch=%u bps=%u)", tag_, static_cast<unsigned long>(rate), 2u, 16u);

  std::unique_ptr<AVPacket, PacketFree> packet(ff().av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(ff().av_frame_alloc());
  std::vector<std::int16_t> pcm;
  bool ok = true;
  // A packet the decoder or the conversion could not turn into output frames ends the pass.
  auto decodeFailed = [&](int error) {
    NativeLog("%s ConvertToContiguousBuffer failed hr=0x%08lX", tag_, static_cast<unsigned long>(static_cast<unsigned>(error)));
    return false;
  };
  auto fitConverter = [&](const AVFrame& f) -> int {
    const int fRate = f.sample_rate > 0 ? f.sample_rate : convRate;
    const int fChannels = f.ch_layout.nb_channels > 0 ? f.ch_layout.nb_channels : 2;
    // Keeping the converter while nothing changed also keeps the samples it may hold between
    // frames. A stereo frame after mono ones fails the channel test and gets a new converter.
    if (f.format == convFormat && fRate == convRate && fChannels == convChannels) return 0;
    AVChannelLayout in;
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || ff().av_channel_layout_check(&f.ch_layout) == 0) {
      ff().av_channel_layout_default(&in, fChannels);
    } else {
      ff().av_channel_layout_copy(&in, &f.ch_layout);
    }
    SwrContext* raw = nullptr;
    int r = ff().swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, rate, &in, static_cast<AVSampleFormat>(f.format),
                                     fRate, 0, nullptr);
    ff().av_channel_layout_uninit(&in);
    std::unique_ptr<SwrContext, SwrCloser> next(raw);
    if (r >= 0 && !next) r = AVERROR(ENOMEM);
    if (r >= 0) r = ff().swr_init(next.get());
    if (r < 0) return r;
    // Swapped in only after swr_init() succeeded, together with the three conv values, so these
    // always describe the converter in use.
    swr = std::move(next);
    convFormat = f.format;
    convRate = fRate;
    convChannels = fChannels;
    return 0;
  };
  // Converts and writes every frame the decoder has ready.
  auto drainDecoder = [&]() -> bool {
    for (;;) {
      const int r = ff().avcodec_receive_frame(decoder.get(), frame.get());
      // Neither is a failure: EAGAIN asks for another packet, AVERROR_EOF says the flush is
      // complete.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return decodeFailed(r);
      if (const int fit = fitConverter(*frame); fit < 0) {
        ff().av_frame_unref(frame.get());
        return decodeFailed(fit);
      }
      // An upper bound in frames, counting what the converter still holds; swr_convert() returns
      // the number really produced.
      const int capacity = ff().swr_get_out_samples(swr.get(), frame->nb_samples);
      if (capacity <= 0) continue;
      // Two values per stereo frame: a capacity of 1152 frames needs 2304. Interleaved output uses
      // a single plane.
      pcm.resize(static_cast<std::size_t>(capacity) * 2);
      std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(pcm.data())};
      const int n = ff().swr_convert(swr.get(), outPlanes, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
      ff().av_frame_unref(frame.get());
      if (n < 0) return decodeFailed(n);
      // A stop counts as success here; threadMain() looks at stop_ itself.
      if (stop_.load()) return true;
      if (n > 0 && !out->write(pcm.data(), static_cast<std::size_t>(n), stop_, &code)) {
        NativeLog("%s GetBuffer failed hr=0x%08lX", tag_, static_cast<unsigned long>(code));
        return false;
      }
    }
  };
  while (ok && !stop_.load()) {
    rc = ff().av_read_frame(input.get(), packet.get());
    if (rc < 0) {
      // A read error fails the pass and skips the remaining audio; only a true end of file is
      // flushed and played out.
      if (rc != AVERROR_EOF) ok = false;
      // The end: flush what the decoder still holds.
      ff().avcodec_send_packet(decoder.get(), nullptr);
      if (ok) ok = drainDecoder();
      break;
    }
    // Packets of other streams, such as cover art, are dropped.
    if (packet->stream_index == streamIndex) {
      const int sent = ff().avcodec_send_packet(decoder.get(), packet.get());
      // A damaged packet is skipped; the decoder goes on with the next one.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) ok = decodeFailed(sent);
      if (ok) ok = drainDecoder();
    }
    ff().av_packet_unref(packet.get());
  }
  // Without this wait close() would drop the queued end of the sound.
  if (ok && !stop_.load() && !out->drain(stop_, &code)) ok = false;
  // Once the output is open, success, failure and stop all arrive here.
  out->close();
  return ok;
}

}  // namespace host::audio
