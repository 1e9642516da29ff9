#pragma once
// JsonListSplitter: takes a JSON object text piece by piece and hands out the elements of
// one list member of it ("entities" of a pull answer) one at a time, as their own texts,
// while it keeps the rest of the object with that list left empty. An answer of any
// length is thus read in the memory of its largest element plus the rest.
//
// The splitter only follows strings and nesting; it checks no other JSON rule. Each
// element text is parsed by its taker, the rest by the caller once the text has ended
// (a text that is not an object, or whose member is not a list, simply stays in the rest
// and counts towards its bound). A member name written with escapes is not recognised
// and stays in the rest as well. Free of Qt.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app::api {

class JsonListSplitter {
 public:
  // An element longer than `maxElementBytes`, or a rest longer than `maxRestBytes`.
  class TooLarge : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  using OnElement = std::function<void(std::string&& element)>;
  // An element longer than its bound: its first kHeadBytes bytes and its whole length.
  using OnOversized = std::function<void(std::string&& head, std::size_t length)>;
  static constexpr std::size_t kHeadBytes = 64 * 1024;

  JsonListSplitter(std::string member, std::size_t maxElementBytes, std::size_t maxRestBytes);

  // Without this, an element longer than its bound throws TooLarge. With it, the element
  // is read to its end without being kept and handed here instead of to `onElement`.
  void setOnOversized(OnOversized onOversized) { onOversized_ = std::move(onOversized); }

  // Takes the next bytes; each element completed by them goes to `onElement` in order.
  // Throws TooLarge.
  void feed(std::string_view bytes, const OnElement& onElement);
  // The text has ended: an element still open (a number at the very end) is handed out.
  void finish(const OnElement& onElement);

  // The object without the list's elements.
  const std::string& rest() const { return rest_; }
  std::string takeRest() { return std::move(rest_); }

 private:
  enum class Mode { rest, list, element };
  void toRest(char c);
  void toElement(char c);
  void endElement(const OnElement& onElement);

  std::string member_;
  std::size_t maxElement_;
  std::size_t maxRest_;
  std::string rest_;
  std::string element_;
  OnOversized onOversized_;
  bool oversized_ = false;        // the element passed its bound: element_ holds its head
  std::size_t elementLength_ = 0;  // of an oversized element

  Mode mode_ = Mode::rest;
  int depth_ = 0;          // nesting of the whole text (the object is 1)
  bool inString_ = false;
  bool escaped_ = false;
  // Object members at depth 1: a string there before its ':' is a name.
  bool valueExpected_ = false;
  bool inName_ = false;
  std::string name_;       // the last member name at depth 1 (bounded)
  bool nameTooLong_ = false;
  bool listNext_ = false;  // the next value at depth 1 starts the list to split
  // The element being read: its first character and whether it is a scalar.
  bool scalar_ = false;
};

}  // namespace app::api
