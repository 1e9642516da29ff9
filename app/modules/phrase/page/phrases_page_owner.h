#pragma once
// PhrasesPageOwner: the phrases page's services for the main engine's whole life: the
// shared page model over the phrases DAO provider (which follows database switches),
// the stored sort preferences, the dialogs the page opens (the phrase edit, move and
// group dialogs unless others are set), and the emoji picker. The page registered for
// the side navigation is built by it.

#include "app/modules/phrase/page/phrase_page_dialogs.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace app {
class SharedPreferences;
namespace emoji {
class RecentEmojiStore;
}
}  // namespace app
namespace app::clipboard {
class ClipboardClient;
}
namespace app::phrase {
class GlobalHotkeyGuard;
class PhraseDaoProvider;
}
namespace app::widgets::editor {
class MenuActionBridge;
}

namespace app::phrase::page {

class PhrasePageModel;

struct PhrasesPageDeps {
  PhraseDaoProvider* daos = nullptr;                    // must outlive the owner
  SharedPreferences* preferences = nullptr;             // null: sort choices in memory only
  std::function<emoji::RecentEmojiStore*()> recentEmojis;  // may answer null
  // The host's clipboard: copied cards with a picture, pictures pasted into the
  // editor (null: plain text only, no picture from the system clipboard).
  clipboard::ClipboardClient* clipboard = nullptr;
  // Suspends the host's hotkeys while a shortcut is recorded (null: they stay).
  GlobalHotkeyGuard* hotkeyGuard = nullptr;
  widgets::editor::MenuActionBridge* menuBridge = nullptr;  // the content editors' menu commands
};

class PhrasesPageOwner : public QObject {
  Q_OBJECT

 public:
  explicit PhrasesPageOwner(PhrasesPageDeps deps, QObject* parent = nullptr);
  ~PhrasesPageOwner() override;

  // A fresh phrases page over the engine's page model.
  QWidget* createPage();
  PhrasePageModel& model() { return *model_; }
  // The dialogs the pages open; pages made later use the new ones.
  void setDialogs(PhrasePageDialogs dialogs) { dialogs_ = std::move(dialogs); }
  const PhrasePageDialogs& dialogs() const { return dialogs_; }

 private:
  PhrasesPageDeps deps_;
  std::unique_ptr<PhrasePageModel> model_;
  PhrasePageDialogs dialogs_;
};

}  // namespace app::phrase::page
