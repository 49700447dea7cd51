// libFuzzer target over the keyed-archive reader and the collection file
// decoding on top of it. Run it with scripts/fuzz keyedarchive.

#include "import/KeyedArchive.h"
#include "import/LibraryImport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        LibraryImport::FontBookCollection::read(bytes);
    } catch (const Failure&) {
    }
    return 0;
}
