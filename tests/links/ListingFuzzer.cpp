// libFuzzer target over the listing parsers of linked libraries: the same
// outside bytes as a GitHub tree, a Cloud Storage page and an S3 page. Run it
// with scripts/fuzz listings.

#include "links/Transport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        LibrarySource::treeEntries(bytes);
    } catch (const Failure&) {
    }
    try {
        LibrarySource::parseGCSPage(bytes, QStringLiteral("fonts/"));
    } catch (const Failure&) {
    }
    LibrarySource::S3ListParser parser;
    parser.parse(bytes);
    return 0;
}
