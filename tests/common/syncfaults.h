// The disk's answer to fsync, fdatasync, flock, rename and the extended
// attribute calls, in this process: the
// test program's own functions stand in front of the C library's for
// everything linked into it (the engine's and the platform layers' static
// libraries among them, and the engine's shared library), so a test may fail the sync of a chosen file or
// folder, as a failing disk does, or hold a writer there, refuse a lock as
// a file system without locks does, refuse an exclusive lock through a
// descriptor open only for reading as NFS does, act at the very moment of
// a rename, refuse an extended attribute as a file system does whose room
// for them is full, and show a user attribute as the system attribute a
// share keeps its ACL in.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace syncfaults {

// Called with the path of what is about to be synced, on the syncing
// thread; false makes the sync fail with EIO. Null: every sync goes through.
using Hook = std::function<bool(const QString& path)>;
void setHook(Hook hook);

// Called with the path of what is about to be locked or unlocked with
// flock; 0 lets the call through, else it fails with that errno (ENOLCK,
// EOPNOTSUPP: a share without a lock service). Null: every call goes through.
using LockHook = std::function<int(const QString& path)>;
void setLockHook(LockHook hook);

// Called with the path of the file and the name of the extended attribute
// about to be set with fsetxattr; 0 lets the call through, else it fails
// with that errno (ENOSPC: no room left for attributes). Null: every call
// goes through.
using AttributeHook = std::function<int(const QString& path, const QByteArray& name)>;
void setAttributeHook(AttributeHook hook);

// Called with both paths as given just before a rename (rename and
// renameat2: a replacing rename and an exchange alike) reaches the
// system, on the renaming thread: another program may act in that last
// instant. Null: none.
using RenameHook = std::function<void(const QString& from, const QString& to)>;
void setRenameHook(RenameHook hook);

// As NFS does: an exclusive flock through a descriptor open only for
// reading fails with EBADF. Off by default.
void setExclusiveLockNeedsWriting(bool on);

// The file system seen through getxattr, listxattr and fsetxattr keeps the
// attribute systemName (a share's ACL, such as "system.nfs4_acl") as the
// user attribute userName underneath, which a test can set and read back
// on any file system that keeps user attributes. Empty names: none.
void setAttributeStandIn(const QByteArray& systemName, const QByteArray& userName);

} // namespace syncfaults
