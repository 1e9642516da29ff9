#pragma once
// The two name dialogs of the module pages, shown over the caller's window (a click
// outside does not close them):
// - showNameInputDialog: a title and one text field; the text as typed (untrimmed,
//   possibly blank) or nothing on "取消". Callers trim the answer.
// - showNameIconDialog: a category's icon (picked with the emoji picker) and name;
//   the pair (icon or none, name as typed) once the name is not blank after trimming,
//   or nothing on "取消". Editing a stored row, the caller hands the dialog the row's
//   name and icon again whenever they change elsewhere (showStored): what the user has
//   not touched follows them, and the answer says what the user changed (change()).

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

#include "app/widgets/dialogs/dialog_parts.h"

namespace app::widgets {

// The answer of the emoji picker: the chosen emoji (may be none) and whether the
// user chose the entry that removes the icon.
struct EmojiPick {
  std::optional<QString> emoji;
  bool cleared = false;
};

// Opens the emoji picker over the window of `context` in its dialog form; no value
// when the picker is dismissed. Callers pass the picker of their engine (it keeps the
// recent emojis); without one, the icon cannot be changed.
using EmojiPicker = std::function<QFuture<std::optional<EmojiPick>>(QWidget* context)>;

// What an edit of a stored name and icon writes: only what the user changed, the rest
// stays as stored. A name is trimmed; an icon left unset with clearIcon false is kept.
struct NameIconChange {
  std::optional<QString> name;
  std::optional<QString> icon;
  bool clearIcon = false;
  bool empty() const { return !name && !icon && !clearIcon; }
  friend bool operator==(const NameIconChange&, const NameIconChange&) = default;
};

struct NameIconResult {
  std::optional<QString> icon;
  QString name;
  // Whether the user changed them from what the dialog last showed as stored.
  bool nameChanged = false;
  bool iconChanged = false;
  friend bool operator==(const NameIconResult&, const NameIconResult&) = default;
  NameIconChange change() const;
};

struct NameIconOptions {
  QString confirmLabel = QStringLiteral("添加");
  std::optional<QString> initialIcon;
  QString initialName;
  // Called with the dialog once it is shown (a caller that follows a stored row keeps
  // it to call showStored).
  std::function<void(class NameIconDialog*)> opened;
};

class NameInputDialog : public DialogCard {
  Q_OBJECT
 public:
  NameInputDialog(const QString& hint, const QString& initialText, const QString& title, QWidget* parent = nullptr);
  DialogTextField* field() const { return field_; }
  DialogButton* confirmButton() const { return confirm_; }
  DialogButton* cancelButton() const { return cancel_; }

 signals:
  void done(std::optional<QString> text);

 private:
  DialogTextField* field_;
  DialogButton* cancel_;
  DialogButton* confirm_;
};

class NameIconDialog : public DialogCard {
  Q_OBJECT
 public:
  NameIconDialog(const QString& title, NameIconOptions options, EmojiPicker picker, QWidget* parent = nullptr);
  DialogTextField* field() const { return field_; }
  DialogButton* confirmButton() const { return confirm_; }
  DialogButton* cancelButton() const { return cancel_; }
  DialogButton* chooseIconButton() const { return choose_; }
  QWidget* preview() const { return preview_; }
  const std::optional<QString>& icon() const { return icon_; }

  // Applies an answer of the emoji picker (none: the picker was dismissed).
  void applyPick(const std::optional<EmojiPick>& pick);
  // Opens the picker (the preview and "选择图标" do this).
  void pickIcon();
  // The stored name and icon as they are now: the field and the icon follow them
  // unless the user has changed them here.
  void showStored(const QString& name, const std::optional<QString>& icon);

 signals:
  void done(std::optional<app::widgets::NameIconResult> result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void confirm();

  std::optional<QString> icon_;
  QString storedName_;
  std::optional<QString> storedIcon_;
  EmojiPicker picker_;
  QWidget* preview_;
  DialogButton* choose_;
  DialogTextField* field_;
  DialogButton* cancel_;
  DialogButton* confirm_;
};

QFuture<std::optional<QString>> showNameInputDialog(QWidget* context, const QString& hint, const QString& initialText,
                                                    const QString& title);

QFuture<std::optional<NameIconResult>> showNameIconDialog(QWidget* context, EmojiPicker picker, const QString& title,
                                                          NameIconOptions options = {});

}  // namespace app::widgets
