#pragma once
// The sixteen tables of the local database (schema version 17), each described once.
// See schema.h for what each description yields (row type, insert form, table
// description) and for the storage rules.
//
// Row convention of the nine synchronised tables (categories, groups, tasks,
// doc_categories, doc_groups, documents, phrase_categories, phrase_groups, phrases):
//   created_at  creation time, whole seconds since the Unix epoch, written once;
//   updated_at  time of the last local change; every local write sets it to now;
//   deleted_at  NULL for a live row, the deletion time for a tombstone (kept until the
//               deletion is synchronised, then cleaned up);
//   sync_state  0 in step with the server, 1 changed locally and waiting to be pushed.
//               The column default is 0; the insert form of new rows writes 1; every
//               local update writes 1 together with updated_at = now; only the sync
//               engine writes 0.
// reminders and task_details travel inside their task; document_details inside its
// document: a change to them marks the owner changed. The home board tables are not
// synchronised.
//
// Columns: X(field, "column", kind, nullable, default SQL, references).

#include "app/core/database/schema.h"

namespace app::db {

#define APPDB_SYNC_COLUMNS(X)                                  \
  X(createdAt, "created_at", Integer, false, nullptr, nullptr) \
  X(updatedAt, "updated_at", Integer, false, nullptr, nullptr) \
  X(deletedAt, "deleted_at", Integer, true, nullptr, nullptr)  \
  X(syncState, "sync_state", Integer, false, "0", nullptr)

// Reminder categories; seeded: "sys_default", "sys_chime", "sys_birthday",
// "sys_shutdown", "sys_exec".
#define APPDB_CATEGORY_COLUMNS(X)                          \
  X(id, "id", Text, false, nullptr, nullptr)               \
  X(name, "name", Text, false, nullptr, nullptr)           \
  X(icon, "icon", Text, true, nullptr, nullptr)            \
  X(isSystem, "is_system", Boolean, false, "0", nullptr)   \
  X(sort, "sort", Integer, false, nullptr, nullptr)        \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(CategoriesTable, Category, CategoriesCompanion, "categories",
                   APPDB_CATEGORY_COLUMNS, "id")

// Groups of tasks inside a category.
#define APPDB_GROUP_COLUMNS(X)                                            \
  X(id, "id", Text, false, nullptr, nullptr)                              \
  X(categoryId, "category_id", Text, false, nullptr, "categories (id)")   \
  X(name, "name", Text, false, nullptr, nullptr)                          \
  X(sort, "sort", Integer, false, nullptr, nullptr)                       \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(GroupsTable, TaskGroup, GroupsCompanion, "groups", APPDB_GROUP_COLUMNS, "id")

// Reminder tasks. task_type 0 ordinary, 2 shut down/restart, 3 run a program;
// status 0 active, 1 completed, 2 in the recycle bin.
#define APPDB_TASK_COLUMNS(X)                                                   \
  X(id, "id", Text, false, nullptr, nullptr)                                    \
  X(taskType, "task_type", Integer, false, "0", nullptr)                        \
  X(title, "title", Text, false, nullptr, nullptr)                              \
  X(icon, "icon", Text, true, nullptr, nullptr)                                 \
  X(priority, "priority", Integer, false, "0", nullptr)                         \
  X(categoryId, "category_id", Text, false, nullptr, "categories (id)")         \
  X(groupId, "group_id", Text, true, nullptr, "\"groups\" (id)")                \
  X(repeatType, "repeat_type", Integer, false, "0", nullptr)                    \
  X(repeatConfig, "repeat_config", Text, false, "'{}'", nullptr)                \
  X(status, "status", Integer, false, "0", nullptr)                             \
  X(prevStatus, "prev_status", Integer, true, nullptr, nullptr)                 \
  X(isPinned, "is_pinned", Boolean, false, "0", nullptr)                        \
  X(shutdownParams, "shutdown_params", Text, true, nullptr, nullptr)            \
  X(execPath, "exec_path", Text, true, nullptr, nullptr)                        \
  X(execParams, "exec_params", Text, true, nullptr, nullptr)                    \
  X(alarmSound, "alarm_sound", Text, true, nullptr, nullptr)                    \
  X(alarmSoundRepeat, "alarm_sound_repeat", Integer, false, "0", nullptr)       \
  X(completedAt, "completed_at", Integer, true, nullptr, nullptr)               \
  X(anchorAt, "anchor_at", Integer, true, nullptr, nullptr)                     \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(TasksTable, Task, TasksCompanion, "tasks", APPDB_TASK_COLUMNS, "id")

// Time points of a task ("HH:MM"), with lead time and the next fire time. snooze_at is
// the moment a snoozed fire comes back; like next_fire_at it is local and never synced.
#define APPDB_REMINDER_COLUMNS(X)                                      \
  X(id, "id", Text, false, nullptr, nullptr)                           \
  X(taskId, "task_id", Text, false, nullptr, "tasks (id)")             \
  X(name, "name", Text, false, "''", nullptr)                          \
  X(time, "time", Text, false, nullptr, nullptr)                       \
  X(advance, "advance", Integer, false, "0", nullptr)                  \
  X(nextFireAt, "next_fire_at", Integer, true, nullptr, nullptr)       \
  X(sort, "sort", Integer, false, "0", nullptr)                        \
  X(createdAt, "created_at", Integer, false, nullptr, nullptr)         \
  X(snoozeAt, "snooze_at", Integer, true, nullptr, nullptr)
APPDB_DEFINE_TABLE(RemindersTable, Reminder, RemindersCompanion, "reminders", APPDB_REMINDER_COLUMNS,
                   "id")

// Rich-text detail and attachments of one task (at most one row per task).
#define APPDB_TASK_DETAIL_COLUMNS(X)                                  \
  X(taskId, "task_id", Text, false, nullptr, "tasks (id)")            \
  X(detail, "detail", Text, false, "'[]'", nullptr)                   \
  X(attachments, "attachments", Text, false, "'[]'", nullptr)         \
  X(updatedAt, "updated_at", Integer, false, nullptr, nullptr)
APPDB_DEFINE_TABLE(TaskDetailsTable, TaskDetail, TaskDetailsCompanion, "task_details",
                   APPDB_TASK_DETAIL_COLUMNS, "task_id")

// Local media files used by a task, document or phrase, with their upload state.
// released_at: when a save of this device stopped naming the file while an open editor
// could still bring it back; set, the sweep after the hold may delete the server copy.
// Local, never synced. Writers insert in the ignore-on-conflict mode.
#define APPDB_MEDIA_REF_COLUMNS(X)                                    \
  X(localRef, "local_ref", Text, false, nullptr, nullptr)             \
  X(serverRef, "server_ref", Text, true, nullptr, nullptr)            \
  X(kind, "kind", Text, false, nullptr, nullptr)                      \
  X(taskId, "task_id", Text, false, nullptr, nullptr)                 \
  X(entityType, "entity_type", Text, false, "'task'", nullptr)        \
  X(fileName, "file_name", Text, true, nullptr, nullptr)              \
  X(size, "size", Integer, false, "0", nullptr)                       \
  X(createdAt, "created_at", Integer, false, nullptr, nullptr)        \
  X(failReason, "fail_reason", Text, true, nullptr, nullptr)          \
  X(releasedAt, "released_at", Integer, true, nullptr, nullptr)
APPDB_DEFINE_TABLE(MediaRefsTable, MediaRef, MediaRefsCompanion, "media_refs", APPDB_MEDIA_REF_COLUMNS,
                   "local_ref")

// Media files still to be deleted on the server. Inserted in the ignore mode.
#define APPDB_PENDING_DELETE_COLUMNS(X)                         \
  X(serverRef, "server_ref", Text, false, nullptr, nullptr)     \
  X(kind, "kind", Text, false, nullptr, nullptr)
APPDB_DEFINE_TABLE(PendingDeletesTable, PendingDelete, PendingDeletesCompanion, "pending_deletes",
                   APPDB_PENDING_DELETE_COLUMNS, "server_ref")

// Document categories; seeded: "doc_sys_default".
APPDB_DEFINE_TABLE(DocCategoriesTable, DocCategory, DocCategoriesCompanion, "doc_categories",
                   APPDB_CATEGORY_COLUMNS, "id")

// Groups of documents, nested through parent_id. The name "__vorlenta_ungrouped__"
// marks a category's anchor group.
#define APPDB_DOC_GROUP_COLUMNS(X)                                              \
  X(id, "id", Text, false, nullptr, nullptr)                                    \
  X(parentId, "parent_id", Text, true, nullptr, "doc_groups (id)")              \
  X(categoryId, "category_id", Text, false, nullptr, "doc_categories (id)")     \
  X(name, "name", Text, false, nullptr, nullptr)                                \
  X(sort, "sort", Integer, false, nullptr, nullptr)                             \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(DocGroupsTable, DocGroup, DocGroupsCompanion, "doc_groups", APPDB_DOC_GROUP_COLUMNS,
                   "id")

// Document headers. status 0 live, 2 in the trash.
#define APPDB_DOCUMENT_COLUMNS(X)                                               \
  X(id, "id", Text, false, nullptr, nullptr)                                    \
  X(title, "title", Text, false, nullptr, nullptr)                              \
  X(icon, "icon", Text, true, nullptr, nullptr)                                 \
  X(priority, "priority", Integer, false, "0", nullptr)                         \
  X(categoryId, "category_id", Text, false, nullptr, "doc_categories (id)")     \
  X(groupId, "group_id", Text, true, nullptr, "doc_groups (id)")                \
  X(isPinned, "is_pinned", Boolean, false, "0", nullptr)                        \
  X(status, "status", Integer, false, "0", nullptr)                             \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(DocumentsTable, Document, DocumentsCompanion, "documents", APPDB_DOCUMENT_COLUMNS,
                   "id")

// Body and attachments of one document (at most one row per document).
#define APPDB_DOCUMENT_DETAIL_COLUMNS(X)                               \
  X(docId, "doc_id", Text, false, nullptr, "documents (id)")           \
  X(detail, "detail", Text, false, "'[]'", nullptr)                    \
  X(attachments, "attachments", Text, false, "'[]'", nullptr)          \
  X(updatedAt, "updated_at", Integer, false, nullptr, nullptr)
APPDB_DEFINE_TABLE(DocumentDetailsTable, DocumentDetail, DocumentDetailsCompanion, "document_details",
                   APPDB_DOCUMENT_DETAIL_COLUMNS, "doc_id")

// Phrase categories; seeded: "phrase_sys_default".
APPDB_DEFINE_TABLE(PhraseCategoriesTable, PhraseCategory, PhraseCategoriesCompanion,
                   "phrase_categories", APPDB_CATEGORY_COLUMNS, "id")

// Flat groups of phrases inside a category.
#define APPDB_PHRASE_GROUP_COLUMNS(X)                                              \
  X(id, "id", Text, false, nullptr, nullptr)                                       \
  X(categoryId, "category_id", Text, false, nullptr, "phrase_categories (id)")     \
  X(name, "name", Text, false, nullptr, nullptr)                                   \
  X(icon, "icon", Text, true, nullptr, nullptr)                                    \
  X(sort, "sort", Integer, false, nullptr, nullptr)                                \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(PhraseGroupsTable, PhraseGroup, PhraseGroupsCompanion, "phrase_groups",
                   APPDB_PHRASE_GROUP_COLUMNS, "id")

// Phrases. category_id is not a reference. status 0 live, 2 in the trash; shortcut
// may hold the purge marker "__phrase_purge__" on a tombstone.
#define APPDB_PHRASE_COLUMNS(X)                                                 \
  X(id, "id", Text, false, nullptr, nullptr)                                    \
  X(groupId, "group_id", Text, true, nullptr, "phrase_groups (id)")             \
  X(categoryId, "category_id", Text, true, nullptr, nullptr)                    \
  X(content, "content", Text, false, nullptr, nullptr)                          \
  X(imageFile, "image_file", Text, true, nullptr, nullptr)                      \
  X(imagePos, "image_pos", Integer, false, "0", nullptr)                        \
  X(useCount, "use_count", Integer, false, "0", nullptr)                        \
  X(lastUsedAt, "last_used_at", Integer, true, nullptr, nullptr)                \
  X(icon, "icon", Text, true, nullptr, nullptr)                                 \
  X(priority, "priority", Integer, false, "0", nullptr)                         \
  X(isPinned, "is_pinned", Boolean, false, "0", nullptr)                        \
  X(status, "status", Integer, false, "0", nullptr)                             \
  X(shortcut, "shortcut", Text, true, nullptr, nullptr)                         \
  X(sort, "sort", Integer, false, nullptr, nullptr)                             \
  APPDB_SYNC_COLUMNS(X)
APPDB_DEFINE_TABLE(PhrasesTable, Phrase, PhrasesCompanion, "phrases", APPDB_PHRASE_COLUMNS, "id")

// Cards of the home board (not synchronised; date-time fields).
#define APPDB_HOME_CARD_COLUMNS(X)                                      \
  X(id, "id", Text, false, nullptr, nullptr)                            \
  X(source, "source", Text, false, nullptr, nullptr)                    \
  X(target, "target", Text, true, nullptr, nullptr)                     \
  X(categoryId, "category_id", Text, true, nullptr, nullptr)            \
  X(groupId, "group_id", Text, true, nullptr, nullptr)                  \
  X(title, "title", Text, false, "''", nullptr)                         \
  X(sortBy, "sort_by", Text, false, "''", nullptr)                      \
  X(sortDesc, "sort_desc", Boolean, false, "1", nullptr)                \
  X(limitCount, "limit_count", Integer, false, "10", nullptr)           \
  X(iconSize, "icon_size", Text, false, "'medium'", nullptr)            \
  X(x, "x", Real, false, nullptr, nullptr)                              \
  X(y, "y", Real, false, nullptr, nullptr)                              \
  X(w, "w", Real, false, nullptr, nullptr)                              \
  X(h, "h", Real, false, nullptr, nullptr)                              \
  X(zOrder, "z_order", Integer, false, "0", nullptr)                    \
  X(deletedAt, "deleted_at", DateTime, true, nullptr, nullptr)          \
  X(createdAt, "created_at", DateTime, false, nullptr, nullptr)         \
  X(updatedAt, "updated_at", DateTime, false, nullptr, nullptr)
APPDB_DEFINE_TABLE(HomeCardsTable, HomeCard, HomeCardsCompanion, "home_cards", APPDB_HOME_CARD_COLUMNS,
                   "id")

// Stored positions of items inside a card's icon grid. card_id is not a reference.
#define APPDB_HOME_CARD_ITEM_COLUMNS(X)                                 \
  X(cardId, "card_id", Text, false, nullptr, nullptr)                   \
  X(itemKey, "item_key", Text, false, nullptr, nullptr)                 \
  X(x, "x", Real, false, "0.0", nullptr)                                \
  X(y, "y", Real, false, "0.0", nullptr)                                \
  X(sortOrder, "sort_order", Integer, false, "0", nullptr)              \
  X(updatedAt, "updated_at", DateTime, false, nullptr, nullptr)
APPDB_DEFINE_TABLE(HomeCardItemsTable, HomeCardItem, HomeCardItemsCompanion, "home_card_items",
                   APPDB_HOME_CARD_ITEM_COLUMNS, "card_id", "item_key")

// The sixteen tables in creation order.
const std::array<const TableInfo*, 16>& allSchemaEntities();
// The table of that SQL name, nullptr when there is none.
const TableInfo* findTable(std::string_view name);

}  // namespace app::db
