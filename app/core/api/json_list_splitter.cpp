/*
 * Reads JSON text one character at a time with a three-mode state machine. Characters outside the
 * chosen list are copied to the rest, the list's own separators are dropped, and an element is
 * collected until its nesting or its string closes. The state lives in members, so a piece may end
 * anywhere, even inside an escape. finish() belongs after the last feed(), because a scalar has no
 * closing character of its own.
 */
#include "app/core/api/json_list_splitter.h"

#include <algorithm>
#include <utility>

namespace app::api {

namespace {

constexpr std::size_t kMaxName = 256;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

JsonListSplitter::JsonListSplitter(std::string member, std::size_t maxElementBytes, std::size_t maxRestBytes)
    : member_(std::move(member)), maxElement_(maxElementBytes), maxRest_(maxRestBytes) {}

// The check comes before the append, so a rest of exactly maxRest_ bytes is accepted and the next
// byte throws.
void JsonListSplitter::toRest(char c) {
  if (rest_.size() >= maxRest_) throw TooLarge("answer larger than " + std::to_string(maxRest_) + " bytes");
  rest_.push_back(c);
}

void JsonListSplitter::toElement(char c) {
  if (oversized_) {
    ++elementLength_;
    return;
  }
  if (element_.size() >= maxElement_) {
    if (!onOversized_) throw TooLarge("list element larger than " + std::to_string(maxElement_) + " bytes");
    oversized_ = true;
    // The extra one is `c`, which is counted but not stored. With a bound of 100, the 101st byte
    // sets the length to 101.
    elementLength_ = element_.size() + 1;
    element_.resize(std::min(element_.size(), kHeadBytes));
    element_.shrink_to_fit();
    return;
  }
  element_.push_back(c);
}

// Mode and buffers are reset before the callback runs, so a callback that throws leaves the
// splitter in list mode with an empty element.
void JsonListSplitter::endElement(const OnElement& onElement) {
  mode_ = Mode::list;
  std::string done = std::move(element_);
  element_ = std::string();
  if (oversized_) {
    oversized_ = false;
    onOversized_(std::move(done), std::exchange(elementLength_, 0));
    return;
  }
  onElement(std::move(done));
}

void JsonListSplitter::feed(std::string_view bytes, const OnElement& onElement) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (mode_) {
      case Mode::rest: {
        toRest(c);
        if (inString_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
            if (inName_) nameTooLong_ = true;  // an escaped name is never the member's
          } else if (c == '"') {
            inString_ = false;
            inName_ = false;
          } else if (inName_) {
            if (name_.size() < kMaxName) name_.push_back(c);
            else nameTooLong_ = true;
          }
          break;
        }
        switch (c) {
          case '"':
            inString_ = true;
            if (depth_ == 1 && !valueExpected_) {
              inName_ = true;
              name_.clear();
              nameTooLong_ = false;
            } else if (depth_ == 1) {
              listNext_ = false;
            }
            break;
          case ':':
            if (depth_ == 1) {
              valueExpected_ = true;
              // For the member "entities", the text {"entities":[ sets this at the colon, and the
              // bracket then opens the list.
              listNext_ = !nameTooLong_ && name_ == member_;
            }
            break;
          case ',':
            if (depth_ == 1) {
              valueExpected_ = false;
              listNext_ = false;
            }
            break;
          case '[':
          case '{':
            // The bracket is already in the rest and list mode adds only the closing one, so the
            // rest reads {"entities":[]}.
            if (depth_ == 1 && listNext_ && c == '[') {
              listNext_ = false;
              depth_ = 2;
              mode_ = Mode::list;
              break;
            }
            if (depth_ == 1) listNext_ = false;
            ++depth_;
            break;
          case ']':
          case '}':
            --depth_;
            break;
          default:
            if (depth_ == 1 && !isSpace(c)) listNext_ = false;
            break;
        }
        break;
      }
      case Mode::list: {
        if (isSpace(c) || c == ',') break;
        if (c == ']') {
          toRest(c);
          depth_ = 1;
          mode_ = Mode::rest;
          break;
        }
        mode_ = Mode::element;
        scalar_ = !(c == '{' || c == '[' || c == '"');
        toElement(c);
        // A string element stays at depth 2 while an object or array starts at 3; the closing
        // tests below rely on that difference.
        if (c == '"') inString_ = true;
        else if (!scalar_) depth_ = 3;
        break;
      }
      case Mode::element: {
        if (scalar_) {
          if (isSpace(c) || c == ',' || c == ']') {
            endElement(onElement);
            // At index 0 the unsigned counter wraps round, and the loop's increment brings it back
            // to 0.
            --i;  // the list reads the character that ended the scalar
            break;
          }
          toElement(c);
          break;
        }
        toElement(c);
        if (inString_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            inString_ = false;
            if (depth_ == 2) endElement(onElement);  // an element that is a string
          }
          break;
        }
        if (c == '"') {
          inString_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          // For {"a":[1]} the depth goes 3, 4, 3, 2, and the element ends at 2.
          if (--depth_ == 2) endElement(onElement);
        }
        break;
      }
    }
  }
}

void JsonListSplitter::finish(const OnElement& onElement) {
  if (mode_ == Mode::element && scalar_) endElement(onElement);
}

}  // namespace app::api
