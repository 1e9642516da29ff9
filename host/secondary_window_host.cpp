/*
 * Keeps the table of open windows and carries out what the main engine asks of them. Calls arrive
 * in HandleMainCall, which unpacks the arguments and hands over to Open, Close, SetFloating or
 * NotifyWindow; reports from the windows go the other way through ForwardToMainChannel. A closing
 * window leaves windows_ at once and goes to Retire, which destroys it there or parks it in
 * retired_ until a posted turn finds it idle. RegisterMainChannel has to come before Open, because
 * it supplies the library and project that window engines start with.
 */
#include "host/secondary_window_host.h"

#include <QCoreApplication>

#include "common/channels/secondary_window.h"
#include "host/native_log.h"

namespace host {

namespace secondary_window_wire = vorlenta::channels::secondary_window;

SecondaryWindowHost::SecondaryWindowHost(std::unique_ptr<platform::WorkAreaSource> workAreas)
    : workAreas_(std::move(workAreas)) {}

SecondaryWindowHost::~SecondaryWindowHost() {
  *alive_ = false;
  if (QCoreApplication::instance()) {
    CloseAll();
    retired_.clear();
    return;
  }
  // Widgets cannot be destroyed once the application has gone (the process is
  // ending anyway): let go of them.
  for (auto& [id, record] : windows_) (void)record.release();
  for (auto& record : retired_) (void)record.release();
}

const engine::MethodChannel* SecondaryWindowHost::RegisterMainChannel(engine::BinaryMessenger& mainMessenger,
                                                                      engine::AppLibrary* library,
                                                                      const engine::EngineProject& project) {
  library_ = library;
  project_ = project;
  project_.entrypointArgs.clear();  // window engines get no arguments
  // Assigning the new channel destroys an earlier one, so that happens before the handler is set
  // on the new one.
  mainChannel_ = std::make_unique<engine::MethodChannel>(mainMessenger, secondary_window_wire::kMainChannel);
  mainChannel_->setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
    HandleMainCall(call, std::move(r));
  });
  return mainChannel_.get();
}

void SecondaryWindowHost::ReleaseMainChannel(const engine::MethodChannel* channel) {
  // The comparison covers overlapping registrations: if a second one has replaced the channel, the
  // first owner's release no longer matches and leaves the new channel serving.
  if (channel && mainChannel_.get() == channel) mainChannel_.reset();
}

namespace {

// The main channel's registration with the host.
class SecondaryWindowMainChannel final : public HostChannel {
 public:
  // channel_ is only a token for the release; the host owns the channel and may already have
  // replaced it, so it must not be dereferenced here.
  SecondaryWindowMainChannel(SecondaryWindowHost& host, const ChannelContext& context)
      : host_(host), channel_(host.RegisterMainChannel(context.messenger, context.library, context.project)) {}
  ~SecondaryWindowMainChannel() override { host_.ReleaseMainChannel(channel_); }

 private:
  SecondaryWindowHost& host_;
  const engine::MethodChannel* channel_;
};

}  // namespace

std::unique_ptr<HostChannel> CreateSecondaryWindowChannel(const ChannelContext& context) {
  if (!context.secondaryWindows) return nullptr;
  return std::make_unique<SecondaryWindowMainChannel>(*context.secondaryWindows, context);
}

void SecondaryWindowHost::HandleMainCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const std::string& m = call.method;
  const engine::EncodableMap* args = call.argumentsMap();
  // A bare window id: an int32 or int64; anything else is 0.
  const int64_t bareId = call.arguments.longValue(0);
  if (m == secondary_window_wire::kOpen) {
    const int64_t id = Open(args ? *args : engine::EncodableMap{});
    result->success(engine::EncodableValue(id));
    return;
  }
  if (m == secondary_window_wire::kClose) {
    // An argument that is not an integer gives id 0. Ids start at 1, so this then finds no window
    // and the call still succeeds.
    Close(bareId);
    result->success();
    return;
  }
  if (m == secondary_window_wire::kSetFloating) {
    SetFloating(engine::GetIntArg(args, secondary_window_wire::kArgWindowId, 0), engine::GetBoolArg(args, secondary_window_wire::kArgFloating, true));
    result->success();
    return;
  }
  if (m == secondary_window_wire::kIsOpen) {
    result->success(engine::EncodableValue(IsOpen(bareId)));
    return;
  }
  if (m == secondary_window_wire::kNotifyReminder) {
    engine::EncodableMap rest;
    if (args) {
      for (const auto& [key, value] : *args) {
        // Passes on the window's own arguments without the two routing keys. Entries whose key is
        // not a string are dropped as well.
        const std::string* k = key.getIf<std::string>();
        if (!k || *k == secondary_window_wire::kArgWindowId || *k == secondary_window_wire::kArgMethod) continue;
        rest.emplace(key, value);
      }
    }
    NotifyWindow(engine::GetIntArg(args, secondary_window_wire::kArgWindowId, 0), engine::GetStringArg(args, secondary_window_wire::kArgMethod, {}),
                 rest);
    result->success();
    return;
  }
  result->notImplemented();
}

