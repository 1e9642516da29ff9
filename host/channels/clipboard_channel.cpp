#include "host/channels/clipboard_channel.h"

#include <vector>

#include "common/channels/clipboard.h"
#include "host/platform/clipboard_access.h"

namespace host {

namespace clipboard_wire = vorlenta::channels::clipboard;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

using PendingResult = std::shared_ptr<engine::MethodResult>;

// The `readImagePng` calls: those the read under way answers, and those that came
// meanwhile, for the next read.
class PictureReads : public std::enable_shared_from_this<PictureReads> {
 public:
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
    std::weak_ptr<PictureReads> weak = weak_from_this();
    platform::ReadClipboardImagePng([weak](std::string b64) {
      const std::shared_ptr<PictureReads> self = weak.lock();
      if (!self) return;  // the channel is gone: its calls went with it
      std::vector<PendingResult> answered = std::move(self->answering_);
      self->answering_ = std::move(self->waiting_);
      self->waiting_.clear();
      self->reading_ = false;
      if (!self->answering_.empty()) self->start();
      const EncodableValue answer = b64.empty() ? EncodableValue(false) : EncodableValue(std::move(b64));
      for (const PendingResult& r : answered) r->success(answer);
    });
  }

  bool reading_ = false;
  std::vector<PendingResult> answering_;
  std::vector<PendingResult> waiting_;
};

}  // namespace

std::unique_ptr<HostChannel> CreateClipboardChannel(const ChannelContext& context) {
  auto reads = std::make_shared<PictureReads>();
  return handlerChannel(context.messenger, clipboard_wire::kChannel,
                        [reads](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                          if (call.method == clipboard_wire::kReadImagePng) {
                            reads->ask(std::move(result));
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
