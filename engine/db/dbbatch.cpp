#include "db/dbbatch.h"

#include "db/trackdb.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Who may write on the shared connection: the batch while it holds a part
// open, the writes with a turn otherwise.
struct Turns
{
    std::mutex mutex;
    std::condition_variable changed;
    bool partOpen = false;        // these under mutex
    std::thread::id batchThread;
    int writing = 0;
    std::atomic<int> waiting{0};  // changed under mutex; read by the batch without it
};

Turns& turns()
{
    static Turns shared;
    return shared;
}

} // namespace

DBBatch::DBBatch(const char* name) : m_name(name)
{
    Turns& t = turns();
    {
        std::unique_lock<std::mutex> lock(t.mutex);
        t.changed.wait(lock, [&t] { return t.writing == 0 && t.waiting == 0; });
        t.partOpen = true;
        t.batchThread = std::this_thread::get_id();
    }
    open();
}

DBBatch::~DBBatch()
{
    // Rolled back before a waiting write may run, or the write would go
    // into the part and back out with it.
    m_part.reset();
    Turns& t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.partOpen = false;
        t.batchThread = std::thread::id();
    }
    t.changed.notify_all();
}

void DBBatch::open()
{
    m_part.emplace(m_name);
}

int DBBatch::status() const
{
    return m_part ? m_part->status() : DB_ERR_NO_CONNECTION;
}

bool DBBatch::writeWaiting()
{
    return turns().waiting.load() > 0;
}

int DBBatch::giveWay(bool* committed)
{
    *committed = false;
    if (!writeWaiting())
        return 0;
    // A part that never opened holds nothing to commit: its writes stood
    // on their own.
    if (status() == 0) {
        const int result = m_part->commit();
        if (result != 0)
            return result;
    }
    m_part.reset();
    *committed = true;
    Turns& t = turns();
    {
        std::unique_lock<std::mutex> lock(t.mutex);
        t.partOpen = false;
        t.changed.notify_all();
        t.changed.wait(lock, [&t] { return t.writing == 0 && t.waiting == 0; });
        t.partOpen = true;
    }
    open();
    return 0;
}

int DBBatch::commit()
{
    return m_part ? m_part->commit() : DB_ERR_NO_CONNECTION;
}

DBWriteTurn::DBWriteTurn()
{
    Turns& t = turns();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (t.partOpen && t.batchThread == std::this_thread::get_id())
        return;
    ++t.waiting;
    t.changed.wait(lock, [&t] { return !t.partOpen; });
    --t.waiting;
    ++t.writing;
    m_counted = true;
}

DBWriteTurn::~DBWriteTurn()
{
    if (!m_counted)
        return;
    Turns& t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        --t.writing;
    }
    t.changed.notify_all();
}
