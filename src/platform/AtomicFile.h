#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// A file written whole or not at all. The bytes go to a file of their own in
// the target's folder (unnamed while it is written, so a crash leaves nothing
// and no folder watcher sees it half written; a hidden named one where the
// file system has no unnamed files); every write is checked where
// it is made, the file is synced to disk, and only then does it take the
// target's name, in one step. On any failure the target keeps what it held,
// the new bytes vanish, and errorString() says why in the system's words.
//
// Used in one step through save(), or piece by piece (a download, a copy):
// open(), write() as often as needed, commit(). Destroying it uncommitted
// discards what was written.
class AtomicFile final {
public:
    enum class Mode {
        // An existing file is replaced, keeping its permissions; a link at
        // the path is followed and the file it names replaced, as an editor
        // saves through a link.
        replace,
        // An existing file or link at the path is replaced; a link is never
        // written through.
        replaceLink,
        // Only a new file: a path already taken fails ("File exists") and is
        // left alone, even when it was taken while the bytes were written.
        create,
    };

    enum class Sync {
        // The file, then its folder, reach the disk before commit() returns.
        eachFile,
        // commit() names the file without waiting for the disk: for a batch
        // of copies, which syncFileSystem() makes durable at once afterwards.
        // A crash still leaves no cut file; only a power cut before that
        // sync can.
        later,
    };

    explicit AtomicFile(QString path, Mode mode = Mode::replace, Sync sync = Sync::eachFile);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Prepares the new file; false, with the reason, when the target cannot
    // be written: its folder refuses, or a folder, FIFO, device or socket (or
    // a file that may not be written) stands at the path.
    bool open();
    // Writes all of `bytes`; false when the system takes fewer (a full disk).
    bool write(QByteArrayView bytes);
    // Syncs the bytes to disk and puts the file in the target's place; false
    // when any write failed or the file cannot take the target's name.
    bool commit();
    // Drops what was written; the target stays as it was.
    void discard();

    bool isOpen() const { return descriptor_ >= 0; }
    // Why the last step failed, in the system's words ("No space left on
    // device"); empty while nothing failed.
    const QString& errorString() const { return error_; }
    // The path the file is (or was) written to: the target, or the file a
    // link there names.
    const QString& finalPath() const { return final_; }

    // Writes `bytes` to `path` in one step; nothing when done, the system's
    // reason otherwise.
    static std::optional<QString> save(const QString& path, QByteArrayView bytes, Mode mode = Mode::replace);

    // Puts everything written on the file system holding `folder` on disk:
    // the end of a batch written with Sync::later. Nothing when done, the
    // system's reason otherwise (a write the disk failed since).
    static std::optional<QString> syncFileSystem(const QString& folder);

private:
    bool fail(int error);
    bool failWith(const QString& reason);
    bool resolveTarget();
    bool checkTarget();
    bool openUnnamed();
    bool openNamed();
    bool placeNamed(const QByteArray& name);

    QString path_;
    Mode mode_;
    Sync sync_;
    QString final_;
    QString error_;
    int descriptor_ = -1;
    // The name the file is written under when the folder takes no unnamed
    // files; empty for an unnamed one.
    QByteArray temporary_;
    // Permissions of the file replaced, kept by the new one.
    std::optional<unsigned> keptMode_;
    bool failed_ = false;
};
