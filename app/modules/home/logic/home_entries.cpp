/*
 * Builds the short lists shown on home cards from data other modules have already loaded.
 * buildHomeEntries picks a builder by source; the schedule, document and phrase builders each drop
 * deleted and filtered rows, sort, cut at the card's limit and then convert what is left to
 * HomeEntry. That order matters, because the limit has to take the first rows of the sorted list.
 * Tools come from a fixed table and ignore the card's filters, sort and limit. The input lists are
 * only read.
 */
#include "app/modules/home/logic/home_entries.h"

#include "app/core/database/priority.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace app::home {

namespace {

// Keeps rows matching the card's category and group filters.
template <class Row>
bool passesFilters(const Row& row, const db::HomeCard& card) {
  // An unset filter lets every row through. A task without a group fails as soon as the card names
  // one.
  if (card.categoryId && row.categoryId != *card.categoryId) return false;
  if (card.groupId && row.groupId != card.groupId) return false;
  return true;
}

template <class Row>
bool passesPhraseFilters(const Row& row, const db::HomeCard& card) {
  if (card.categoryId && row.categoryId != card.categoryId) return false;
  if (card.groupId && row.groupId != card.groupId) return false;
  return true;
}

// Negative limits become 0 before the cast; cast directly, -1 would turn into a huge size and
// nothing would be cut.
size_t limitOf(const db::HomeCard& card) { return size_t(std::max<int64_t>(0, card.limitCount)); }

// Negative, zero or positive, comparing by UTF-16 code units.
int compareText(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }

template <class T>
int compareValues(const T& a, const T& b) {
  // Compares instead of subtracting, so 64-bit timestamps can't overflow.
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::vector<HomeEntry> scheduleEntries(const HomeModuleLists& l, const db::HomeCard& card) {
  // Maps a task id to its earliest pending fire time: reminders at 500 and 300 leave 300.
  // Reminders without a next time are skipped, so a task with only those has no entry.
  QHash<QString, int64_t> nextFire;
  for (const auto& r : l.reminders) {
    if (!r.nextFireAt) continue;
    auto it = nextFire.find(r.taskId);
    // insert replaces the value already held for the task.
    if (it == nextFire.end() || *r.nextFireAt < *it) nextFire.insert(r.taskId, *r.nextFireAt);
  }
  // Pointers into l.tasks spare copying the tasks; they hold only while that list is left
  // unchanged, which the const reference and this function's short use ensure.
  std::vector<const db::Task*> rows;
  for (const auto& t : l.tasks)
    if (t.status == 0 && !t.deletedAt && passesFilters(t, card)) rows.push_back(&t);

  const QString key = card.sortBy;
  const bool desc = card.sortDesc;
  auto fireOf = [&](const db::Task* t) -> std::optional<int64_t> {
    auto it = nextFire.find(t->id);
    return it == nextFire.end() ? std::nullopt : std::optional<int64_t>(*it);
  };
  auto cmp = [&](const db::Task* a, const db::Task* b) -> int {
    if (key == QLatin1String("createdAt")) return compareValues(a->createdAt, b->createdAt);
    if (key == QLatin1String("fireTime")) {
      const auto fa = fireOf(a), fb = fireOf(b);
      if (!fa && !fb) return 0;
      if (!fa) return 1;  // without a fire time after every task with one
      if (!fb) return -1;
      return compareValues(*fa, *fb);
    }
    if (key == QLatin1String("title")) return compareText(a->title, b->title);
    if (key == QLatin1String("priority")) return compareValues(a->priority, b->priority);
    // Also the fallback for an empty or unknown sort key.
    return compareValues(a->updatedAt, b->updatedAt);
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const db::Task* a, const db::Task* b) {
    const int c = cmp(a, b);
    // Descending flips the test instead of reversing the sorted rows, so tasks that compare equal
    // keep their list order in both directions. Both tests are strict, as std::stable_sort
    // requires.
    return desc ? c > 0 : c < 0;
  });
  if (rows.size() > limitOf(card)) rows.resize(limitOf(card));

  std::vector<HomeEntry> out;
  for (const db::Task* t : rows) {
    // Parts are added in display order and joined at the end, so a missing one leaves no stray
    // separator. A pinned task without priority, group or fire time reads "category · 未分组 · 📌".
    QStringList parts;
    const auto fire = fireOf(t);
    if (fire && l.taskTimePrefix) parts << l.taskTimePrefix(*t, *fire);
    for (const auto& c : l.taskCategories)
      if (c.id == t->categoryId) {
        parts << c.name;
        break;
      }
    if (!t->groupId) {
      parts << QStringLiteral("未分组");
    } else {
      // A group id that isn't in the loaded groups adds no part; "未分组" is kept for tasks that have
      // no group at all.
      for (const auto& g : l.taskGroups)
        if (g.id == *t->groupId) {
          parts << g.name;
          break;
        }
    }
    const db::Priority pr = db::Priority::fromCode(int(t->priority));
    if (pr != db::Priority::none) parts << pr.icon() + QLatin1Char(' ') + pr.label();
    if (t->isPinned) parts << QStringLiteral("📌");
    out.push_back({t->id, t->title, parts.join(QStringLiteral(" · ")), t->icon, t->priority});
  }
  return out;
}

std::vector<HomeEntry> docEntries(const HomeModuleLists& l, const db::HomeCard& card) {
  std::vector<const db::Document*> rows;
  for (const auto& d : l.documents)
    if (!d.deletedAt && passesFilters(d, card)) rows.push_back(&d);
  const QString key = card.sortBy;
  const bool desc = card.sortDesc;
  auto cmp = [&](const db::Document* a, const db::Document* b) -> int {
    if (key == QLatin1String("createdAt")) return compareValues(a->createdAt, b->createdAt);
    if (key == QLatin1String("title")) return compareText(a->title, b->title);
    if (key == QLatin1String("priority")) return compareValues(a->priority, b->priority);
    return compareValues(a->updatedAt, b->updatedAt);
  };
  // The pin test comes before the sort key and ignores desc; only documents with the same pin
  // state reach cmp.
  std::stable_sort(rows.begin(), rows.end(), [&](const db::Document* a, const db::Document* b) {
    if (a->isPinned != b->isPinned) return a->isPinned;  // pinned first in both directions
    const int c = cmp(a, b);
    return desc ? c > 0 : c < 0;
  });
  // Pinned documents use up the limit first: with a limit of 10 and 12 pinned, no unpinned one is
  // shown.
  if (rows.size() > limitOf(card)) rows.resize(limitOf(card));
  std::vector<HomeEntry> out;
  for (const db::Document* d : rows) out.push_back({d->id, d->title, std::nullopt, d->icon, 0});
  return out;
}

std::vector<HomeEntry> phraseEntries(const HomeModuleLists& l, const db::HomeCard& card) {
  // Copies rather than pointers, because sortPhrases reorders a vector of phrases in place and the
  // source lists are const.
  std::vector<db::Phrase> rows;
  for (const auto& p : l.phrases)
    if (!p.deletedAt && passesPhraseFilters(p, card)) rows.push_back(p);
  // Without a sort function the limit keeps the first matching phrases in list order.
  if (l.sortPhrases) l.sortPhrases(rows, card.sortBy, card.sortDesc);
  if (rows.size() > limitOf(card)) rows.resize(limitOf(card));
  std::vector<HomeEntry> out;
  for (const auto& p : rows) out.push_back({p.id, p.content, std::nullopt, std::nullopt, 0});
  return out;
}

}  // namespace

