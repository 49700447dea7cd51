/*
 * Passes each call to the keyring under one fixed service name, so the caller's key alone tells
 * one token from another.
 */
#include "links/TokenStore.h"

#include "platform/Keyring.h"

const QString KeychainTokens::service = QStringLiteral("kestova-github");

std::optional<QString> KeychainTokens::read(const QString& key) {
    return Keyring::readText(service, key);
}

bool KeychainTokens::save(const QString& token, const QString& key) {
    return Keyring::saveText(service, key, token);
}

void KeychainTokens::remove(const QString& key) {
    Keyring::remove(service, key);
}
