#include "syncfaults.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

syncfaults::Hook& currentHook()
{
    static syncfaults::Hook hook;
    return hook;
}

syncfaults::LockHook& currentLockHook()
{
    static syncfaults::LockHook hook;
    return hook;
}

syncfaults::AttributeHook& currentAttributeHook()
{
    static syncfaults::AttributeHook hook;
    return hook;
}

syncfaults::RenameHook& currentRenameHook()
{
    static syncfaults::RenameHook hook;
    return hook;
}

// An atomic flag, so it is set and read without the mutex. setExclusiveLockNeedsWriting writes it
// and every flock reads it.
std::atomic<bool>& exclusiveNeedsWriting()
{
    static std::atomic<bool> on{false};
    return on;
}

// systemName is the attribute name callers use, and userName is the one really kept on disk. An
// empty systemName turns the translation off.
struct StandIn {
    QByteArray systemName;
    QByteArray userName;
};

StandIn& currentStandIn()
{
    static StandIn standIn;
    return standIn;
}

// readlink does not end its result with a NUL, so the returned length builds the QByteArray. A
// failed or empty readlink gives a null QString, and the hook receives that as the path.
QString pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// A copy taken under the lock, called without it: a hook may wait for the test.
template <typename T>
T hookOf(const T& current)
{
    std::lock_guard<std::mutex> guard(hookLock());
    return current;
}

bool syncAllowed(int fd)
{
    const syncfaults::Hook hook = hookOf(currentHook());
    if (hook && !hook(pathOf(fd))) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

void syncfaults::setHook(Hook hook)
{
    std::lock_guard<std::mutex> guard(hookLock());
    currentHook() = std::move(hook);
}

void syncfaults::setLockHook(LockHook hook)
{
    std::lock_guard<std::mutex> guard(hookLock());
    currentLockHook() = std::move(hook);
}

void syncfaults::setAttributeHook(AttributeHook hook)
{
    std::lock_guard<std::mutex> guard(hookLock());
    currentAttributeHook() = std::move(hook);
}

void syncfaults::setRenameHook(RenameHook hook)
{
    std::lock_guard<std::mutex> guard(hookLock());
    currentRenameHook() = std::move(hook);
}

void syncfaults::setExclusiveLockNeedsWriting(bool on)
{
    exclusiveNeedsWriting() = on;
}

void syncfaults::setAttributeStandIn(const QByteArray& systemName, const QByteArray& userName)
{
    std::lock_guard<std::mutex> guard(hookLock());
    currentStandIn() = StandIn{systemName, userName};
}

namespace {

// The hook runs before the system call, so whatever it does, such as saving into the target or
// renaming another file over it, lands before this rename does. For renameat2 it gets the names as
// given, not resolved against the folder descriptors.
void beforeRename(const char* from, const char* to)
{
    const syncfaults::RenameHook hook = hookOf(currentRenameHook());
    if (hook)
        hook(QFile::decodeName(from), QFile::decodeName(to));
}

// The name the file system underneath keeps an attribute by.
QByteArray storedName(const char* name)
{
    // Only a name equal to systemName is swapped. While systemName is empty, every name passes
    // through unchanged, so an empty userName is never used.
    const StandIn standIn = hookOf(currentStandIn());
    return !standIn.systemName.isEmpty() && standIn.systemName == name ? standIn.userName : QByteArray(name);
}

} // namespace

// Seen from the dynamic symbol table too, so that the stand-ins also come
// before the C library's for a shared library the program links (the
// project builds with hidden symbols).
#define SYNCFAULTS_STAND_IN extern "C" __attribute__((visibility("default")))

// Calling ::fsync here would find this same exported function again, so the kernel is reached
// directly through syscall.
SYNCFAULTS_STAND_IN int fsync(int fd)
{
    return syncAllowed(fd) ? int(::syscall(SYS_fsync, fd)) : -1;
}

SYNCFAULTS_STAND_IN int fdatasync(int fd)
{
    return syncAllowed(fd) ? int(::syscall(SYS_fdatasync, fd)) : -1;
}

// The lock hook comes first, and any nonzero answer becomes errno. Only then does the NFS-like
// rule apply: with the flag on, LOCK_EX, with or without LOCK_NB, through a descriptor whose
// access mode is O_RDONLY fails with EBADF. LOCK_UN has no LOCK_EX bit, so unlocking always passes
// that rule.
SYNCFAULTS_STAND_IN int flock(int fd, int operation)
{
    const syncfaults::LockHook hook = hookOf(currentLockHook());
    if (const int refused = hook ? hook(pathOf(fd)) : 0) {
        errno = refused;
        return -1;
    }
    if (exclusiveNeedsWriting() && (operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return int(::syscall(SYS_flock, fd, operation));
}

SYNCFAULTS_STAND_IN int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    const syncfaults::AttributeHook hook = hookOf(currentAttributeHook());
    // The hook sees the name the caller passed, before translation. The kernel gets the stored
    // name.
    if (const int refused = hook ? hook(pathOf(fd), QByteArray(name)) : 0) {
        errno = refused;
        return -1;
    }
    return int(::syscall(SYS_fsetxattr, fd, storedName(name).constData(), value, size, flags));
}

SYNCFAULTS_STAND_IN ssize_t getxattr(const char* path, const char* name, void* value, size_t size)
{
    return ssize_t(::syscall(SYS_getxattr, path, storedName(name).constData(), value, size));
}

// The stand-in's user attribute is listed under the system name it stands for.
SYNCFAULTS_STAND_IN ssize_t listxattr(const char* path, char* list, size_t size)
{
    const StandIn standIn = hookOf(currentStandIn());
    const ssize_t got = ssize_t(::syscall(SYS_listxattr, path, list, size));
    if (got <= 0 || !list || standIn.systemName.isEmpty())
        return got;
    QList<QByteArray> names = QByteArray(list, got).split('\0');
    QByteArray shown;
    for (const QByteArray& name : names)
        if (!name.isEmpty())
            shown += (name == standIn.userName ? standIn.systemName : name) + '\0';
    // The system name can be longer than the user name it replaces, so the rebuilt list may not
    // fit the caller's buffer. That case answers ERANGE, as the kernel does for a short buffer.
    if (size_t(shown.size()) > size) {
        errno = ERANGE;
        return -1;
    }
    std::memcpy(list, shown.constData(), size_t(shown.size()));
    return ssize_t(shown.size());
}

SYNCFAULTS_STAND_IN int rename(const char* from, const char* to)
{
    beforeRename(from, to);
    // With no flags and AT_FDCWD for both names, renameat2 behaves as a plain rename.
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

SYNCFAULTS_STAND_IN int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    beforeRename(from, to);
    return int(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}
