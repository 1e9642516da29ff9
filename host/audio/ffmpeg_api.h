#pragma once
// The media decoder's libraries (FFmpeg), loaded on first use. Linked directly they
// bring about a hundred more shared libraries into the process at its start, to be
// mapped and relocated before the first window shows, though most runs never play a
// file that needs them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace host::audio {

// Every function of the decoder the players call.
#define VORLENTA_FFMPEG_FUNCTIONS(X)                                                             \
  X(av_log_set_level) X(av_channel_layout_uninit) X(av_channel_layout_default)                  \
  X(av_channel_layout_copy) X(av_channel_layout_check) X(av_frame_alloc) X(av_frame_free)       \
  X(av_frame_unref) X(avcodec_alloc_context3) X(avcodec_free_context)                           \
  X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_packet)                      \
  X(avcodec_receive_frame) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)              \
  X(avformat_open_input) X(avformat_find_stream_info) X(av_find_best_stream)                    \
  X(avformat_close_input) X(av_read_frame) X(swr_alloc_set_opts2) X(swr_init) X(swr_free)       \
  X(swr_get_out_samples) X(swr_convert)

struct FfmpegApi {
#define VORLENTA_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  VORLENTA_FFMPEG_FUNCTIONS(VORLENTA_FFMPEG_MEMBER)
#undef VORLENTA_FFMPEG_MEMBER
};

// The decoder's functions, with its own logging turned off; loaded once, on the first
// call, from any thread. Null when a library or function is missing (logged once).
const FfmpegApi* ffmpegApi();

}  // namespace host::audio
