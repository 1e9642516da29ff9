// The bounded least-recently-used map: what stays, what goes first, and what a lookup
// refreshes.
#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include "common/lru_cache.h"

using vorlenta::LruCache;

TEST(LruCache, KeepsTheMostRecentlyUsedWithinItsCapacity) {
  // Each step: "+k" inserts k (value "v<k>", or a second insert "v<k>2"), "?k" finds
  // k, "=k" peeks at k, "-k" removes k. `keys`: most recently used first afterwards.
  struct Case {
    const char* what;
    qsizetype capacity;
    QStringList steps;
    QStringList keys;
  };
  const Case cases[] = {
      {"under the capacity", 3, {"+a", "+b"}, {"b", "a"}},
      {"the oldest goes first", 3, {"+a", "+b", "+c", "+d"}, {"d", "c", "b"}},
      {"a find refreshes", 3, {"+a", "+b", "+c", "?a", "+d"}, {"d", "a", "c"}},
      {"a peek does not", 3, {"+a", "+b", "+c", "=a", "+d"}, {"d", "c", "b"}},
      {"a find of a missing key changes nothing", 2, {"+a", "+b", "?z", "+c"}, {"c", "b"}},
      {"inserting again replaces and refreshes", 3, {"+a", "+b", "+c", "+a", "+d"}, {"d", "a", "c"}},
      {"a removal makes room", 3, {"+a", "+b", "+c", "-b", "+d"}, {"d", "c", "a"}},
      {"removing a missing key", 2, {"+a", "-z"}, {"a"}},
      {"capacity below one holds one", 0, {"+a", "+b"}, {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LruCache<QString, QString> cache(c.capacity);
    QSet<QString> inserted;
    for (const QString& step : c.steps) {
      const QString key = step.mid(1);
      switch (step.at(0).toLatin1()) {
        case '+':
          cache.insert(key, inserted.contains(key) ? "v" + key + "2" : "v" + key);
          inserted.insert(key);
          break;
        case '?': {
          const QString* v = cache.find(key);
          EXPECT_EQ(v != nullptr, cache.contains(key)) << step.toStdString();
          break;
        }
        case '=': cache.peek(key); break;
        case '-': cache.remove(key); break;
      }
    }
    EXPECT_EQ(cache.keys(), c.keys);
    EXPECT_EQ(cache.size(), c.keys.size());
    EXPECT_LE(cache.size(), cache.capacity());
    for (const QString& k : c.keys) {
      ASSERT_NE(cache.peek(k), nullptr) << k.toStdString();
      EXPECT_TRUE(*cache.peek(k) == "v" + k || *cache.peek(k) == "v" + k + "2");
    }
  }
}

TEST(LruCache, ValuesOfAReinsertedKeyAndManyKeys) {
  LruCache<QString, int> cache(4);
  cache.insert("a", 1);
  cache.insert("a", 2);
  EXPECT_EQ(cache.size(), 1);
  EXPECT_EQ(*cache.find("a"), 2);

  // Many more keys than the capacity: only the newest stay, with their own values.
  for (int i = 0; i < 10'000; ++i) cache.insert(QString::number(i), i);
  EXPECT_EQ(cache.keys(), (QList<QString>{"9999", "9998", "9997", "9996"}));
  EXPECT_EQ(*cache.peek("9997"), 9997);
  EXPECT_FALSE(cache.contains("a"));
  cache.clear();
  EXPECT_EQ(cache.size(), 0);
  EXPECT_EQ(cache.find("9999"), nullptr);
}
