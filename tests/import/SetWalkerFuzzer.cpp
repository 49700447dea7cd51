// libFuzzer target over the set export readers: outside bytes read as a
// property list or XML tree and walked for sets, and read as a text export.
// Run it with scripts/fuzz sets.

#include "import/LibraryImport.h"

#include <QtGlobal>

#include <cstdint>

namespace {
// Qt's warnings about odd file names would flood the run.
const bool quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<QVariant> tree = LibraryImport::readTree(bytes))
        LibraryImport::sets(*tree);
    LibraryImport::suitcaseTextPlan(QString::fromUtf8(bytes));
    return 0;
}
