/*
 * Sends each named cursor through request(), which passes the kind as a standard string in one
 * call on the cursor channel.
 */
#include "app/widgets/free_card/free_card_cursor.h"

#include "common/channels/cursor.h"

namespace app::widgets {

namespace cursor_wire = vorlenta::channels::cursor;

FreeCardCursor::FreeCardCursor(engine::BinaryMessenger& messenger) : HostClient(messenger, cursor_wire::kChannel) {}

void FreeCardCursor::move() { request(QString::fromLatin1(cursor_wire::kMove)); }
void FreeCardCursor::pointer() { request(QString::fromLatin1(cursor_wire::kPointer)); }
void FreeCardCursor::reset() { request(QString::fromLatin1(cursor_wire::kDefault)); }

// The kind is not checked here: a string outside the channel's list is sent as it is.
void FreeCardCursor::request(const QString& kind) {
  // Fire and forget: the answer (or a failure) changes nothing.
  callHost(channel(), cursor_wire::kSetResizeCursor, engine::EncodableValue(kind.toStdString()));
}

}  // namespace app::widgets
