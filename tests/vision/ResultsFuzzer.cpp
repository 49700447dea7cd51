// libFuzzer target over what the vision service sends back besides answers:
// a batch's results in JSON Lines, a batch status, an error body and a
// "retry-after" value. Run it with scripts/fuzz visionresults.

#include "vision/ClaudeClient.h"

#include <QJsonDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ClaudeClient::parseResults(bytes);
    ClaudeClient::BatchStatus::fromJson(QJsonDocument::fromJson(bytes).object());
    ClaudeClient::errorMessage(bytes);
    ClaudeClient::retryAfterSeconds(bytes);
    return 0;
}
