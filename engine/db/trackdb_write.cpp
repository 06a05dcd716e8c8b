// Writing the track database: inserts, updates and deletes.
#include "db/dbconnection.h"
#include "db/trackdb.h"

#include <QDebug>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Longest statement the column updates may build, as their callers were
// written against a 512-byte text.
constexpr size_t kMaxStatement = 511;

// Steps a prepared statement once; its result is the finalize result.
int runOnce(trackdb::Statement& statement)
{
    statement.step();
    return statement.finish();
}

// text as a JSON string: quoted, with quotes, backslashes and control
// characters escaped; other bytes, UTF-8 included, as they are.
void appendJsonText(std::string& out, const char* text)
{
    out += '"';
    for (const char* p = text; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *p;
        } else if (byte < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += *p;
        }
    }
    out += '"';
}

} // namespace

int InsertDataToDB(const char* name, const char* artist, const char* album,
                   const char* totalTime, const char* size, const char* location,
                   const char* persistentId, const char* year, const char* genre,
                   const char* bitrate, int trackId, int type)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    trackdb::Statement insert(db, "insert into TracksTable values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (insert.prepareResult() != SQLITE_OK) {
        qDebug("InsertTracksTable_kwr() Failed! %d", insert.prepareResult());
        return insert.prepareResult();
    }
    insert.bindInt(1, trackId);
    insert.bindTextOrEmpty(2, persistentId);
    insert.bindTextOrEmpty(3, name);
    insert.bindTextOrEmpty(4, totalTime);
    insert.bindTextOrEmpty(5, artist);
    insert.bindTextOrEmpty(6, album);
    insert.bindTextOrEmpty(7, size);
    insert.bindTextOrEmpty(8, location);
    insert.bindNull(9);    // ArtData
    insert.bindNull(10);   // ArtPath
    insert.bindInt(11, 0); // Absence
    insert.bindInt(12, 0); // State
    insert.bindInt(13, 0); // RepeatID
    insert.bindInt(14, type);
    insert.bindTextOrEmpty(15, year);
    insert.bindTextOrEmpty(16, genre);
    insert.bindTextOrEmpty(17, bitrate);
    insert.bindNull(18);   // TrashPath
    insert.bindTextOrEmpty(19, name);
    insert.bindTextOrEmpty(20, artist);
    insert.bindTextOrEmpty(21, album);
    insert.bindTextOrEmpty(22, year);
    insert.bindTextOrEmpty(23, genre);
    const int result = runOnce(insert);
    if (result != SQLITE_OK)
        qDebug("sqlite3_finalize() Failed! %d", result);
    return result;
}

int UpdateValueToDB(const char* persistentId, int type, const char* column,
                    const char* text, long long value, DBUpdateRule rule)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    const char* name = trackdb::tableColumn(column);
    if (!persistentId || !name)
        return DB_ERR_ARGUMENT;
    char sql[512];
    snprintf(sql, sizeof sql, "update TracksTable set %s = ? where\t\t\tPersistentID = ? and Type = ?", name);
    trackdb::Statement update(db, sql);
    if (text)
        update.bindText(1, text);
    else
        update.bindInt(1, value);
    update.bindText(2, persistentId);
    update.bindInt(3, type);
    const int result = runOnce(update);
    if (result != SQLITE_OK) {
        qDebug("sql Failed:%d sql:%s", result, sql);
        return result;
    }
    // The call lock keeps other threads' statements off the connection, so
    // this count is our statement's.
    if (rule == DB_MUST_CHANGE && sqlite3_changes(db) == 0) {
        qDebug("sql changed no row: PID:%s Type:%d sql:%s", persistentId, type, sql);
        return DB_ERR_NO_ROW_CHANGED;
    }
    return DB_OK;
}

