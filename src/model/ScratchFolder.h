#pragma once

#include <QDir>
#include <QString>
#include <QUuid>

// A folder of one download in the system's temporary folder: the prefix and a
// new UUID. It is removed with everything in it when the operation ends,
// however it ends; a failure to remove it is ignored.
class ScratchFolder final {
public:
    explicit ScratchFolder(const QString& prefix)
        : path_(QDir(QDir::tempPath()).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces))) {}
    ~ScratchFolder() { QDir(path_).removeRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};
