// libFuzzer target over the backup unpacker: outside archive bytes unpacked
// into a folder inside a parent of its own, with small limits so a run
// stays fast. Anything that appears in the parent beside the folder is a
// finding. Run it with scripts/fuzz backup.

#include "import/LibraryImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Qt's warnings about odd file names would flood the run.
const bool quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir base;
    const QString archive = base.filePath(QStringLiteral("input.zip"));
    const QString parent = base.filePath(QStringLiteral("parent"));
    const QString target = parent + QStringLiteral("/target");
    QDir(parent).removeRecursively();
    QDir().mkpath(target);
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const LibraryImport::UnpackLimits limits{64, 4 << 20, 1 << 20};
    try {
        LibraryImport::unpackZip(archive, target, limits);
    } catch (const Failure&) {
    }
    const QStringList beside =
        QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList aboveParent =
        QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("target")} ||
        aboveParent != QStringList{QStringLiteral("input.zip"), QStringLiteral("parent")}) {
        std::fprintf(stderr, "the unpacker wrote beside its folder: %s | %s\n", qPrintable(beside.join(u',')),
                     qPrintable(aboveParent.join(u',')));
        std::abort();
    }
    return 0;
}
