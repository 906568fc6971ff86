#pragma once

// An SQLite VFS for connections that copy a whole database file through the online backup
// API: the copies that cannot be taken byte for byte (a file in WAL mode, a header that such a
// copy cannot take as it stands; see DatabaseCopy.cpp). The backup API reads and writes one
// page per system call; over this VFS the main database file is read ahead in large pieces and
// consecutive writes go out as large ones: far fewer system calls, the same content. The
// source of every copy is opened through it, so that the backup API, when it is the one to
// copy, reads ahead.
//
// Only the main database file goes through it (a journal or WAL file is the system VFS's
// own). Read-ahead data is kept only while the connection holds its lock on the file, and
// never for a file in WAL mode. Buffered writes go out before any read, size query, sync,
// truncation, lock change or close, so the connection always reads what it wrote; a write
// that fails on its way out fails the sync, so the connection copying must sync at commit
// (synchronous not OFF) to learn of it.

namespace purgeval::engine {

// The VFS's name for sqlite3_open_v2, registered (not as the default) on first use. With
// durable false, a sync writes out the buffered writes but does not wait for the disk: for a
// working copy that a crash may lose.
const char *copyVfs(bool durable = true);

} // namespace purgeval::engine
