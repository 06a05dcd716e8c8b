// Long background work on the track database's shared connection (the save
// after an analysis) beside the user's own writes. On one connection every
// statement joins the transaction that is open, whichever thread runs it:
// a tick or an edit made while a long savepoint is open would be rolled
// back with it (a full disk) or lost with it (a kill), though its caller
// was told it was stored. So the batch writes in parts, and a write that
// takes its turn (DBWriteTurn) waits for the batch to commit the part it
// holds; it then runs in no transaction of ours, committed when it returns,
// and the batch goes on in a new part once no write waits.
#pragma once

#include "db/dbsavepoint.h"

#include <optional>

class DBBatch
{
public:
    // Waits for the writes under way, then opens the first part. Never
    // inside a transaction of the application's: a part's commit must be
    // the file's. name: as DBSavepoint's.
    explicit DBBatch(const char* name);
    // Rolls back the open part unless committed; the writes that wait go on.
    ~DBBatch();
    DBBatch(const DBBatch&) = delete;
    DBBatch& operator=(const DBBatch&) = delete;

    // 0 while a part is open, else why not (as DBSavepoint::status).
    int status() const;
    // Between two steps of the batch, on its own thread, with no lock held
    // that a waiting write takes: when a write waits, commits the part,
    // lets every waiting write run and opens the next part; *committed says
    // whether it did so, so that all the batch wrote until now is in the
    // file. 0, or the commit's failure (the batch must end then).
    int giveWay(bool* committed);
    // Commits the open part: as DBSavepoint::commit.
    int commit();
    // Whether a write waits for its turn.
    static bool writeWaiting();

private:
    void open();

    const char* m_name;
    std::optional<DBSavepoint> m_part;
};

// Held around one of the user's writes (a tick, an edit, a result of a
// lookup), taken before any lock the batch's steps take. Waits while a
// batch holds a part open; on the batch's own thread it waits for nothing
// and its writes go into the batch's part.
class DBWriteTurn
{
public:
    DBWriteTurn();
    ~DBWriteTurn();
    DBWriteTurn(const DBWriteTurn&) = delete;
    DBWriteTurn& operator=(const DBWriteTurn&) = delete;

private:
    bool m_counted = false;
};