int UpdateStatesToDB(int count, const char* const* persistentIds, const int* types, const int* states)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    if (count < 0 || (count > 0 && (!persistentIds || !types || !states)))
        return DB_ERR_ARGUMENT;
    // A bulk tick gives tens of thousands of rows a few words: each word
    // goes to its rows in one statement, whose loop runs inside SQLite,
    // where a statement per row paid its start and end every time.
    // A row named twice keeps the last word given, as the tracks in memory do.
    std::map<std::pair<int, int>, std::string> idsByWord;
    std::set<std::pair<std::string_view, int>> named;
    for (int i = count - 1; i >= 0; --i) {
        const char* id = persistentIds[i] ? persistentIds[i] : "";
        if (!named.insert({id, types[i]}).second)
            continue;
        std::string& ids = idsByWord[{states[i], types[i]}];
        ids += ids.empty() ? '[' : ',';
        appendJsonText(ids, id);
    }
    trackdb::Statement update(db, "update TracksTable set State = ? where PersistentID in "
                                  "(select value from json_each(?)) and Type = ?");
    if (update.prepareResult() != SQLITE_OK)
        return update.prepareResult();
    for (auto& [word, ids] : idsByWord) {
        ids += ']';
        sqlite3_stmt* statement = update.get();
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, word.first);
        sqlite3_bind_text(statement, 2, ids.c_str(), int(ids.size()), SQLITE_STATIC);
        sqlite3_bind_int(statement, 3, word.second);
        if (const int result = sqlite3_step(statement); result != SQLITE_DONE) {
            qDebug("Update State Failed:%d %s", result, sqlite3_errmsg(db));
            return result;
        }
    }
    return update.finish();
}

int UpdateMultiValuesToDB(const char* persistentId, int type, const char* const* columns,
                          const char* const* values, int count)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    if (!persistentId || !columns || !values || count <= 0)
        return DB_ERR_ARGUMENT;
    std::string sql = "update TracksTable set ";
    for (int i = 0; i < count; ++i) {
        const char* name = trackdb::tableColumn(columns[i]);
        if (!name)
            return DB_ERR_ARGUMENT;
        if (i > 0)
            sql += ',';
        sql.append(name).append(" =?");
    }
    sql += " where PersistentID = ? and Type = ?";
    if (sql.size() > kMaxStatement)
        return DB_ERR_QUERY;
    trackdb::Statement update(db, sql.c_str());
    for (int i = 0; i < count; ++i)
        update.bindText(i + 1, values[i]);
    update.bindText(count + 1, persistentId);
    update.bindInt(count + 2, type);
    const int result = runOnce(update);
    if (result != SQLITE_OK)
        qDebug("sql Failed:%d sql:%s", result, sql.c_str());
    return result;
}

int UpdateArtworkDataToDB(const char* persistentId, int type, const char* artPath,
                          const void* data, int length)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    if (!persistentId || !data || length <= 0)
        return DB_ERR_ARGUMENT;
    trackdb::Statement update(db, "update TracksTable set ArtData = ?,ArtPath = ? \t\t\t\t where PersistentID = ? and Type = ?");
    update.bindBlob(1, data, length);
    update.bindText(2, artPath);
    update.bindText(3, persistentId);
    update.bindInt(4, type);
    const int result = runOnce(update);
    if (result != SQLITE_OK)
        qDebug("UpdateArtworkData Failed:%d pPID:%s Type:%d", result, persistentId, type);
    return result;
}

int UpdateAllMusicStateToDB(int bits, int on)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    // Only the rows whose word changes: a Check All over a list the user
    // mostly left ticked rewrites the few it unticked, not every track.
    const char* sql = on ? "update TracksTable set State = State | ?1 where State & ?1 != ?1"
                         : "update TracksTable set State = State & ~?1 where State & ?1 != 0";
    trackdb::Statement update(db, sql);
    update.bindInt(1, bits);
    const int result = runOnce(update);
    if (result != SQLITE_OK)
        qDebug("Update TracksTable Failed:%d %s sql:%s", result, sqlite3_errmsg(db), sql);
    return result;
}

int StoreLibraryTrackCount(int count)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    char* message = nullptr;
    int result = trackdb::exec(db, "create table if not exists LibraryTable (TrackCount integer);"
                                   "delete from LibraryTable", &message);
    if (result == SQLITE_OK) {
        trackdb::Statement insert(db, "insert into LibraryTable (TrackCount) values (?)");
        insert.bindInt(1, count);
        result = runOnce(insert);
    }
    if (result != SQLITE_OK)
        qDebug("StoreLibraryTrackCount Failed:%d %s", result, message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return result;
}

int DeleteDataFromDB(const char* persistentId, int type)
{
    std::lock_guard<std::mutex> guard(trackdb::callLock());
    sqlite3* db = trackdb::handle();
    if (!db)
        return DB_ERR_NO_CONNECTION;
    if (!persistentId)
        return DB_ERR_ARGUMENT;
    const char* sql = "delete from TracksTable where\t\t\tPersistentID = ? and Type = ?";
    trackdb::Statement remove(db, sql);
    remove.bindText(1, persistentId);
    remove.bindInt(2, type);
    const int result = runOnce(remove);
    if (result != SQLITE_OK)
        qDebug("DeleteData Failed:%d %s\nsql = %s", result, sqlite3_errmsg(db), sql);
    return result;
}
