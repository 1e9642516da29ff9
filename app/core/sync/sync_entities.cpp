/*
 * Describes, as constant data, which local table and columns each synchronised type maps to and
 * how its values are to be treated. One field array per record shape feeds a single type table
 * through spans, and the lookups return pointers into that table. Everything has static storage,
 * so spans and pointers stay valid for the whole run. A field row that stops early takes the
 * defaults of FieldSpec: a plain role, no parent table and no fallback.
 */
#include "app/core/sync/sync_entities.h"

namespace app::sync {

namespace {

using K = FieldKind;
using R = FieldRole;

// Shared by the category, doc_category and phrase_category types, so a key added here must exist
// as a column in all three tables.
constexpr FieldSpec kCategoryFields[] = {
    {"id", K::Text, R::Id},
    {"name", K::Text},
    {"icon", K::NullableText},
    {"is_system", K::Flag, R::SystemFlag},
    {"sort", K::Int},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

constexpr FieldSpec kGroupFields[] = {
    {"id", K::Text, R::Id},
    {"category_id", K::Text, R::ParentRequired, "categories", kSysDefaultCategory},
    {"name", K::Text},
    {"sort", K::Int},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

// repeat_config spells out the plain role and a null parent only to reach the last member, which
// for a text field is the default: a record without the key gives "{}" instead of "".
constexpr FieldSpec kTaskFields[] = {
    {"id", K::Text, R::Id},
    {"task_type", K::Int},
    {"title", K::Text},
    {"icon", K::NullableText},
    {"priority", K::Int},
    {"category_id", K::Text, R::ParentRequired, "categories", kSysDefaultCategory},
    {"group_id", K::NullableText, R::ParentOptional, "groups"},
    {"repeat_type", K::Int},
    {"repeat_config", K::Text, R::Plain, nullptr, "{}"},
    {"status", K::Int},
    {"is_pinned", K::Flag},
    {"shutdown_params", K::NullableText},
    {"exec_path", K::NullableText},
    {"exec_params", K::NullableText},
    {"alarm_sound", K::NullableText},
    {"alarm_sound_repeat", K::Int},
    {"completed_at", K::NullableInt},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

// parent_id points into the same table, so the order of types cannot put a parent ahead of its
// child here.
constexpr FieldSpec kDocGroupFields[] = {
    {"id", K::Text, R::Id},
    {"parent_id", K::NullableText, R::ParentOptional, "doc_groups"},
    {"category_id", K::Text, R::ParentRequired, "doc_categories", kDocSysDefaultCategory},
    {"name", K::Text},
    {"sort", K::Int},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

// Unlike a task's plain status, a document's status becomes 0 when the record is a deletion.
constexpr FieldSpec kDocumentFields[] = {
    {"id", K::Text, R::Id},
    {"title", K::Text},
    {"icon", K::NullableText},
    {"priority", K::Int},
    {"category_id", K::Text, R::ParentRequired, "doc_categories", kDocSysDefaultCategory},
    {"group_id", K::NullableText, R::ParentOptional, "doc_groups"},
    {"is_pinned", K::Flag},
    {"status", K::Int, R::StatusLiveOnly},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

constexpr FieldSpec kPhraseGroupFields[] = {
    {"id", K::Text, R::Id},
    {"category_id", K::Text, R::ParentRequired, "phrase_categories", kPhraseSysDefaultCategory},
    {"name", K::Text},
    {"icon", K::NullableText},
    {"sort", K::Int},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

// Only group_id names a parent table; category_id is plain nullable text, with no fallback id.
constexpr FieldSpec kPhraseFields[] = {
    {"id", K::Text, R::Id},
    {"group_id", K::NullableText, R::ParentOptional, "phrase_groups"},
    {"category_id", K::NullableText},
    {"content", K::Text},
    {"image_file", K::NullableText},
    {"image_pos", K::Int},
    {"use_count", K::Int},
    {"last_used_at", K::NullableInt},
    {"icon", K::NullableText},
    {"priority", K::Int},
    {"is_pinned", K::Flag},
    {"status", K::Int, R::StatusLiveOnly},
    {"shortcut", K::NullableText},
    {"sort", K::Int},
    {"created_at", K::Int},
    {"updated_at", K::Int},
};

}  // namespace

const std::array<EntityType, 9>& entityTypes() {
  // Parents stand before the types that refer to them, for example category, group, task. The row
  // count must match the array size: a missing row would leave an entry with a null name, which
  // the lookup would then compare.
  static const std::array<EntityType, 9> types = {{
      {"category", "categories", kCategoryFields, Dependents::None, true, false},
      {"group", "groups", kGroupFields, Dependents::None, false, false},
      {"task", "tasks", kTaskFields, Dependents::Task, false, false},
      {"doc_category", "doc_categories", kCategoryFields, Dependents::None, true, false},
      {"doc_group", "doc_groups", kDocGroupFields, Dependents::None, false, false},
      {"document", "documents", kDocumentFields, Dependents::Document, false, false},
      {"phrase_category", "phrase_categories", kCategoryFields, Dependents::None, true, false},
      {"phrase_group", "phrase_groups", kPhraseGroupFields, Dependents::None, false, true},
      {"phrase", "phrases", kPhraseFields, Dependents::None, false, true},
  }};
  return types;
}

// Compares the text exactly, case included. The result belongs to the static table and must not be
// freed.
const EntityType* entityType(std::string_view name) {
  for (const EntityType& t : entityTypes()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// The temporary string lives until the call returns, and the result points into the table, not
// into that string.
const EntityType* entityType(const QString& name) { return entityType(std::string_view(name.toStdString())); }

}  // namespace app::sync
