/*
 * Turns EncodableValue trees into bytes and back, wraps them as method calls and reply envelopes,
 * and defines how values are ordered, compared and printed. Encoding appends to one growing
 * buffer, whose length decides the padding. Decoding runs one Reader over the whole message, and
 * its position must pass through the same offsets, so writer and reader have to change together.
 * The Reader remembers its first failure and yields empty values afterwards, which lets the
 * decoders read several parts and check for errors before they return a value.
 */
#include "engine/standard_codec.h"

#include <algorithm>
#include <compare>
#include <cstring>
#include <sstream>

namespace engine {
namespace {

// These numbers are the wire format, so existing ones must keep their values. There is no 5, and
// the reader rejects it as unknown.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
};

// Callers name T explicitly because its size is the number of bytes written: an int32_t of 1
// becomes 1, 0, 0, 0.
template <typename T>
void putRaw(Bytes& out, T v) {
  uint8_t buf[sizeof(T)];
  std::memcpy(buf, &v, sizeof(T));  // the host is little endian (x86_64, aarch64)
  out.insert(out.end(), buf, buf + sizeof(T));
}

// The first byte is either the size itself or a marker for the width that follows. 253 gives the
// single byte 253, 254 gives 254, 254, 0, and 65536 gives 255, 0, 0, 1, 0.
void putSize(Bytes& out, size_t n) {
  if (n < 254) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xffff) {
    out.push_back(254);
    putRaw<uint16_t>(out, static_cast<uint16_t>(n));
  } else {
    out.push_back(255);
    putRaw<uint32_t>(out, static_cast<uint32_t>(n));
  }
}

// Pads with zeros until the buffer length is a multiple of `a`. All bytes already in `out` count,
// including an envelope tag or a method name.
void align(Bytes& out, size_t a) {
  while (out.size() % a != 0) out.push_back(0);
}

// Writes the type byte, then the payload, and recurses into lists and maps. A new alternative of
// the variant needs its own branch: without one it would write nothing, and the reader would take
// the following bytes for it.
void encodeValue(const EncodableValue& v, Bytes& out) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.push_back(kNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          out.push_back(x ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          out.push_back(kInt32);
          putRaw<int32_t>(out, x);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out.push_back(kInt64);
          putRaw<int64_t>(out, x);
        } else if constexpr (std::is_same_v<T, double>) {
          out.push_back(kFloat64);
          // The padding sits between type byte and number. A lone double has its type at offset 0,
          // seven zeros, and its eight bytes from offset 8.
          align(out, 8);
          putRaw<double>(out, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.push_back(kString);
          putSize(out, x.size());
          out.insert(out.end(), x.begin(), x.end());
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          out.push_back(kUInt8List);
          putSize(out, x.size());
          out.insert(out.end(), x.begin(), x.end());
        } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
          out.push_back(kInt32List);
          putSize(out, x.size());
          // Padding follows the size and is written even for an empty list; numberList skips it at
          // the same place. A lone list of one element has type and size at offsets 0 and 1, two
          // zeros, and the element at 4.
          align(out, 4);
          for (int32_t e : x) putRaw<int32_t>(out, e);
        } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
          out.push_back(kInt64List);
          putSize(out, x.size());
          align(out, 8);
          for (int64_t e : x) putRaw<int64_t>(out, e);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          out.push_back(kFloat64List);
          putSize(out, x.size());
          align(out, 8);
          for (double e : x) putRaw<double>(out, e);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          out.push_back(kList);
          putSize(out, x.size());
          for (const auto& e : x) encodeValue(e, out);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          out.push_back(kMap);
          putSize(out, x.size());
          for (const auto& [k, val] : x) {
            encodeValue(k, out);
            encodeValue(val, out);
          }
        }
      },
      v.variant());
}

