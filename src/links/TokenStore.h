#pragma once

#include <QString>

#include <optional>

// Access tokens of linked libraries, one per link's folder name. Tokens
// never go into a manifest or any other file of the program.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    // Replaces any token under the key; true only when the new one is stored.
    virtual bool save(const QString& token, const QString& key) = 0;
    virtual void remove(const QString& key) = 0;
};

// The tokens in the user's keyring: service "kestova-github" for every
// kind of link, account the key, the token's UTF-8 bytes as the secret.
class KeychainTokens final : public TokenStore {
public:
    static const QString service;

    std::optional<QString> read(const QString& key) override;
    bool save(const QString& token, const QString& key) override;
    void remove(const QString& key) override;
};
