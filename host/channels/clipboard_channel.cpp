/*
 * Answers clipboard calls from the app. Each kind of read, picture or text, has its own
 * ClipboardReads, which runs one platform read at a time and lets calls that pile up meanwhile
 * share the next result; a write bypasses them and is answered within the call. The channel's
 * handler keeps both queues alive, while a read under way refers to its queue only weakly.
 */
#include "host/channels/clipboard_channel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/channels/clipboard.h"
#include "host/platform/clipboard_access.h"

namespace host {

namespace clipboard_wire = vorlenta::channels::clipboard;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

using PendingResult = std::shared_ptr<engine::MethodResult>;

// The calls of one read (`readImagePng`, `readText`): those the read under way answers,
// and those that came meanwhile, for the next read.
class ClipboardReads : public std::enable_shared_from_this<ClipboardReads> {
 public:
  // Reads the clipboard and hands the answer to its argument, on a later turn.
  using Read = std::function<void(std::function<void(EncodableValue)>)>;
  explicit ClipboardReads(Read read) : read_(std::move(read)) {}

  // A call that comes during a read does not join it, as the clipboard may have changed since that
  // read began. While A is being read for, B and C wait; once that read ends, one further read
  // serves both.
  void ask(std::unique_ptr<engine::MethodResult> result) {
    if (reading_) {
      waiting_.push_back(std::move(result));
      return;
    }
    answering_.push_back(std::move(result));
    start();
  }

 private:
  void start() {
    reading_ = true;
    // Needs the object to be held by a shared_ptr, as make_shared does below; otherwise this
    // pointer is empty and the answer would be dropped.
    std::weak_ptr<ClipboardReads> weak = weak_from_this();
    read_([weak](EncodableValue answer) {
      const std::shared_ptr<ClipboardReads> self = weak.lock();
      if (!self) return;  // the channel is gone: its calls went with it
      // The lists are moved on before anyone is answered, so a reply that leads to a new ask finds
      // the queue in a consistent state.
      std::vector<PendingResult> answered = std::move(self->answering_);
      self->answering_ = std::move(self->waiting_);
      // The standard does not promise that a moved-from vector is empty.
      self->waiting_.clear();
      self->reading_ = false;
      if (!self->answering_.empty()) self->start();
      for (const PendingResult& r : answered) r->success(answer);
    });
  }

  Read read_;
  bool reading_ = false;
  std::vector<PendingResult> answering_;
  std::vector<PendingResult> waiting_;
};

}  // namespace

platform::ClipSnapshotLimits editorPasteLimits() {
  platform::ClipSnapshotLimits limits;
  // 5 s; the other limits keep their defaults.
  limits.waitMs = 5000;
  return limits;
}

std::unique_ptr<HostChannel> CreateClipboardChannel(const ChannelContext& context) {
  auto pictures = std::make_shared<ClipboardReads>([](std::function<void(EncodableValue)> answer) {
    platform::ReadClipboardImagePng(editorPasteLimits(), [answer = std::move(answer)](std::string b64) {
      answer(b64.empty() ? EncodableValue(false) : EncodableValue(std::move(b64)));
    });
  });
  auto texts = std::make_shared<ClipboardReads>([](std::function<void(EncodableValue)> answer) {
    platform::ReadClipboardText(editorPasteLimits(), [answer = std::move(answer)](std::optional<std::string> text) {
      // Unlike a picture, where an empty string means none, empty text is still answered as text;
      // only a missing value becomes false.
      answer(text ? EncodableValue(std::move(*text)) : EncodableValue(false));
    });
  });
  return handlerChannel(context.messenger, clipboard_wire::kChannel,
                        [pictures, texts](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                          if (call.method == clipboard_wire::kReadImagePng) {
                            pictures->ask(std::move(result));
                          } else if (call.method == clipboard_wire::kReadText) {
                            texts->ask(std::move(result));
                          } else if (call.method == clipboard_wire::kWriteHtml) {
                            const EncodableMap* args = call.arguments.getIf<EncodableMap>();
                            result->success(EncodableValue(
                                platform::WriteTextAndHtml(engine::GetStringArg(args, clipboard_wire::kArgText, ""),
                                                           engine::GetStringArg(args, clipboard_wire::kArgHtml, ""))));
                          } else {
                            result->notImplemented();
                          }
                        });
}

}  // namespace host
