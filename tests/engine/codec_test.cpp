#include <gtest/gtest.h>
#include "engine/standard_codec.h"
TEST(Codec, Placeholder) { EXPECT_TRUE(engine::StandardMessageCodec::decode(engine::StandardMessageCodec::encode(engine::EncodableValue(1)))); }
