/*
 * Tracks one update window that lives in the host, reached over a method channel, by remembering
 * its id and mode. Opening first asks the host whether the remembered window still exists, then
 * keeps it, replaces it or starts afresh. Callbacks capture the state handle, not the bridge, to
 * update the record; those that call the bridge again first test a weak pointer to alive_. Host
 * failures are turned into plain results, so callers get an answer and not an exception.
 */
#include "app/modules/update/update_window_bridge.h"

#include "app/core/foundation/host_call.h"
#include "app/core/update/update_console.h"
#include "common/channels/secondary_window.h"
#include "common/futures.h"

namespace app::update {
namespace {

namespace secondary_window_wire = vorlenta::channels::secondary_window;
namespace futures = vorlenta::futures;
using engine::EncodableMap;
using engine::EncodableValue;

EncodableValue text(const QString& s) { return EncodableValue(s.toStdString()); }

// Takes an integer of either width or a double, whose fraction is cut off: 7.9 gives 7. Anything
// else, null included, gives no number.
std::optional<int64_t> numberOf(const EncodableValue& value) {
  if (const auto* i = std::get_if<int32_t>(&value.variant())) return *i;
  if (const auto* l = std::get_if<int64_t>(&value.variant())) return *l;
  if (const auto* d = std::get_if<double>(&value.variant())) return static_cast<int64_t>(*d);
  return std::nullopt;
}

}  // namespace

UpdateWindowBridge::UpdateWindowBridge(engine::BinaryMessenger& messenger)
    : channel_(std::make_unique<engine::MethodChannel>(messenger, secondary_window_wire::kMainChannel)) {}

UpdateWindowBridge::~UpdateWindowBridge() = default;

// Errors from the host call are absorbed here, which is why isAliveNow and open take the result
// without a try block.
QFuture<bool> UpdateWindowBridge::isWindowAlive(int64_t id) {
  auto p = futures::makePromise<bool>();
  futures::whenDone(callHost(*channel_, secondary_window_wire::kIsOpen, EncodableValue(id)), [p](QFuture<EncodableValue> f) {
    // A failed call and a null answer both count as open.
    bool open = true;
    try {
      const EncodableValue v = futures::takeResult(f);
      if (const auto* b = std::get_if<bool>(&v.variant())) open = *b;
    } catch (...) {
    }
    futures::resolve(p, open);
  });
  return p->future();
}

QFuture<bool> UpdateWindowBridge::isAliveNow() {
  auto state = state_;
  // Ids below 1 mean that no window is recorded, so the host is not asked; a leftover mode is
  // cleared along with it.
  if (state->id < 1) {
    state->mode.clear();
    return futures::readyFuture(false);
  }
  auto p = futures::makePromise<bool>();
  futures::whenDone(isWindowAlive(state->id), [p, state](QFuture<bool> f) {
    const bool alive = futures::takeResult(f);
    if (!alive) {
      state->id = 0;
      state->mode.clear();
    }
    futures::resolve(p, alive);
  });
  return p->future();
}

QFuture<bool> UpdateWindowBridge::isAliveWithMode(const QString& mode) {
  auto state = state_;
  auto p = futures::makePromise<bool>();
  futures::whenDone(isAliveNow(), [p, state, mode](QFuture<bool> f) {
    // The mode is compared only after the host has answered, since isAliveNow clears it when the
    // window turns out to be gone.
    futures::resolve(p, futures::takeResult(f) && state->mode == mode);
  });
  return p->future();
}

QFuture<void> UpdateWindowBridge::close() {
  auto state = state_;
  if (state->id <= 0) return QtFuture::makeReadyFuture();
  const int64_t id = state->id;
  // Forgotten before the host replies, so an open() in the meantime starts a new window and does
  // not ask about the closing one. A failed close leaves the record empty as well.
  state->id = 0;
  state->mode.clear();
  auto p = futures::makePromise<void>();
  futures::whenDone(callHost(*channel_, secondary_window_wire::kClose, EncodableValue(id)), [p](QFuture<EncodableValue> f) {
    try {
      futures::takeResult(f);
    } catch (const std::exception& e) {
      consoleLine(QStringLiteral("[UPD_WIN] close error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
      consoleLine(QStringLiteral("[UPD_WIN] close error: unknown error"));
    }
    futures::resolve(p);
  });
  return p->future();
}

QFuture<int64_t> UpdateWindowBridge::open(const UpdateWindowRequest& request) {
  auto state = state_;
  if (state->id <= 0) return openNew(request);
  auto p = futures::makePromise<int64_t>();
  const int64_t id = state->id;
  // Expires with the bridge. The callbacks below call members through `this`, so they test it
  // first and answer 0 when the bridge is gone.
  std::weak_ptr<bool> bridge = alive_;
  futures::whenDone(isWindowAlive(id), [this, bridge, p, state, id, request](QFuture<bool> f) {
    const bool alive = futures::takeResult(f);
    if (bridge.expired()) return futures::resolve(p, int64_t(0));
    // The window is kept as it is and its id returned; the other fields of the new request are not
    // sent to it.
    if (alive && state->mode == request.mode) {
      consoleLine(QStringLiteral("[UPD_WIN] 已存在 windowId=%1（同形态 %2）→ 跳过重复弹").arg(id).arg(request.mode));
      return futures::resolve(p, id);
    }
    if (alive) {
      // Logged before close(), which clears the mode that the message names.
      consoleLine(QStringLiteral("[UPD_WIN] 已存在 windowId=%1 但形态变了（%2 → %3）→ 关掉重开")
                      .arg(id)
                      .arg(state->mode, request.mode));
      // The new window is requested only after the close call has ended. close() finishes normally
      // even when the host reports an error, so the reopening goes ahead then too.
      futures::whenDone(close(), [this, bridge, p, request](QFuture<void>) {
        if (bridge.expired()) return futures::resolve(p, int64_t(0));
        futures::forward(openNew(request), p);
      });
      return;
    }
    consoleLine(QStringLiteral("[UPD_WIN] 本地记录 %1 已不存在 → 清除重开").arg(id));
    state->id = 0;
    state->mode.clear();
    futures::forward(openNew(request), p);
  });
  return p->future();
}

// Callers come here only with no id on record, so a failed call can leave the state untouched and
// still mean that no window is open.
QFuture<int64_t> UpdateWindowBridge::openNew(const UpdateWindowRequest& request) {
  EncodableMap map{
      {EncodableValue(secondary_window_wire::kArgKind), EncodableValue(secondary_window_wire::kKindUpdate)},
      {EncodableValue("mode"), text(request.mode)},
      {EncodableValue("version"), text(request.version)},
      {EncodableValue("force"), EncodableValue(request.force)},
      {EncodableValue("currentVersion"), text(request.currentVersion)},
      {EncodableValue("changelog"), text(request.changelog)},
      {EncodableValue(secondary_window_wire::kArgHeight), EncodableValue(request.height)},
  };
  auto state = state_;
  auto p = futures::makePromise<int64_t>();
  futures::whenDone(callHost(*channel_, secondary_window_wire::kOpen, EncodableValue(std::move(map))),
                    [p, state, request](QFuture<EncodableValue> f) {
                      try {
                        const EncodableValue answer = futures::takeResult(f);
                        // An answer that is not a number is stored as 0, which the other methods
                        // read as no window.
                        const int64_t id = numberOf(answer).value_or(0);
                        state->id = id;
                        state->mode = request.mode;
                        consoleLine(QStringLiteral("[UPD_WIN] open windowId=%1 mode=%2 version=%3 force=%4 "
                                                   "height=%5 cl=%6B")
                                        .arg(id)
                                        .arg(request.mode, request.version,
                                             request.force ? QStringLiteral("true") : QStringLiteral("false"))
                                        .arg(request.height)
                                        .arg(request.changelog.size()));
                        futures::resolve(p, id);
                      } catch (const std::exception& e) {
                        consoleLine(QStringLiteral("[UPD_WIN] open error: ") + QString::fromUtf8(e.what()));
                        futures::resolve(p, int64_t(0));
                      } catch (...) {
                        consoleLine(QStringLiteral("[UPD_WIN] open error: unknown error"));
                        futures::resolve(p, int64_t(0));
                      }
                    });
  return p->future();
}

}  // namespace app::update
