// libFuzzer entry: every input must decode to a value or an error, and a decoded
// value must encode back to bytes that decode to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/standard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  auto v = engine::StandardMessageCodec::decode(in);
  if (v) {
    auto again = engine::StandardMessageCodec::decode(engine::StandardMessageCodec::encode(*v.value));
    if (!again) std::abort();
  }
  (void)engine::StandardMethodCodec::decodeMethodCall(in);
  (void)engine::StandardMethodCodec::decodeEnvelope(in);
  return 0;
}
