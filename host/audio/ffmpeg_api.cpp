/*
 * Builds a table of FFmpeg function pointers at run time. load() opens the four libraries, looks
 * up the names listed in VORLENTA_FFMPEG_FUNCTIONS and gives up at the first one missing, so
 * callers get a complete table or null, and ffmpegApi() keeps that one result for the whole
 * process.
 */
#include "host/audio/ffmpeg_api.h"

#include <dlfcn.h>

#include <iterator>
#include <memory>

#include "host/native_log.h"

namespace host::audio {
namespace {

// The libraries of the major versions the headers describe: the structures the players
// read must have the layout they were compiled against.
#define VORLENTA_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)
const char* const kLibraries[] = {
    VORLENTA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    VORLENTA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    VORLENTA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    VORLENTA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};
#undef VORLENTA_SONAME

std::unique_ptr<FfmpegApi> load() {
  void* handles[std::size(kLibraries)] = {};
  for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
    // Kept for the life of the process.
    handles[i] = ::dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* error = ::dlerror();
      NativeLog("[SOUND] media decoder not available: %s", error ? error : kLibraries[i]);
      return nullptr;
    }
  }
  // Tries the handles in order, so the function list need not say which library holds a name.
  const auto find = [&handles](const char* name) -> void* {
    for (void* h : handles)
      if (void* f = ::dlsym(h, name)) return f;
    NativeLog("[SOUND] media decoder not available: no %s", name);
    return nullptr;
  };
  auto api = std::make_unique<FfmpegApi>();
// The return leaves load() itself, which discards the partly filled table.
#define VORLENTA_FFMPEG_RESOLVE(name)                                              \
  api->name = reinterpret_cast<decltype(api->name)>(find(#name));                 \
  if (!api->name) return nullptr;
  VORLENTA_FFMPEG_FUNCTIONS(VORLENTA_FFMPEG_RESOLVE)
#undef VORLENTA_FFMPEG_RESOLVE
  api->av_log_set_level(AV_LOG_QUIET);
  return api;
}

}  // namespace

const FfmpegApi* ffmpegApi() {
  // A static local is initialised once even when threads race here; a failed load stays null and
  // is not tried again.
  static const std::unique_ptr<FfmpegApi> api = load();
  return api.get();
}

}  // namespace host::audio
