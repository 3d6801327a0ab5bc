#pragma once

// What keeps the article list windows fast on a large data.sdb, beside the
// `list` table itself:
//
// - `listcount` holds the number of rows of every combination of the columns
//   the unpublished and published windows filter on (postflag, planid,
//   actionflag, errflag, chkflag), so that the last page is found without
//   counting rows;
// - `listfts` is a trigram index of the titles of the published rows (the
//   published window is the one that searches; contentless, document ids
//   only), so that a title search reads the rows that can match instead of
//   every row. Each title is indexed with two U+0001 characters appended:
//   then every occurrence of a one- or two-character word starts an indexed
//   trigram, and the trigrams that start with the word (`listvocab`) find
//   the rows that hold it.
//
// Triggers on `list` keep both in step in the same transaction as the change,
// whoever writes the file, so they cannot drift from the rows. A file made
// before them gains them when it opens, from its rows.

#include <QSqlDatabase>

namespace qx {

// Adds the counts, the title index and their triggers to data.sdb when any of
// them is missing (all of them are made again from the rows, in one
// transaction). False when they could not be made (a SQLite without FTS5, a
// read-only file): the file is then left as it was and the windows count and
// search the rows themselves.
bool EnsureListIndexes(const QSqlDatabase& data);

// True when data.sdb carries the counts and the title index (with their
// triggers) that EnsureListIndexes makes.
bool HasListIndexes(const QSqlDatabase& data);

} // namespace qx
