#pragma once

#include "links/LibrarySource.h"

#include <QByteArray>

#include <map>
#include <string>

namespace testsupport {

// A repository's file tree as the hosting service's tree call answers it:
// every file a blob with its path, its git hash and its size.
inline std::string gitTreeJson(const std::map<std::string, std::string>& files) {
    std::string body = R"({"tree": [)";
    bool first = true;
    for (const auto& [path, bytes] : files) {
        body += (first ? "" : ",") + std::string(R"({"type": "blob", "path": ")") + path + R"(", "sha": ")" +
                LibrarySource::gitBlobSHA1(QByteArray::fromStdString(bytes)).toStdString() + R"(", "size": )" +
                std::to_string(bytes.size()) + "}";
        first = false;
    }
    return body + "]}";
}

} // namespace testsupport
