// The member functions of the tables described in tables.h.
#include "app/core/database/tables.h"

namespace app::db {

// Expands APPDB_IMPLEMENT_TABLE once for each of the sixteen table classes that tables.h defines,
// in the same order as there. A table added to tables.h needs its own line here, or its member
// functions stay undefined.
APPDB_IMPLEMENT_TABLE(CategoriesTable)
APPDB_IMPLEMENT_TABLE(GroupsTable)
APPDB_IMPLEMENT_TABLE(TasksTable)
APPDB_IMPLEMENT_TABLE(RemindersTable)
APPDB_IMPLEMENT_TABLE(TaskDetailsTable)
APPDB_IMPLEMENT_TABLE(MediaRefsTable)
APPDB_IMPLEMENT_TABLE(PendingDeletesTable)
APPDB_IMPLEMENT_TABLE(DocCategoriesTable)
APPDB_IMPLEMENT_TABLE(DocGroupsTable)
APPDB_IMPLEMENT_TABLE(DocumentsTable)
APPDB_IMPLEMENT_TABLE(DocumentDetailsTable)
APPDB_IMPLEMENT_TABLE(PhraseCategoriesTable)
APPDB_IMPLEMENT_TABLE(PhraseGroupsTable)
APPDB_IMPLEMENT_TABLE(PhrasesTable)
APPDB_IMPLEMENT_TABLE(HomeCardsTable)
APPDB_IMPLEMENT_TABLE(HomeCardItemsTable)

}  // namespace app::db
