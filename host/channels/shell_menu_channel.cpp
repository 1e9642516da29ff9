/*
 * Shows a native context menu for a path and turns the chosen entry into an action and one answer
 * to the caller. showMenu collects what the menu depends on, buildMenu lays out the entries, popup
 * shows them and returns at once, and a callback later carries out the choice. Because that
 * callback runs long after the call, it holds its own copies of the path and lists, and a QPointer
 * to the service. A rename is a separate call that needs no menu.
 */
#include "host/channels/shell_menu_channel.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <sys/stat.h>

#include "common/channels/shell_menu.h"

namespace host {

namespace shell_menu_wire = vorlenta::channels::shell_menu;
using engine::EncodableValue;
using shellmenu::Command;
using shellmenu::MenuCommand;
using shellmenu::MenuEntry;

namespace {

QString menuText(const std::string& title) {
  // "&" marks a mnemonic in menu texts; the app's titles are shown as they are.
  return QString::fromUtf8(title.data(), qsizetype(title.size())).replace('&', QLatin1String("&&"));
}

// Calls itself for submenus, passing the same callback down, so an entry at any depth reports to
// one place.
void fill(QMenu* menu, const std::vector<MenuEntry>& entries,
          const std::function<void(const MenuCommand&)>& onChosen) {
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuEntry::Kind::Submenu:
        fill(menu->addMenu(menuText(entry.title)), entry.children, onChosen);
        break;
      case MenuEntry::Kind::Action: {
        QAction* action = menu->addAction(menuText(entry.title));
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        // The command is copied because the entries are a temporary that is gone by the time the
        // user clicks. The menu is the connection's context, so the connection ends with it.
        const MenuCommand command = entry.command;
        QObject::connect(action, &QAction::triggered, menu, [onChosen, command] { onChosen(command); });
        break;
      }
    }
  }
}

EncodableValue text(const char* answer) { return EncodableValue(answer); }

}  // namespace

ShellMenuService::ShellMenuService(engine::BinaryMessenger& messenger, QWidget* owner, platform::FileManager& files,
                                   platform::ProgramLauncher& launcher, QObject* parent)
    : QObject(parent), owner_(owner), files_(files), launcher_(launcher), channel_(messenger, shell_menu_wire::kChannel) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    HandleCall(call, std::move(result));
  });
}

// The owner window may outlive this service, so a menu still open is deleted here. That happens
// while this object's connections still work, so the destroyed handler in popup answers the
// waiting call with null. If the menu is already gone, the pointer is null and the delete does
// nothing.
ShellMenuService::~ShellMenuService() { delete open_.data(); }

QMenu* ShellMenuService::openMenu() const { return open_.data(); }

void ShellMenuService::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const engine::EncodableMap* args = call.argumentsMap();
  if (call.method == shell_menu_wire::kShowMenu) {
    // The result becomes a shared_ptr because std::function needs copyable callbacks, and several
    // of them hold the answer until the menu or a back-end is done.
    showMenu(args, Answer(std::move(result)));
  } else if (call.method == shell_menu_wire::kRename) {
    rename(args, Answer(std::move(result)));
  } else {
    result->notImplemented();
  }
}