// Bounds-checked cursor over one message. pos_ never passes the end of the span, so the
// subtractions from b_.size() cannot wrap. After a failure the reads return zero or null values
// and pos_ stays put.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}

  bool failed() const { return !error_.message.empty(); }
  const DecodeError& error() const { return error_; }
  size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ == b_.size(); }

  // Keeps the first error, since later ones would only be its consequences. The text must not be
  // empty, because failed() tests just that.
  void fail(const char* msg) {
    if (!failed()) error_ = DecodeError{msg, pos_};
  }

  bool need(size_t n) {
    if (failed()) return false;
    // Compares with the bytes left instead of adding n to pos_, a sum that could overflow for a
    // huge n.
    if (n > b_.size() - pos_) {
      fail("truncated message");
      return false;
    }
    return true;
  }

  uint8_t byte() {
    if (!need(1)) return 0;
    return b_[pos_++];
  }

  template <typename T>
  T raw() {
    if (!need(sizeof(T))) return T{};
    T v;
    // Copied rather than read through a cast pointer, because int32, int64 and size fields can
    // start at unaligned offsets.
    std::memcpy(&v, b_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  // Reads what putSize writes: 254, 44, 1 gives 44 + 256 = 300. A failed read gives 0, so the
  // caller has to look at failed() or fits().
  size_t size() {
    uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<uint16_t>();
    return raw<uint32_t>();
  }

  // Moves to the next multiple of `a` without looking at the padding bytes: from position 2 with
  // `a` = 8 it skips 6.
  void alignTo(size_t a) {
    size_t mod = pos_ % a;
    if (mod == 0) return;
    size_t pad = a - mod;
    if (need(pad)) pos_ += pad;
  }

  // Checks that `count` elements of `width` bytes fit before allocating anything.
  bool fits(size_t count, size_t width) {
    if (failed()) return false;
    // Dividing avoids the overflow that count * width could have. With 20 bytes left and a width
    // of 8, two elements fit and a count of 3 fails.
    if (count > (b_.size() - pos_) / width) {
      fail("length exceeds message");
      return false;
    }
    return true;
  }

  // Returns a pointer into the input, not a copy, or nullptr when fewer than n bytes are left.
  const uint8_t* take(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* p = b_.data() + pos_;
    pos_ += n;
    return p;
  }

  // Reads one value and, for containers, its children at depth + 1. The limit bounds the recursion
  // and so the stack: depth 512 is still read, 513 fails. A null result can be a real null or a
  // failure, so callers check failed().
  EncodableValue value(int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
      fail("nesting too deep");
      return {};
    }
    const uint8_t type = byte();
    // A failed byte() returns 0, which is also the code for null, so the failure must be caught
    // before the switch.
    if (failed()) return {};
    switch (type) {
      case kNull:
        return {};
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        return EncodableValue(raw<int32_t>());
      case kInt64:
        return EncodableValue(raw<int64_t>());
      case kFloat64: {
        alignTo(8);
        return EncodableValue(raw<double>());
      }
      case kString: {
        size_t n = size();
        if (!fits(n, 1)) return {};
        const uint8_t* p = take(n);
        return EncodableValue(std::string(reinterpret_cast<const char*>(p), n));
      }
      case kUInt8List: {
        size_t n = size();
        if (!fits(n, 1)) return {};
        const uint8_t* p = take(n);
        return EncodableValue(std::vector<uint8_t>(p, p + n));
      }
      case kInt32List:
        return numberList<int32_t>(4);
      case kInt64List:
        return numberList<int64_t>(8);
      case kFloat64List:
        return numberList<double>(8);
      case kList: {
        size_t n = size();
        if (!fits(n, 1)) return {};  // every element takes at least one byte
        EncodableList list;
        // n is at most the number of bytes left, so a false count cannot make this reserve more
        // elements than the message has bytes.
        list.reserve(n);
        for (size_t i = 0; i < n && !failed(); ++i) list.push_back(value(depth + 1));
        if (failed()) return {};
        return EncodableValue(std::move(list));
      }
      case kMap: {
        size_t n = size();
        // A key and a value take at least one byte each.
        if (!fits(n, 2)) return {};
        EncodableMap map;
        for (size_t i = 0; i < n && !failed(); ++i) {
          EncodableValue k = value(depth + 1);
          EncodableValue v = value(depth + 1);
          if (failed()) break;
          // When a key occurs twice, the later value wins.
          map.insert_or_assign(std::move(k), std::move(v));
        }
        if (failed()) return {};
        return EncodableValue(std::move(map));
      }
      default:
        // Steps back so that the reported offset is that of the type byte itself.
        --pos_;
        fail("unknown type byte");
        return {};
    }
  }

 private:
  template <typename T>
  EncodableValue numberList(size_t a) {
    size_t n = size();
    alignTo(a);
    if (!fits(n, sizeof(T))) return {};
    std::vector<T> out(n);
    // For an empty list out.data() may be null, which memcpy must not be given even for zero
    // bytes. take() cannot fail here because fits() has passed.
    if (n) std::memcpy(out.data(), take(n * sizeof(T)), n * sizeof(T));
    return EncodableValue(std::move(out));
  }

  std::span<const uint8_t> b_;
  size_t pos_ = 0;
  DecodeError error_;
};

}  // namespace

