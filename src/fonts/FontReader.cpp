#include "fonts/FontReader.h"

#include "platform/MappedFile.h"

#include <openssl/evp.h>

#include <memory>

namespace FontReader {

const QSet<QString>& fontExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("ttf"),   QStringLiteral("otf"),  QStringLiteral("ttc"),
        QStringLiteral("otc"),   QStringLiteral("dfont"), QStringLiteral("woff"),
        QStringLiteral("woff2")};
    return extensions;
}

QString fileHash(const QString& path) {
    const std::shared_ptr<const MappedFile> file = MappedFile::open(path);
    if (!file) {
        return {};
    }
    file->adviseSequential();
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(file->data(), file->size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return {};
    }
    return hexDigest(digest);
}

QString hexDigest(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    QString text(64, Qt::Uninitialized);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[static_cast<qsizetype>(2 * i)] = QLatin1Char(digits[digest[i] >> 4]);
        text[static_cast<qsizetype>(2 * i + 1)] = QLatin1Char(digits[digest[i] & 0xF]);
    }
    return text;
}

} // namespace FontReader
