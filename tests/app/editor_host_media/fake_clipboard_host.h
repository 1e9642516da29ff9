#pragma once
// The host's side of the clipboard channel on a messenger link: `readImagePng` and
// `readText` get the answer set by the test (a value, an error or no handler), or wait in
// `held` / `heldText` for the test to answer them (a read that takes its time); every call
// is recorded.

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "common/channels/clipboard.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

class FakeClipboardHost {
 public:
  enum class Mode { answer, error, notImplemented, hold };

  explicit FakeClipboardHost(engine::BinaryMessenger& host) : channel_(host, vorlenta::channels::clipboard::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls << QString::fromStdString(call.method);
      if (call.method == vorlenta::channels::clipboard::kReadText) {
        if (textMode == Mode::hold) heldText.push_back(std::move(r));
        else if (textMode == Mode::error) r->error("clipboard", "no access");
        else if (textMode == Mode::notImplemented) r->notImplemented();
        else r->success(textAnswer);
      } else if (call.method != vorlenta::channels::clipboard::kReadImagePng || mode == Mode::notImplemented) {
        r->notImplemented();
      } else if (mode == Mode::hold) {
        held.push_back(std::move(r));
      } else if (mode == Mode::error) {
        r->error("clipboard", "no access");
      } else {
        r->success(answer);
      }
    });
  }

  Mode mode = Mode::answer;
  engine::EncodableValue answer{false};
  QStringList calls;
  std::vector<std::unique_ptr<engine::MethodResult>> held;
  // `readText` the same way.
  Mode textMode = Mode::answer;
  engine::EncodableValue textAnswer{false};
  std::vector<std::unique_ptr<engine::MethodResult>> heldText;

 private:
  engine::MethodChannel channel_;
};