// Widens an int32 and returns an int64 as it is; other kinds, a double included, give the
// fallback.
int64_t EncodableValue::longValue(int64_t fallback) const {
  if (auto* i = getIf<int32_t>()) return *i;
  if (auto* l = getIf<int64_t>()) return *l;
  return fallback;
}

namespace {

// Three-way comparison, one pass over each element (a two-way "less" applied twice
// per map entry would cost 2^depth on nested keys).
int compareValues(const EncodableValue& a, const EncodableValue& b);

// Compares element by element, and the first difference decides. If one range is a prefix of the
// other, the shorter comes first: [1, 2] is before [1, 2, 0], but [1, 3] is after both.
template <typename T, typename Cmp>
int compareRanges(const T& x, const T& y, Cmp cmp) {
  auto i = x.begin();
  auto j = y.begin();
  for (; i != x.end() && j != y.end(); ++i, ++j)
    if (int c = cmp(*i, *j)) return c;
  if (i == x.end() && j == y.end()) return 0;
  return i == x.end() ? -1 : 1;
}

// With the plain < operator a NaN would count as equivalent to every number and break sorted maps.
// The total order gives it a fixed place and puts -0.0 before 0.0.
int compareDouble(double p, double q) {
  auto o = std::strong_order(p, q);  // NaN keys keep a strict weak order
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

int compareValues(const EncodableValue& a, const EncodableValue& b) {
  // The type decides before the content, so an int32 1 and an int64 1 are different keys. It also
  // makes the order of the variant's alternatives part of the sort order.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  return std::visit(
      [&b](const auto& x) -> int {
        using T = std::decay_t<decltype(x)>;
        // The indexes are equal here, so getIf finds the same type and cannot return null.
        const T& y = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, double>) {
          return compareDouble(x, y);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          return compareRanges(x, y, compareDouble);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return compareRanges(x, y, compareValues);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return compareRanges(x, y, [](const auto& p, const auto& q) {
            if (int c = compareValues(p.first, q.first)) return c;
            return compareValues(p.second, q.second);
          });
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Only the sign of compare() is defined, so it is reduced to -1, 0 or 1.
          int c = x.compare(y);
          return c < 0 ? -1 : (c > 0 ? 1 : 0);
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          return x < y ? -1 : (y < x ? 1 : 0);
        } else {
          // Reached by the byte, int32 and int64 lists.
          return compareRanges(x, y, [](auto p, auto q) { return p < q ? -1 : (q < p ? 1 : 0); });
        }
      },
      a.variant());
}

}  // namespace

bool operator<(const EncodableValue& a, const EncodableValue& b) { return compareValues(a, b) < 0; }

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = *b.getIf<T>();
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return std::equal(x.begin(), x.end(), y.begin(), y.end());
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          // Both maps iterate in key order, so equal maps line up pair by pair.
          return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                            [](const auto& p, const auto& q) { return p.first == q.first && p.second == q.second; });
        } else {
          // Doubles, alone or in lists, follow the usual rules here: NaN differs from itself and
          // 0.0 equals -0.0. operator< uses the total order instead, so the two can disagree on
          // doubles.
          return x == y;
        }
      },
      a.variant());
}

