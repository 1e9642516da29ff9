#pragma once
// The attachment section at the bottom of the editor: a "附件" header between two rules
// and one chip per attachment (file icon, name, size, a badge with the synchronisation
// state on its top-left corner, the state as tooltip), wrapping, 8 px apart. A
// right-click on a chip opens its menu ("保存", "删除") at the pointer. The section hides
// itself while the list is empty.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "app/core/media/attachment_item.h"
#include "app/widgets/editor/attachments/attachment_rules.h"

namespace app::widgets {
class AnchoredPopupStore;
}

namespace app::widgets::editor {

class EditorAttachments;

class AttachmentChip : public QWidget {
  Q_OBJECT
 public:
  AttachmentChip(app::media::AttachmentItem item, ChipLook look, QWidget* parent = nullptr);
  const app::media::AttachmentItem& item() const { return item_; }
  const ChipLook& look() const { return look_; }
  QSize sizeHint() const override;

 signals:
  void menuRequested(const QPoint& windowPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect boxRect() const;
  app::media::AttachmentItem item_;
  ChipLook look_;
};

class AttachmentSection : public QWidget {
  Q_OBJECT
 public:
  // `popups`: the page's popup list for the chip menu (no menu without one).
  AttachmentSection(EditorAttachments* attachments, AnchoredPopupStore* popups, QWidget* parent = nullptr);

  QList<AttachmentChip*> chips() const { return chips_; }
  // Opens the chip menu for `item` at a point of the window.
  void openMenu(const QPoint& windowPos, const app::media::AttachmentItem& item);
  void closeMenu();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  int placeChips(int width, bool apply) const;

  QPointer<EditorAttachments> attachments_;
  QPointer<AnchoredPopupStore> popups_;
  QList<AttachmentChip*> chips_;
};

}  // namespace app::widgets::editor
