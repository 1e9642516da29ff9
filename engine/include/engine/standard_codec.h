#pragma once
// The standard message codec and the standard method codec.
//
// Wire format (little endian, alignment measured from the start of the message):
//   type byte: 0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64 (8-aligned),
//              7 UTF-8 string, 8 byte list, 9 int32 list (4-aligned),
//              10 int64 list (8-aligned), 11 float64 list (8-aligned), 12 list, 13 map
//   sizes: one byte < 254; 254 then uint16; 255 then uint32.
// Method call: the method name (a string value) followed by the argument value.
// Envelopes: 0 then the result value (success); 1 then code (string), message
// (string or null) and details (error); an empty message means "not implemented".
//
// Decoding never trusts the input: every read is bounds-checked, nesting is
// limited, and malformed bytes give an error instead of a value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/encodable_value.h"

namespace engine {

using Bytes = std::vector<uint8_t>;

struct DecodeError {
  std::string message;
  size_t offset = 0;
};

template <typename T>
struct Decoded {
  std::optional<T> value;
  DecodeError error;
  explicit operator bool() const { return value.has_value(); }
};

class StandardMessageCodec {
 public:
  static constexpr int kMaxDepth = 512;

  static Bytes encode(const EncodableValue& value);
  static void encodeTo(const EncodableValue& value, Bytes& out);
  // The whole buffer must hold exactly one value.
  static Decoded<EncodableValue> decode(std::span<const uint8_t> bytes);
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;  // null when the call carries no argument

  // The argument as a map, or nullptr when it is not a map.
  const EncodableMap* argumentsMap() const { return arguments.getIf<EncodableMap>(); }
};

struct MethodError {
  std::string code;
  std::string message;
  EncodableValue details;
};

struct MethodEnvelope {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  EncodableValue result;  // Success
  MethodError error;      // Error
};

class StandardMethodCodec {
 public:
  static Bytes encodeMethodCall(const MethodCall& call);
  static Decoded<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes);

  static Bytes encodeSuccessEnvelope(const EncodableValue& result);
  static Bytes encodeErrorEnvelope(const std::string& code, const std::string& message,
                                   const EncodableValue& details = EncodableValue());
  static Bytes encodeNotImplemented() { return {}; }
  static Decoded<MethodEnvelope> decodeEnvelope(std::span<const uint8_t> bytes);
};

}  // namespace engine
