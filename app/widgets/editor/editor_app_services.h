#pragma once
// What every rich-text editor of an engine shares, made once by the engine's start-up
// and handed down through the pages' services to the editors they build. Each member
// may be null; the objects named must outlive the editors.

namespace app::clipboard {
class ClipboardClient;
}
namespace app::editor {
class RecentColors;
}
namespace app::quota {
class AttachmentTypesController;
}

namespace app::widgets::editor {

class MenuActionBridge;

struct EditorAppServices {
  // The recently used text and background colours (none: no recent row, nothing kept).
  app::editor::RecentColors* recentColors = nullptr;
  // The menu-command slot the focused editor takes (none: editors take no menu commands).
  MenuActionBridge* menuBridge = nullptr;
  // The allowed attachment types (none: no type is known, so a file with an extension
  // is refused and the file dialog offers all files).
  const app::quota::AttachmentTypesController* attachmentTypes = nullptr;
  // The host's clipboard: a paste reads the clipboard's text through it (none: the
  // toolkit's clipboard is read at once).
  app::clipboard::ClipboardClient* clipboard = nullptr;
};

}  // namespace app::widgets::editor