int64_t SecondaryWindowHost::Open(const engine::EncodableMap& data) {
  NativeLog("[RWIN] open begin");
  // Taken before anything can fail. If the first call fails it returns 0 and id 1 is never used
  // again; the next window gets 2.
  const int64_t id = nextId_++;
  auto record = std::make_unique<SecondaryWindow>(id, data, *this);

  // Size and place it on the primary work area; reminder windows move the cascade on.
  const platform::WorkArea area = workAreas_ ? workAreas_->primaryWorkArea() : platform::WorkArea{};
  const SecondaryWindowPlacement placement = PlaceSecondaryWindow(
      record->windowKind(), UpdateWindowLogicalHeight(data), area.rect, area.scale, cascadeOffset_);
  // Stored before the engine starts, so a failed open also moves the cascade on.
  cascadeOffset_ = placement.cascadeOffset;
  record->CreateNativeWindow(ToLogical(area, placement));
  NativeLog("[RWIN] native window created id=%lld hwnd=%p", static_cast<long long>(id),
            static_cast<void*>(record->nativeWindow()));

  if (!record->StartEngine(library_, project_)) return 0;  // the record and its window go here

  SecondaryWindow* w = record.get();
  // Entered only once the engine runs: until then IsOpen, Close and NotifyWindow do not know this
  // id. The plain pointer was taken above because record is empty after the move.
  windows_.emplace(id, std::move(record));
  w->ShowAndFocus();
  NativeLog("[RWIN] open done id=%lld visible", static_cast<long long>(id));
  return id;
}

void SecondaryWindowHost::Close(int64_t id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  std::unique_ptr<SecondaryWindow> record = std::move(it->second);
  // Erased before the record is retired, so a second Close for this id, even one made during the
  // teardown, finds nothing.
  windows_.erase(it);
  Retire(std::move(record));
}

void SecondaryWindowHost::CloseAll() {
  // The loop runs over a local map, because destroying a window can call back into the host and
  // change windows_. Those calls already see no open windows.
  auto all = std::move(windows_);
  windows_.clear();
  for (auto& [id, record] : all) Retire(std::move(record));  // increasing id order
  // Windows closed from their own handlers just before (the event loop may not turn
  // again during the quit).
  DestroyRetired();
}

void SecondaryWindowHost::Retire(std::unique_ptr<SecondaryWindow> record) {
  if (record->busy() == 0) {
    record.reset();
    return;
  }
  // Inside one of its own handlers or events: out of sight now, destroyed once that
  // handler has returned.
  if (record->nativeWindow()) record->nativeWindow()->hide();
  retired_.push_back(std::move(record));
  ScheduleDestroyRetired();
}

void SecondaryWindowHost::ScheduleDestroyRetired() {
  if (retireScheduled_) return;
  // One posted turn serves all records retired before it runs; further requests until then return
  // above.
  retireScheduled_ = true;
  std::weak_ptr<bool> alive = alive_;
  engine::postToGuiThread([this, alive] {
    // The weak pointer expires when the host's members are destroyed, so a turn that runs after
    // that does not touch the host.
    if (alive.expired()) return;
    // Cleared before the work, since DestroyRetired may need to schedule another turn and would be
    // turned away while the flag is set.
    retireScheduled_ = false;
    DestroyRetired();
  });
}

void SecondaryWindowHost::DestroyRetired() {
  std::vector<std::unique_ptr<SecondaryWindow>> done;
  std::vector<std::unique_ptr<SecondaryWindow>> waiting;
  // Splits by busy count. With two parked records at counts 0 and 1, the first is destroyed now
  // and the second goes back to retired_ for another turn.
  for (auto& r : retired_) (r->busy() == 0 ? done : waiting).push_back(std::move(r));
  retired_ = std::move(waiting);
  // Destruction waits until retired_ is whole again, as a window's teardown may retire another
  // record and append to that list.
  done.clear();
  // A handler still running (it spun a nested event loop): try again later.
  if (!retired_.empty()) ScheduleDestroyRetired();
}

void SecondaryWindowHost::SetFloating(int64_t id, bool floating) {
  if (SecondaryWindow* w = window(id)) w->SetFloating(floating);
}

void SecondaryWindowHost::NotifyWindow(int64_t id, const std::string& method, const engine::EncodableMap& args) {
  SecondaryWindow* w = window(id);
  // A window that has been closed but is still parked in retired_ is not found here either, so it
  // gets no more messages.
  if (!w || !w->engine() || !w->windowChannel()) return;
  w->windowChannel()->invokeMethod(method, engine::EncodableValue(args));
}

void SecondaryWindowHost::ForwardToMainChannel(const std::string& method, engine::EncodableMap args) {
  if (!mainChannel_) return;
  mainChannel_->invokeMethod(method, engine::EncodableValue(std::move(args)));
}

SecondaryWindow* SecondaryWindowHost::window(int64_t id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

}  // namespace host
