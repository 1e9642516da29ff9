#pragma once
// The card editor "添加卡片" / "编辑卡片" (330 wide, not closed by a click outside):
// the source, the folder (folder cards; picked with the folder picker), category,
// group and entry count (schedule, document and phrase cards), and the card's name.
// It writes nothing: "确定" answers the draft, "取消" none. Also the confirmation of
// "恢复默认布局".

#include "app/modules/home/logic/card_editor_model.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace app::widgets {
class AppSelectBox;
class DialogButton;
class DialogTextField;
class ElidedLabel;
}  // namespace app::widgets

namespace app::home {

class HomeState;

// Answers the chosen folder, or empty when cancelled.
using FolderPicker = std::function<QString(QWidget* parent)>;
// The platform's folder picker (the file dialog's folder mode).
FolderPicker systemFolderPicker();

class CardEditorDialog : public QWidget {
  Q_OBJECT
 public:
  CardEditorDialog(HomeState& state, const std::optional<db::HomeCard>& editing, FolderPicker picker,
                   QWidget* parent = nullptr);

  const CardEditorModel& model() const { return model_; }
  widgets::DialogButton* confirmButton() const { return confirm_; }
  widgets::DialogButton* cancelButton() const { return cancel_; }
  QWidget* selectBox(const QString& caption) const;  // "数据来源", "分类", "分组", "显示条数"
  QWidget* folderButton() const { return folderButton_; }
  QString nameText() const;

  // What a pick in a picker does (also driven by tests): a chosen id, or none for the
  // title row.
  void pickSource(HomeSource source);
  void pickCategory(const std::optional<QString>& id);
  void pickGroup(const std::optional<QString>& id);
  void pickCount(int count);
  void pickFolder();

 signals:
  void done(std::optional<app::home::HomeCardDraft> draft);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  EditorChoices choices() const;
  void openPicker(QWidget* box, const QString& titleRow, const std::optional<QString>& current,
                  const std::vector<EditorChoice>& choices, std::function<void(std::optional<QString>)> action);

  QPointer<HomeState> state_;
  CardEditorModel model_;
  FolderPicker picker_;
  QWidget* rows_ = nullptr;
  QHash<QString, QWidget*> boxes_;
  QWidget* folderButton_ = nullptr;
  widgets::DialogTextField* name_ = nullptr;
  widgets::DialogButton* cancel_ = nullptr;
  widgets::DialogButton* confirm_ = nullptr;
};

// Opens the editor over `context`'s window; none when cancelled.
QFuture<std::optional<HomeCardDraft>> showHomeCardEditorDialog(QWidget* context, HomeState& state,
                                                               const std::optional<db::HomeCard>& editing,
                                                               FolderPicker picker = systemFolderPicker());

// The confirmation of "恢复默认布局": true only for "继续".
QFuture<bool> confirmRestoreDefaultLayout(QWidget* context);

}  // namespace app::home