// Readable text for people, not for parsing: strings are not escaped. The suffixes show the
// integer width, so a list of int32 1 and the string a prints as [1i32, "a"].
std::string debugString(const EncodableValue& v) {
  std::ostringstream os;
  std::visit(
      [&os](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          os << "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          os << (x ? "true" : "false");
        } else if constexpr (std::is_same_v<T, int32_t>) {
          os << x << "i32";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          os << x << "i64";
        } else if constexpr (std::is_same_v<T, double>) {
          os << x;
        } else if constexpr (std::is_same_v<T, std::string>) {
          os << '"' << x << '"';
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          os << '[';
          for (size_t i = 0; i < x.size(); ++i) os << (i ? ", " : "") << debugString(x[i]);
          os << ']';
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          os << '{';
          bool first = true;
          for (const auto& [k, val] : x) {
            os << (first ? "" : ", ") << debugString(k) << ": " << debugString(val);
            first = false;
          }
          os << '}';
        } else {
          // Byte and number lists show only their length, which keeps the text short for large
          // payloads.
          os << "<list of " << x.size() << ">";
        }
      },
      v.variant());
  return os.str();
}

Bytes StandardMessageCodec::encode(const EncodableValue& value) {
  Bytes out;
  encodeValue(value, out);
  return out;
}

// Alignment counts the bytes already in `out`, so the reader must start at the beginning of that
// same buffer.
void StandardMessageCodec::encodeTo(const EncodableValue& value, Bytes& out) { encodeValue(value, out); }

Decoded<EncodableValue> StandardMessageCodec::decode(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  EncodableValue v = r.value(0);
  // The reported offset is that of the first surplus byte.
  if (!r.failed() && !r.atEnd()) r.fail("trailing bytes after value");
  if (r.failed()) return {std::nullopt, r.error()};
  return {std::move(v), {}};
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  Bytes out;
  encodeValue(EncodableValue(call.method), out);
  // Shares the buffer with the name, whose bytes shift the padding. For the method ab and a
  // double, the name takes offsets 0 to 3, the type is at 4, three zeros follow, and the number
  // starts at 8.
  encodeValue(call.arguments, out);
  return out;
}

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  EncodableValue name = r.value(0);
  if (!r.failed() && !name.is<std::string>()) r.fail("method name is not a string");
  EncodableValue args;
  // A message that ends after the name is accepted and leaves the arguments null.
  if (!r.failed() && !r.atEnd()) args = r.value(0);
  if (!r.failed() && !r.atEnd()) r.fail("trailing bytes after method call");
  if (r.failed()) return {std::nullopt, r.error()};
  return {MethodCall{std::move(*name.getIf<std::string>()), std::move(args)}, {}};
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
  // The braces make one element of value 0, the success tag; parentheses would make an empty
  // vector. The tag counts for alignment, so a double result gets six zeros after its type byte
  // instead of seven.
  Bytes out{0};
  encodeValue(result, out);
  return out;
}

Bytes StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                               const EncodableValue& details) {
  Bytes out{1};
  encodeValue(EncodableValue(code), out);
  encodeValue(EncodableValue(message), out);
  encodeValue(details, out);
  return out;
}

Decoded<MethodEnvelope> StandardMethodCodec::decodeEnvelope(std::span<const uint8_t> bytes) {
  MethodEnvelope env;
  // Handled before any read, since reading the tag of an empty message would report truncation.
  if (bytes.empty()) {
    env.kind = MethodEnvelope::Kind::NotImplemented;
    return {std::move(env), {}};
  }
  Reader r(bytes);
  const uint8_t tag = r.byte();
  if (tag == 0) {
    env.kind = MethodEnvelope::Kind::Success;
    env.result = r.value(0);
  } else if (tag == 1) {
    env.kind = MethodEnvelope::Kind::Error;
    EncodableValue code = r.value(0);
    EncodableValue message = r.failed() ? EncodableValue() : r.value(0);
    EncodableValue details = r.failed() ? EncodableValue() : r.value(0);
    // The types are checked after all three parts are read, so these errors carry the offset
    // behind the details.
    if (!r.failed() && !code.is<std::string>()) r.fail("error code is not a string");
    if (!r.failed() && !message.is<std::string>() && !message.isNull()) r.fail("error message is not a string");
    if (!r.failed()) {
      env.error.code = *code.getIf<std::string>();
      // A null message leaves the text empty.
      if (auto* m = message.getIf<std::string>()) env.error.message = *m;
      env.error.details = std::move(details);
    }
  } else {
    r.fail("unknown envelope tag");
  }
  if (!r.failed() && !r.atEnd()) r.fail("trailing bytes after envelope");
  if (r.failed()) return {std::nullopt, r.error()};
  return {std::move(env), {}};
}

}  // namespace engine
