// libFuzzer target over the zip reader: outside archive bytes read as a
// central directory, then every member extracted. Run it with
// scripts/fuzz zip.

#include "links/Transport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const LibrarySource::ZipArchive archive(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        for (const auto& member : archive.members) {
            try {
                archive.extract(member.name, 1 << 20);
            } catch (const Failure&) {
            }
        }
    } catch (const Failure&) {
    }
    return 0;
}
