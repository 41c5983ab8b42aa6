// Reading a database as text, for tests that look at the rows themselves.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace brumkey::test {

// Rows of one query as text, NULL as "<null>"; a query that cannot be
// prepared gives one row "<error>", which no expected value matches.
inline std::vector<std::vector<std::string>> Query(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {{"<error>"}};
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  return rows;
}

// The first column of the first row, "<none>" without one.
inline std::string QueryOne(sqlite3* db, const std::string& sql) {
  const auto rows = Query(db, sql);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

}  // namespace brumkey::test
