#pragma once
// The file information dialog of a folder card's entry ("显示简介"), shown when the
// system cannot show the entry's properties: a modal card 380 wide with the rows name,
// file name, kind, size (files only), location, modification time (when known) and
// path, the values selectable, closed with "好".

#include <QFuture>
#include <optional>

#include "app/modules/home/folder/folder_item.h"
#include "app/widgets/dialogs/dialog_parts.h"

class QLabel;

namespace app::home {

struct FileInfoRow {
  QString label;
  QString value;
};

// The rows of the dialog in their order.
std::vector<FileInfoRow> fileInfoRows(const FolderItem& entry, qint64 modifiedMs);

class FileInfoDialog : public app::widgets::DialogCard {
  Q_OBJECT
 public:
  FileInfoDialog(const FolderItem& entry, qint64 modifiedMs, QWidget* parent = nullptr);
  QPushButton* okButton() const { return ok_; }

 signals:
  void done(std::optional<bool> closed);

 private:
  QPushButton* ok_ = nullptr;
};

// Shows the dialog over `context`'s window; completes when it is closed.
QFuture<std::optional<bool>> showFileInfoDialog(QWidget* context, const FolderItem& entry, qint64 modifiedMs);

}  // namespace app::home
