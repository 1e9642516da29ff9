#include "app/widgets/free_card/free_card_cursor.h"

#include "common/channels/cursor.h"

namespace app::widgets {

namespace wire = vorlenta::channels::cursor;

FreeCardCursor::FreeCardCursor(engine::BinaryMessenger& messenger) : HostClient(messenger, wire::kChannel) {}

void FreeCardCursor::move() { request(QString::fromLatin1(wire::kMove)); }
void FreeCardCursor::pointer() { request(QString::fromLatin1(wire::kPointer)); }
void FreeCardCursor::reset() { request(QString::fromLatin1(wire::kDefault)); }

void FreeCardCursor::request(const QString& kind) {
  // Fire and forget: the answer (or a failure) changes nothing.
  callHost(channel(), wire::kSetResizeCursor, engine::EncodableValue(kind.toStdString()));
}

}  // namespace app::widgets
