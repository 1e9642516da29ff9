/*
 * Answers queries about the displays and the cursor by asking Qt afresh at each call, so nothing
 * is cached and no order of calls matters. The constructor registers the static handler, which
 * picks the query by method name and builds the reply from plain maps. Since the handler uses no
 * member, the object's one job is to hold the channel.
 */
#include "host/channels/screen_retriever_channel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "common/channels/screen_retriever.h"

namespace host {

namespace screen_retriever_wire = vorlenta::channels::screen_retriever;
using engine::EncodableMap;
using engine::EncodableValue;

ScreenRetrieverChannel::ScreenRetrieverChannel(engine::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), channel_(messenger, screen_retriever_wire::kChannel) {
  channel_.setMethodCallHandler(&ScreenRetrieverChannel::HandleCall);
}

EncodableMap ScreenRetrieverChannel::DisplayMap(const QScreen& screen) {
  const QRect g = screen.geometry();
  const QRect v = screen.availableGeometry();
  // Qt gives whole numbers here; they go out as doubles so that the scale factor and all
  // coordinates share one numeric type on the wire.
  auto d = [](int n) { return EncodableValue(static_cast<double>(n)); };
  return EncodableMap{
      {screen_retriever_wire::kId, screen.name().toStdString()},
      {screen_retriever_wire::kName, screen.name().toStdString()},
      {screen_retriever_wire::kX, d(g.x())},
      {screen_retriever_wire::kY, d(g.y())},
      {screen_retriever_wire::kWidth, d(g.width())},
      {screen_retriever_wire::kHeight, d(g.height())},
      {screen_retriever_wire::kVisibleX, d(v.x())},
      {screen_retriever_wire::kVisibleY, d(v.y())},
      {screen_retriever_wire::kVisibleWidth, d(v.width())},
      {screen_retriever_wire::kVisibleHeight, d(v.height())},
      {screen_retriever_wire::kScaleFactor, EncodableValue(static_cast<double>(screen.devicePixelRatio()))},
  };
}

void ScreenRetrieverChannel::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  if (call.method == screen_retriever_wire::kGetPrimaryDisplay) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the reply is a successful null, not an error.
    result->success(primary ? EncodableValue(DisplayMap(*primary)) : EncodableValue());
    return;
  }
  if (call.method == screen_retriever_wire::kGetAllDisplays) {
    // The primary display comes first, whatever order Qt lists the screens in, and the loop skips
    // it so that it isn't listed twice. With screens A, B, C and B as primary, the list is B, A,
    // C; with no screens it is empty.
    engine::EncodableList list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) list.emplace_back(DisplayMap(*primary));
    for (const QScreen* s : QGuiApplication::screens())
      if (s != primary) list.emplace_back(DisplayMap(*s));
    result->success(EncodableValue(std::move(list)));
    return;
  }
  if (call.method == screen_retriever_wire::kGetCursorScreenPoint) {
    const QPoint p = QCursor::pos();
    result->success(EncodableValue(EncodableMap{{screen_retriever_wire::kX, static_cast<double>(p.x())},
                                                {screen_retriever_wire::kY, static_cast<double>(p.y())}}));
    return;
  }
  result->notImplemented();
}

std::unique_ptr<HostChannel> CreateScreenRetrieverChannel(const ChannelContext& context) {
  // Without an engine or its registrar there is no messenger to serve, so the caller gets null
  // instead of a channel.
  engine::PluginRegistrar* r = context.engine ? context.engine->registrarForPlugin("screen_retriever") : nullptr;
  if (!r) return nullptr;
  return ownChannel(std::make_unique<ScreenRetrieverChannel>(r->messenger()));
}

}  // namespace host
