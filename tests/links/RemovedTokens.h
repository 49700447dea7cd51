#pragma once

#include "links/TokenStore.h"

#include <QStringList>

#include <optional>

// A token store that holds nothing and notes the keys it is asked to remove.
class RemovedTokens final : public TokenStore {
public:
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool save(const QString&, const QString&) override { return true; }
    void remove(const QString& key) override { removed.append(key); }
    QStringList removed;
};
