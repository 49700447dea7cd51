#include "links/TokenStore.h"

#include "platform/Keyring.h"

const QString KeychainTokens::service = QStringLiteral("font-manager-github");

std::optional<QString> KeychainTokens::read(const QString& key) {
    const std::optional<QByteArray> bytes = Keyring::read(service, key);
    if (!bytes) {
        return std::nullopt;
    }
    const QString token = QString::fromUtf8(*bytes);
    if (token.toUtf8() != *bytes) {
        return std::nullopt;
    }
    return token;
}

bool KeychainTokens::save(const QString& token, const QString& key) {
    return Keyring::save(service, key, token.toUtf8());
}

void KeychainTokens::remove(const QString& key) {
    Keyring::remove(service, key);
}
