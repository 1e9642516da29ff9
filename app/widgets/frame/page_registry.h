#pragma once
// The pages of the main window, in the order the side navigation shows them. Whoever
// builds the frame registers each page with its id, its navigation label and icon,
// and the factory that builds it; the frame builds pages only from here and knows no
// page itself. A factory captures the services its page needs.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace app::frame {

// What a factory is told about the page it builds.
struct PageContext {
  QString id;     // the page id
  QString label;  // the navigation label of the page
};

// Builds a fresh, unparented page; the frame puts it in its page area.
using PageFactory = std::function<QWidget*(const PageContext&)>;

struct PageEntry {
  QString id;
  QString label;  // shown under the icon in the side navigation
  QString icon;   // resource path of the SVG icon
  PageFactory build;
};

class PageRegistry {
 public:
  // Adds a page after the ones added so far: its navigation index is the number of
  // pages before it. Answers the registry, so that registrations can be chained.
  PageRegistry& add(QString id, QString label, QString icon, PageFactory build);

  int size() const { return static_cast<int>(pages_.size()); }
  // The page at a navigation index in [0, size()).
  const PageEntry& at(int index) const { return pages_.at(static_cast<size_t>(index)); }
  // The id of the page at a navigation index; none outside the table.
  std::optional<QString> idAt(int index) const;
  // A fresh page for a navigation index (object name = the page id); null outside the
  // table. A page without a factory is its placeholder.
  QWidget* build(int index) const;

 private:
  std::vector<PageEntry> pages_;
};

// The factory of a page that shows only its label.
QWidget* placeholderPage(const PageContext& context);

// A page that shows only its label, centred, on the page background.
class PagePlaceholder : public QWidget {
  Q_OBJECT
 public:
  explicit PagePlaceholder(const PageContext& context, QWidget* parent = nullptr);
  bool isPlaceholder() const { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
};

}  // namespace app::frame