const std::vector<HomeTool>& homeTools() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The targets are keys that the tool actions compare as exact text; changing one here
  // means changing it there too.
  static const std::vector<HomeTool> tools{
      {QStringLiteral("我的电脑"), QStringLiteral("🖥️"), QStringLiteral("sysicon:computer")},
      {QStringLiteral("回收站"), QStringLiteral("🗑️"), QStringLiteral("TRASH")},
      {QStringLiteral("控制面板"), QStringLiteral("⚙️"), QStringLiteral("sysicon:controlpanel")},
      {QStringLiteral("终端"), QStringLiteral("⌨️"), QStringLiteral("SYS32:cmd.exe")},
      {QStringLiteral("桌面"), QStringLiteral("📁"), QStringLiteral("HOME/Desktop")},
      {QStringLiteral("下载"), QStringLiteral("⬇️"), QStringLiteral("HOME/Downloads")},
      {QStringLiteral("文档"), QStringLiteral("📄"), QStringLiteral("HOME/Documents")},
      {QStringLiteral("图片"), QStringLiteral("🖼️"), QStringLiteral("HOME/Pictures")},
      {QStringLiteral("任务管理器"), QStringLiteral("📊"), QStringLiteral("SYS32:taskmgr.exe")},
      {QStringLiteral("远程桌面"), QStringLiteral("📡"), QStringLiteral("SYS32:mstsc.exe")},
      {QStringLiteral("计算器"), QStringLiteral("🧮"), QStringLiteral("sysicon:calculator")},
      {QStringLiteral("浏览器"), QStringLiteral("🌐"), QStringLiteral("DEFAULT_BROWSER")},
  };
  return tools;
}

std::vector<HomeEntry> buildHomeEntries(const HomeModuleLists& lists, const db::HomeCard& card, HomeSource source) {
  switch (source) {
    case HomeSource::schedule: return scheduleEntries(lists, card);
    case HomeSource::doc: return docEntries(lists, card);
    case HomeSource::phrase: return phraseEntries(lists, card);
    case HomeSource::tools: {
      std::vector<HomeEntry> out;
      // The target doubles as the entry's id, so targets must stay unique for entries to be told
      // apart.
      for (const HomeTool& t : homeTools()) out.push_back({t.target, t.name, std::nullopt, t.emoji, 0});
      return out;
    }
    // These sources fall out to the empty list below.
    case HomeSource::desktop:
    case HomeSource::folder: break;
  }
  return {};
}

}  // namespace app::home
