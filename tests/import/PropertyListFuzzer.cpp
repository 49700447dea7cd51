// libFuzzer target over the property-list reader: outside bytes read as a
// binary or XML property list. Run it with scripts/fuzz plist.

#include "import/PropertyList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    PropertyList::read(bytes);
    PropertyList::readXML(bytes);
    return 0;
}
