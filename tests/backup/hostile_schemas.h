// Schemas that cost a reader far more than their few bytes: views each reading the one below
// (each joining it with itself, for 2^N rows and joins to work out), and full-text tables whose
// rows come from a view that works hard for each.
#pragma once

#include <initializer_list>
#include <string>

namespace nimbara::test {

// `views` views v1, v2, ... over `below` (a table with the columns a and b), each reading the
// one before it; `selfJoined` joins each with itself.
inline std::string chainedViews(const std::string& below, int views, bool selfJoined) {
    std::string sql;
    std::string previous = below;
    for (int i = 1; i <= views; ++i) {
        const std::string name = "v" + std::to_string(i);
        sql += "CREATE VIEW " + name + " AS SELECT " +
               (selfJoined ? "x.a AS a, y.b AS b FROM " + previous + " x, " + previous + " y"
                           : "a, b FROM " + previous) +
               ";";
        previous = name;
    }
    return sql;
}

// A view "costly" of 100 rows, each summing 10,000 products (about 70,000 steps of SQLite's
// engine) for each of `columns` (names), and `table` a full-text table (`module` "fts4" or
// "fts5") over it with those columns.
inline std::string fullTextOverCostlyView(const std::string& table, const std::string& module,
                                          std::initializer_list<const char*> columns) {
    std::string view = "CREATE VIEW costly AS SELECT b.id AS id";
    std::string names;
    for (const char* column : columns) {
        view += ", (SELECT sum(x.id * y.id + b.id) FROM base x, base y) || ' words' AS " +
                std::string(column);
        names += std::string(column) + ", ";
    }
    return "CREATE TABLE base (id INTEGER PRIMARY KEY, a, b); WITH RECURSIVE s(i) AS (SELECT 1 "
           "UNION ALL SELECT i + 1 FROM s WHERE i < 100) INSERT INTO base SELECT i, i, i FROM s; " +
           view + " FROM base b; CREATE VIRTUAL TABLE " + table + " USING " + module + "(" + names +
           (module == "fts5" ? "content='costly', content_rowid='id');" : "content='costly');");
}

}  // namespace nimbara::test
