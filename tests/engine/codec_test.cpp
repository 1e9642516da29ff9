/*
 * Checks the binary codec for values, method calls and envelopes in three ways: values survive
 * encoding and decoding with their exact kind, known values give fixed bytes, and damaged input
 * yields an error instead of a crash. A message is a type byte followed by its content, and lists
 * and maps nest further values in the same form. Decoding returns either a value or an error, so
 * the tests check the outcome before they read the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/standard_codec.h"

using namespace engine;

namespace {

Bytes enc(const EncodableValue& v) { return StandardMessageCodec::encode(v); }

// Encodes and decodes once. A failed decode is reported without ending the test, and a null value
// is returned so that nothing empty is dereferenced.
EncodableValue roundTrip(const EncodableValue& v) {
  auto d = StandardMessageCodec::decode(enc(v));
  EXPECT_TRUE(d) << d.error.message;
  return d ? *d.value : EncodableValue();
}

}  // namespace

TEST(StandardCodec, RoundTripsEveryKind) {
  EncodableMap nested{{EncodableValue("k"), EncodableValue(EncodableList{1, int64_t{2}, 3.5, "x"})},
                      {EncodableValue(7), EncodableValue()}};
  const std::vector<EncodableValue> cases = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(int32_t{0}),
      EncodableValue(std::numeric_limits<int32_t>::min()),
      EncodableValue(std::numeric_limits<int64_t>::max()),
      EncodableValue(int64_t{1}),
      EncodableValue(-0.0),
      EncodableValue(3.141592653589793),
      EncodableValue(std::numeric_limits<double>::infinity()),
      EncodableValue(""),
      EncodableValue("栖木工作台 ✓ 😀"),
      EncodableValue(std::string(300, 'a')),     // 2-byte size
      EncodableValue(std::string(70000, 'b')),   // 4-byte size
      EncodableValue(std::vector<uint8_t>{0, 1, 255}),
      EncodableValue(std::vector<int32_t>{-1, 0, 1}),
      EncodableValue(std::vector<int64_t>{int64_t{1} << 40}),
      EncodableValue(std::vector<double>{0.5, -2.25}),
      EncodableValue(EncodableList{}),
      EncodableValue(nested),
  };
  for (const auto& v : cases) EXPECT_EQ(roundTrip(v), v) << debugString(v);
}

TEST(StandardCodec, KeepsKindDistinctions) {
  // int32 vs int64 of the same number, bytes vs a list of small ints.
  EXPECT_NE(enc(EncodableValue(int32_t{1})), enc(EncodableValue(int64_t{1})));
  // Equality alone would not say which kind came back, so the stored type is asked for directly.
  EXPECT_TRUE(roundTrip(EncodableValue(int64_t{1})).is<int64_t>());
  EXPECT_TRUE(roundTrip(EncodableValue(int32_t{1})).is<int32_t>());
  EXPECT_TRUE(roundTrip(EncodableValue(std::vector<uint8_t>{1, 2})).is<std::vector<uint8_t>>());
  EXPECT_TRUE(roundTrip(EncodableValue(EncodableList{1, 2})).is<EncodableList>());
  EXPECT_NE(EncodableValue(int32_t{1}), EncodableValue(int64_t{1}));
}

TEST(StandardCodec, WireFormatOfKnownValues) {
  struct Case {
    EncodableValue value;
    Bytes bytes;
  };
  // Numbers are written low byte first. Padding counts from the start of the message: the double
  // has its type byte at 0, seven zeros, then its data at 8. The int32 list has type and count in
  // bytes 0 and 1, two zeros, then its data at 4.
  const std::vector<Case> cases = {
      {EncodableValue(), {0}},
      {EncodableValue(true), {1}},
      {EncodableValue(false), {2}},
      {EncodableValue(int32_t{0x01020304}), {3, 4, 3, 2, 1}},
      {EncodableValue(int64_t{-1}), {4, 255, 255, 255, 255, 255, 255, 255, 255}},
      // float64 is aligned to 8 from the start of the message
      {EncodableValue(1.0), {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {EncodableValue("ab"), {7, 2, 'a', 'b'}},
      {EncodableValue(std::vector<uint8_t>{9}), {8, 1, 9}},
      {EncodableValue(std::vector<int32_t>{1}), {9, 1, 0, 0, 1, 0, 0, 0}},
      {EncodableValue(EncodableList{true}), {12, 1, 1}},
      {EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue()}}), {13, 1, 7, 1, 'a', 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enc(c.value), c.bytes) << debugString(c.value);
    auto d = StandardMessageCodec::decode(c.bytes);
    ASSERT_TRUE(d) << debugString(c.value) << ": " << d.error.message;
    EXPECT_EQ(*d.value, c.value);
  }
  // 254 and 65536 are where the size prefix grows.
  EXPECT_EQ(enc(EncodableValue(std::string(254, 'x')))[1], 254);
  // Sizes up to 253 fit in the one byte after the type. The byte 254 announces a 2-byte size and
  // 255 a 4-byte size, so a string of 254 already needs the longer form.
  EXPECT_EQ(enc(EncodableValue(std::string(65536, 'x')))[1], 255);
}

TEST(StandardCodec, MalformedInputIsAnError) {
  // Sizes and counts come from the input and must be checked against the bytes that are left. The
  // int64 list, for example, claims two elements, is padded up to offset 8 and then has a single
  // byte.
  const std::vector<Bytes> bad = {
      {},                               // nothing
      {3, 1, 2},                        // truncated int32
      {6, 0, 0},                        // truncated double
      {7, 5, 'a'},                      // string longer than the message
      {7, 255, 255, 255, 255, 127},     // 4 GB string size
      {12, 255, 0, 0, 0, 16},           // list claims 2^28 elements
      {13, 2, 0},                       // map truncated after one key
      {10, 2, 0, 0, 0, 0, 0, 0, 1},     // int64 list without room
      {14},                             // unknown type byte
      {200},                            // unknown type byte
      {0, 0},                           // trailing bytes
      {12, 1, 12, 1},                   // nested list truncated
  };
  for (const auto& b : bad) {
    auto d = StandardMessageCodec::decode(b);
    EXPECT_FALSE(d) << "input of " << b.size() << " bytes decoded";
    // The expectation above does not stop the loop, so the error is read only when there is one.
    if (!d) EXPECT_FALSE(d.error.message.empty());
  }
}

TEST(StandardCodec, DeepNestingIsRefusedNotOverflowed) {
  Bytes deep(100000, 12);  // 100,000 nested one-element lists
  // The bytes now alternate 12 and 1, each pair opening a list with one element, which makes
  // 50,000 levels. A decoder that recursed without a limit could exhaust the stack.
  for (size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  EXPECT_FALSE(StandardMessageCodec::decode(deep));
}

TEST(StandardCodec, NestedDuplicateMapKeysDecodeInLinearTime) {
  // Each level is a map holding the previous level twice as its key; the keys are
  // equal, so every insert compares whole nested keys. A comparison that walks each
  // entry twice would need 2^depth steps here and never finish.
  Bytes level{0};  // null
  // Each round writes a map (13) with two entries, both with the previous level as key and null as
  // value. The length goes from 1 to 6 to 16 bytes and reaches 327,676 after 16 rounds, so the
  // input stays small while the keys nest deeply.
  for (int depth = 0; depth < 16; ++depth) {
    Bytes next{13, 2};
    next.insert(next.end(), level.begin(), level.end());
    next.push_back(0);
    next.insert(next.end(), level.begin(), level.end());
    next.push_back(0);
    level = std::move(next);
  }
  auto d = StandardMessageCodec::decode(level);
  ASSERT_TRUE(d) << d.error.message;
  const EncodableValue* v = &*d.value;
  int depth = 0;
  while (auto* m = v->getIf<EncodableMap>()) {
    ASSERT_EQ(m->size(), 1u);  // the duplicate key collapsed
    // Descends through the key, since the nesting is there and the values are null. The walk ends
    // at the innermost null, which is not a map.
    v = &m->begin()->first;
    ++depth;
  }
  EXPECT_EQ(depth, 16);
}

TEST(StandardCodec, RandomGarbageNeverCrashes) {
  // The fixed seed makes every run try the same inputs, so a crash can be repeated.
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    Bytes b(rng() % 64);
    // Values below 16 keep most bytes valid as types and the sizes small, so the decoders get past
    // the first byte more often than with full-range bytes.
    for (auto& x : b) x = static_cast<uint8_t>(rng() % 16);
    (void)StandardMessageCodec::decode(b);
    (void)StandardMethodCodec::decodeMethodCall(b);
    (void)StandardMethodCodec::decodeEnvelope(b);
  }
}

TEST(StandardMethodCodec, CallsAndEnvelopes) {
  MethodCall call{"open", EncodableValue(EncodableMap{{EncodableValue("id"), EncodableValue(5)}})};
  auto decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value->method, "open");
  EXPECT_EQ(decoded.value->arguments, call.arguments);

  auto noArg = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall({"ping", {}}));
  ASSERT_TRUE(noArg);
  EXPECT_TRUE(noArg.value->arguments.isNull());
  // Arguments that are not a map give a null pointer, which the argument readers accept as an
  // empty map.
  EXPECT_EQ(noArg.value->argumentsMap(), nullptr);

  // A method name must be text.
  EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(enc(EncodableValue(3))));

  auto ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue("r")));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value->kind, MethodEnvelope::Kind::Success);
  EXPECT_EQ(ok.value->result, EncodableValue("r"));

  auto err = StandardMethodCodec::decodeEnvelope(
      StandardMethodCodec::encodeErrorEnvelope("bad_args", "no id", EncodableValue(1)));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.value->kind, MethodEnvelope::Kind::Error);
  EXPECT_EQ(err.value->error.code, "bad_args");
  EXPECT_EQ(err.value->error.message, "no id");
  EXPECT_EQ(err.value->error.details, EncodableValue(1));

  // An empty message is a valid envelope and means not implemented, whereas the value decoder
  // refuses empty input.
  auto ni = StandardMethodCodec::decodeEnvelope({});
  ASSERT_TRUE(ni);
  EXPECT_EQ(ni.value->kind, MethodEnvelope::Kind::NotImplemented);

  // A null message in an error envelope is accepted; a numeric code is not.
  Bytes nullMsg{1, 7, 1, 'x', 0, 0};
  // The leading 1 marks an error; then follow the code "x" as 7, 1, 'x', a null message and null
  // details.
  ASSERT_TRUE(StandardMethodCodec::decodeEnvelope(nullMsg));
  // Same layout, but the code is the int32 1, written as 3, 1, 0, 0, 0.
  Bytes numCode{1, 3, 1, 0, 0, 0, 0, 0};
  EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(numCode));
  // A first byte of 2 starts neither a success nor an error.
  EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(Bytes{2, 0}));
}

TEST(EncodableValue, MapKeysWithNaNKeepOrder) {
  // Plain comparison finds NaN neither less nor greater than 1.0, so an ordered map would take the
  // two for the same key and end with one entry. The keys need an order in which NaN equals itself
  // and differs from numbers: the third assignment then replaces the first, leaving two entries.
  EncodableMap m;
  m[EncodableValue(std::nan(""))] = EncodableValue(1);
  m[EncodableValue(1.0)] = EncodableValue(2);
  m[EncodableValue(std::nan(""))] = EncodableValue(3);
  EXPECT_EQ(m.size(), 2u);
}
