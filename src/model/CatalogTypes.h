#pragma once

#include "catalog/CatalogRecord.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

// The state of the font catalog that the model holds for the views; the
// catalog's records and providers are in catalog/. With no catalog loaded the
// model lists library families only.

// The state of the catalog load.
struct ProviderLoad {
    enum class State { idle, loading, loaded, failed };
    State state = State::idle;
    QString message; // for failed only

    static ProviderLoad failed(QString message) { return {State::failed, std::move(message)}; }

    // Equal when the states are equal and, for failed, the messages too.
    bool operator==(const ProviderLoad& other) const {
        return state == other.state && (state != State::failed || message == other.message);
    }
};

// How far a running add of catalog families is: the family downloading, of
// how many, or the import of them all.
struct GoogleAddProgress {
    QString family;
    int index = 1;
    int count = 1;
    bool importing = false;

    bool operator==(const GoogleAddProgress&) const = default;
};

// Catalog families waiting for the user's confirmation before they are
// downloaded. Has no equality: every assignment of one is announced.
struct PendingGoogleAdd {
    QUuid id;
    QStringList names;
    bool temporary = false;
};
