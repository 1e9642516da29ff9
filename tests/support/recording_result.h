#pragma once
// A method result that records how a handler answered, for tests that call a channel
// handler directly.
#include <string>

#include "engine/encodable_value.h"
#include "engine/method_channel.h"

namespace testutil {

struct Answer {
  enum Kind { None, Success, Error, NotImplemented } kind = None;
  engine::EncodableValue value;
  std::string code, message;
};

class RecordingResult : public engine::MethodResult {
 public:
  explicit RecordingResult(Answer* a) : a_(a) {}
  void success(const engine::EncodableValue& v) override { *a_ = {Answer::Success, v, {}, {}}; }
  void error(const std::string& c, const std::string& m, const engine::EncodableValue&) override {
    *a_ = {Answer::Error, {}, c, m};
  }
  void notImplemented() override { a_->kind = Answer::NotImplemented; }

 private:
  Answer* a_;
};

}  // namespace testutil
