#include "common/json.h"

#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlenta::json {

namespace {

using Members = Json::object_t::Container;

Members& membersOf(Json& object) { return static_cast<Members&>(object.get_ref<Json::object_t&>()); }

// Builds the value from the parser's events. Unlike the library's own builder it
// appends object members without looking each one up among those before it (a
// key-ordered object finds keys by a linear search), settles repeated keys once per
// object, and stops at values nested deeper than kMaxDepth.
class Builder {
 public:
  explicit Builder(const Json::parser_callback_t& callback) : callback_(callback) {}

  Json root;

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(Json(v)); }
  bool string(Json::string_t& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // never produced from JSON text

  bool start_object(std::size_t) { return start(Json::value_t::object, Json::parse_event_t::object_start); }
  bool start_array(std::size_t) { return start(Json::value_t::array, Json::parse_event_t::array_start); }
  bool end_object() { return end(Json::parse_event_t::object_end); }
  bool end_array() { return end(Json::parse_event_t::array_end); }

  bool key(Json::string_t& k) {
    keyKept_ = !insideDropped();
    if (keyKept_ && callback_) {
      Json asValue(k);
      keyKept_ = callback_(depth(), Json::parse_event_t::key, asValue);
    }
    if (keyKept_) key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  int depth() const { return static_cast<int>(open_.size()); }
  // Inside a container that is being dropped: everything in it goes too.
  bool insideDropped() const { return !open_.empty() && open_.back() == nullptr; }

  // Puts `value` where the parser stands: the root, the end of the open array, or
  // under the last key of the open object. nullptr when it is dropped.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    if (!keyKept_) return nullptr;
    Members& members = membersOf(parent);
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  bool scalar(Json value) {
    if (insideDropped()) return true;
    if (!open_.empty() && open_.back()->is_object() && !keyKept_) return true;
    if (callback_ && !callback_(depth(), Json::parse_event_t::value, value)) return true;
    place(std::move(value));
    return true;
  }

  bool start(Json::value_t type, Json::parse_event_t event) {
    bool keep = !insideDropped() && (open_.empty() || !open_.back()->is_object() || keyKept_);
    if (keep && callback_) {
      Json placeholder(Json::value_t::discarded);
      keep = callback_(depth(), event, placeholder);
    }
    Json* slot = keep ? place(Json(type)) : nullptr;
    // Kept containers form an unbroken chain from the root, so this one is nested
    // as deep as the number of containers open around it, plus one.
    if (slot && depth() >= kMaxDepth) return false;
    open_.push_back(slot);
    return true;
  }

  bool end(Json::parse_event_t event) {
    Json* done = open_.back();
    open_.pop_back();
    if (!done) return true;
    if (done->is_object()) settleRepeatedKeys(membersOf(*done));
    if (callback_ && !callback_(depth(), event, *done)) {
      if (open_.empty()) {
        root = nullptr;  // a dropped root reads as null
      } else if (open_.back()->is_array()) {
        open_.back()->get_ref<Json::array_t&>().pop_back();
      } else {
        membersOf(*open_.back()).pop_back();
      }
    }
    return true;
  }

  // A key written twice keeps its first place and its last value.
  static void settleRepeatedKeys(Members& members) {
    const std::size_t n = members.size();
    if (n < 2) return;
    bool repeated = false;
    if (n <= 16) {
      for (std::size_t i = 1; i < n && !repeated; ++i)
        for (std::size_t j = 0; j < i && !repeated; ++j) repeated = members[i].first == members[j].first;
    } else {
      std::unordered_map<std::string_view, std::size_t> seen;
      seen.reserve(n);
      for (std::size_t i = 0; i < n && !repeated; ++i) repeated = !seen.emplace(members[i].first, i).second;
    }
    if (!repeated) return;
    Members settled;
    settled.reserve(n);
    std::unordered_map<std::string_view, std::size_t> at;  // views into `members`, alive until the swap
    at.reserve(n);
    for (auto& member : members) {
      const auto [it, fresh] = at.emplace(member.first, settled.size());
      if (fresh) {
        settled.emplace_back(member.first, std::move(member.second));
      } else {
        settled[it->second].second = std::move(member.second);
      }
    }
    members.swap(settled);
  }

  const Json::parser_callback_t& callback_;
  std::vector<Json*> open_;  // the containers being read, innermost last; nullptr: dropped
  Json::string_t key_;       // the last key read in the open object
  bool keyKept_ = false;
};

}  // namespace

std::optional<Json> parse(std::string_view text, const Json::parser_callback_t& callback) {
  if (text.size() > kMaxTextBytes) return std::nullopt;
  try {
    Builder builder(callback);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return std::move(builder.root);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string textForm(const Json& value, NullText null) {
  if (value.is_null()) return null == NullText::Literal ? std::string("null") : std::string();
  if (value.is_string()) return value.get<std::string>();
  return dump(value);
}

}  // namespace vorlenta::json