void ShellMenuService::showMenu(const engine::EncodableMap* args, Answer answer) {
  const std::string given = engine::GetStringArg(args, shell_menu_wire::kArgPath, {});
  if (given.empty()) {
    answer->error(shell_menu_wire::kErrorBadArgs, shell_menu_wire::kErrorPathRequired);
    return;
  }
  const std::string path = shellmenu::withoutTrailingSlashes(given);
  // stat follows links: a link to a folder gets a folder's menu, and a dangling link counts as
  // missing.
  struct stat st {};
  // A NUL inside would cut the path short for the system: no such file.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
    answer->success();  // nothing to show a menu for
    return;
  }
  shellmenu::MenuRequest request;
  request.folderMode = engine::GetBoolArg(args, shell_menu_wire::kArgFolderCardMode, false);
  request.isDirectory = S_ISDIR(st.st_mode);
  request.viewCurrentId = engine::GetStringArg(args, shell_menu_wire::kArgViewCurrentId, {});
  request.viewItems = shellmenu::readMenuItemEntrys(engine::FindArg(args, shell_menu_wire::kArgViewItems));
  request.customItems = shellmenu::readMenuItemEntrys(engine::FindArg(args, shell_menu_wire::kArgCustomItems));
  std::vector<platform::AppChoice> programs;
  std::vector<std::string> templates;
  // Programs are looked up for regular files outside folder mode; a folder, pipe or device gets no
  // such list.
  if (!request.folderMode && S_ISREG(st.st_mode)) {
    programs = launcher_.appsFor(path);
    // The names keep the order of programs, since the menu hands back just an index. Sorting or
    // filtering one list alone would open the file with the wrong program.
    for (const auto& p : programs) request.programs.push_back(p.name);
  }
  if (request.folderMode && request.isDirectory) {
    templates = files_.templates();
    for (const auto& t : templates) request.templates.push_back(shellmenu::templateTitle(t));
  }

  QPointer<ShellMenuService> self(this);
  popup(shellmenu::buildMenu(request), [self, answer, path, request, programs, templates](
                                           std::optional<MenuCommand> chosen) {
    // Covers a menu closed without a choice and a service that was destroyed meanwhile; everything
    // below uses self.
    if (!chosen || !self) {
      answer->success();
      return;
    }
    // The app's own entries are settled first and carry out nothing here. View and Custom
    // therefore reach the switch just when their index fits no item.
    if (const auto own = shellmenu::appEntryAnswer(*chosen, request.viewItems, request.customItems)) {
      answer->success(EncodableValue(*own));
      return;
    }
    const auto orNull = [&answer](bool ok, const char* verb) {
      if (ok) answer->success(text(verb));
      else answer->success();
    };
    // A launch the system refused is told apart, so that the app can say so.
    const auto launched = [&answer](bool ok, const char* verb) {
      answer->success(text(ok ? verb : shell_menu_wire::kAnswerOpenFailed));
    };
    const int index = chosen->index;
    switch (chosen->command) {
      case Command::Open:
        launched(self->launcher_.open(path, {}), shell_menu_wire::kAnswerOpen);
        break;
      case Command::OpenWith:
        if (index < 0 || size_t(index) >= programs.size()) {
          answer->success();  // an index out of range
          break;
        }
        launched(self->launcher_.openWith(programs[size_t(index)].id, path), shell_menu_wire::kAnswerOpenWith);
        break;
      case Command::Trash:
        orNull(self->files_.moveToTrash(path), shell_menu_wire::kAnswerDelete);
        break;
      case Command::Properties:
        // The back-end reports later, so the callback takes its own share of answer; that keeps
        // the result alive until then.
        self->files_.showProperties(path, [answer](bool shown) {
          answer->success(text(shown ? shell_menu_wire::kAnswerInfo : shell_menu_wire::kAnswerInfoFailed));
        });
        break;
      case Command::Reveal:
        // Answered once the attempt is over: nothing shown or started is told apart.
        self->files_.reveal(path, [answer](bool shown) {
          answer->success(text(shown ? shell_menu_wire::kAnswerReveal : shell_menu_wire::kAnswerOpenFailed));
        });
        break;
      case Command::Rename:
        // Nothing is renamed at this point; the app gets the verb and has to send the new name in
        // a rename call.
        answer->success(text(shell_menu_wire::kAnswerRename));
        break;
      case Command::CopyPath:
        QGuiApplication::clipboard()->setText(QString::fromUtf8(path.data(), qsizetype(path.size())));
        answer->success(text(shell_menu_wire::kAnswerCopyPath));
        break;
      case Command::NewFolder:
        answer->success(text(shell_menu_wire::kAnswerNewFolder));  // the app creates and names it
        break;
      case Command::NewFromTemplate:
        // Here path is the folder that receives the new file, as template entries are built for
        // directories alone. A bad index stops the && before anything is created and answers null.
        orNull(index >= 0 && size_t(index) < templates.size() &&
                   self->files_.createFromTemplate(templates[size_t(index)], path),
               shell_menu_wire::kAnswerNewFile);
        break;
      case Command::View:
      case Command::Custom:
        answer->success();  // an index out of range
        break;
    }
  });
}

void ShellMenuService::rename(const engine::EncodableMap* args, Answer answer) {
  const std::string newName = engine::GetStringArg(args, shell_menu_wire::kArgNewName, {});
  const std::string path = engine::GetStringArg(args, shell_menu_wire::kArgPath, {});
  // Checks and trims the new name and keeps the folder: "/a/b/" with "c" gives "/a/c". An unusable
  // path or name answers null.
  const auto target = shellmenu::renameTarget(path, newName);
  if (!target) {
    answer->success();
    return;
  }
  const std::string old = shellmenu::withoutTrailingSlashes(path);
  // An unchanged name counts as success and answers the path without touching the disk.
  if (*target == old) {
    answer->success(EncodableValue(old));
    return;
  }
  if (!files_.rename(old, *target)) {
    answer->success();
    return;
  }
  answer->success(EncodableValue(*target));
}

void ShellMenuService::popup(const std::vector<MenuEntry>& entries,
                             std::function<void(std::optional<MenuCommand>)> chosen) {
  // The earlier menu's null is queued by its aboutToHide handler, so that call is answered after
  // this function has shown the new menu.
  if (open_) open_->close();  // the earlier menu answers null
  auto* menu = new QMenu(owner_.data());
  // Exactly one answer: a chosen entry answers at once; closing without one answers
  // null after the close has finished (an entry's trigger comes after the close).
  auto done = std::make_shared<bool>(false);
  auto finish = [done, chosen](std::optional<MenuCommand> command) {
    // The flag is shared by all copies of finish, so whichever of the three handlers comes first
    // gives the answer and the others do nothing.
    if (*done) return;
    *done = true;
    chosen(command);
  };
  fill(menu, entries, [finish](const MenuCommand& command) { finish(command); });
  // Each menu needs its own guard: when an earlier menu's timer fires, open_ already points to the
  // newer one, and deleting through it would remove the wrong menu.
  QPointer<QMenu> guard(menu);
  connect(menu, &QMenu::aboutToHide, this, [this, finish, guard] {
    // On a click, aboutToHide queues this step, triggered answers with the command, and then this
    // step finds the flag set and just deletes the menu. Without the delay, null would be sent
    // before the choice.
    QTimer::singleShot(0, this, [finish, guard] {
      finish(std::nullopt);
      if (guard) guard->deleteLater();
    });
  });
  // The owner window may destroy the menu before the timer has run; the caller still gets its null
  // this way.
  connect(menu, &QObject::destroyed, this, [finish] { finish(std::nullopt); });
  open_ = menu;
  menu->popup(QCursor::pos());
}

}  // namespace host
