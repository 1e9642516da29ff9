#pragma once
// The nine synchronised entity types, described once: type name, table, and the keys of
// entity_data with their kind and, for references, the parent table and the fallback
// used when the named parent is not held locally. The record builder, the apply step,
// the reconcile steps and the manifest all walk this table, in its order.

#include <QString>

#include <array>
#include <span>
#include <string_view>

namespace app::sync {

// How an entity_data value is read and written.
enum class FieldKind {
  Text,         // text; missing gives the field's default text ("" unless named)
  NullableText, // text or null
  Int,          // whole number; missing gives 0
  NullableInt,  // whole number or null
  Flag,         // boolean; missing gives false
};

// Special handling of a field by the apply step.
enum class FieldRole {
  Plain,
  Id,              // the row id: always the envelope's entity_id
  ParentRequired,  // a reference whose missing parent falls back to `fallback`
  ParentOptional,  // a reference whose missing parent gives null
  StatusLiveOnly,  // status: 0 when the record is a deletion
  SystemFlag,      // is_system of a category: sticky (local or record)
};

struct FieldSpec {
  const char* key;  // entity_data key and column name
  FieldKind kind;
  FieldRole role = FieldRole::Plain;
  const char* parentTable = nullptr;  // for the two parent roles
  const char* fallback = nullptr;     // ParentRequired: the id used instead; Text: the default text
};

enum class Dependents { None, Task, Document };

struct EntityType {
  const char* name;   // entity_type
  const char* table;  // table of the local database
  std::span<const FieldSpec> fields;
  Dependents dependents = Dependents::None;
  bool isCategory = false;          // the system rule applies
  bool dropUnknownDeletion = false; // a deletion of a row not held locally writes nothing
};

// The nine types in the fixed order of push, apply, reconcile and manifest.
const std::array<EntityType, 9>& entityTypes();
// The type of that name; nullptr for a name outside the nine.
const EntityType* entityType(std::string_view name);
const EntityType* entityType(const QString& name);

inline constexpr const char* kPhrasePurgeMarker = "__phrase_purge__";
inline constexpr const char* kSysDefaultCategory = "sys_default";
inline constexpr const char* kDocSysDefaultCategory = "doc_sys_default";
inline constexpr const char* kPhraseSysDefaultCategory = "phrase_sys_default";

}  // namespace app::sync
