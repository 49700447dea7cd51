// libFuzzer target over the reading of the vision model's replies: the bytes
// as a Messages reply and as the answer text inside it. Run it with
// scripts/fuzz visionreply.

#include "vision/VisionRequest.h"

#include <QJsonDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    VisionRequest::reply(QJsonDocument::fromJson(bytes).object());
    VisionRequest::validate(QString::fromUtf8(bytes));
    return 0;
}
