#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

// The values of the font catalog that the model holds for the views. The
// catalog's client and its operations come with the catalog itself; with no
// catalog loaded these stay empty and the model lists library families only.

// The catalog providers; stored and shown as "Google Fonts".
enum class FontProvider { google };

QString toString(FontProvider provider);
std::optional<FontProvider> fontProviderFromString(const QString& text);
const std::array<FontProvider, 1>& allFontProviders();

namespace GoogleFonts {

// One variation axis of a catalog family.
struct Axis {
    QString tag;
    double min = 0;
    double max = 0;

    bool operator==(const Axis&) const = default;
};

// One family of the catalog.
struct Family {
    QString family;
    QString category;
    QString lastModified;
    int popularity = 0;
    QStringList fonts; // style keys
    QStringList designers;
    std::optional<QString> stroke;
    std::optional<QStringList> classifications;
    std::optional<std::vector<Axis>> axes;

    bool operator==(const Family&) const = default;
};

} // namespace GoogleFonts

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

// Catalog families waiting for the user's confirmation before they are
// downloaded. Has no equality: every assignment of one is announced.
struct PendingGoogleAdd {
    QUuid id;
    QStringList names;
    bool temporary = false;
};
