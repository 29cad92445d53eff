// The check NSFDbOpen runs before it hands a file out. It reads what does
// not grow with the file: the header, the schema and the path from each
// table's and index's root to its first entry. A database of 100 MB opens
// as fast as an empty one; damage further in shows as ERR_DB_CORRUPT when
// the damaged pages are read.
#include <map>
#include <string>

#include "platform/db_internal.h"
#include "platform/status.h"

namespace nsf {
namespace {

struct SchemaRow {
    std::string type, table, sql;
    bool operator==(const SchemaRow& o) const { return type == o.type && table == o.table && sql == o.sql; }
};
using Schema = std::map<std::string, SchemaRow>;

std::string Text(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Every table and index of the file (rows with a b-tree), by name.
STATUS ReadSchema(sqlite3* sql, Schema* rows) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, "SELECT name, type, tbl_name, sql FROM sqlite_schema WHERE rootpage > 0", -1,
                                &stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) (*rows)[Text(stmt, 0)] = SchemaRow{Text(stmt, 1), Text(stmt, 2), Text(stmt, 3)};
    }
    sqlite3_finalize(stmt);
    return StatusOfSql(rc);
}

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The schema the database was made with, and one statement reading the
// first entry of each of its b-trees (a table's own, not through an index).
struct Shape {
    Schema schema;
    std::string probe;
};

// Made once, in memory, from the statements that make a database.
STATUS MadeShape(const char* statements, const Shape** out) {
    static const Shape* made = nullptr;
    if (made) {
        *out = made;
        return NOERROR;
    }
    sqlite3* sql = nullptr;
    int rc = sqlite3_open_v2(":memory:", &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
    auto* shape = new Shape;
    STATUS status = rc == SQLITE_OK ? Exec(sql, statements) : ERR_MEMORY;
    if (status == NOERROR) status = ReadSchema(sql, &shape->schema);
    sqlite3_close(sql);
    if (status == NOERROR && shape->schema.empty()) status = ERR_MEMORY;
    if (status != NOERROR) {
        delete shape;
        return status == ERR_MEMORY ? status : ERR_DB_IO;
    }
    for (const auto& row : shape->schema) {
        shape->probe += shape->probe.empty() ? "SELECT " : ", ";
        shape->probe += "(SELECT 1 FROM " + Quoted(row.second.table) +
                        (row.second.type == "index" ? " INDEXED BY " + Quoted(row.first) : " NOT INDEXED") +
                        " LIMIT 1)";
    }
    made = shape;
    *out = made;
    return NOERROR;
}

// 0 when the header's counts fit together: free pages are pages of the file.
STATUS CheckHeader(sqlite3* sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, "SELECT * FROM pragma_page_count(), pragma_freelist_count()", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    bool fits = rc == SQLITE_ROW && sqlite3_column_int64(stmt, 0) > 0 &&
                sqlite3_column_int64(stmt, 1) < sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) return StatusOfSql(rc);
    return fits ? NOERROR : ERR_DB_CORRUPT;
}

}  // namespace

STATUS CheckDatabaseShape(sqlite3* sql, const char* statements) {
    const Shape* shape = nullptr;
    STATUS status = MadeShape(statements, &shape);
    if (status != NOERROR) return status;
    if ((status = CheckHeader(sql)) != NOERROR) return status;
    // Every table and index it was made with, as made; others may be added.
    Schema found;
    if ((status = ReadSchema(sql, &found)) != NOERROR) return status;
    for (const auto& row : shape->schema) {
        auto it = found.find(row.first);
        if (it == found.end() || !(it->second == row.second)) return ERR_DB_CORRUPT;
    }
    // A root that is not a b-tree page, or a path down that is broken,
    // fails here with SQLITE_CORRUPT.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(sql, shape->probe.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_ROW) return NOERROR;
    // The schema was compared above: a statement that does not prepare
    // finds the file's schema unreadable.
    return (rc & 0xFF) == SQLITE_ERROR ? ERR_DB_CORRUPT : StatusOfSql(rc);
}

}  // namespace nsf
