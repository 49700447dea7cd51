#pragma once

#include "platform/FontFace.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Names a font's foundry from what the file says about its maker, preferring
// a name the library already uses.
namespace FoundryGuess {

// What one face says about its maker; each text empty when the font is silent.
struct Facts {
    QString manufacturer;
    QString designer;
    QString copyright;
    QString vendorID;

    bool operator==(const Facts&) const = default;
};

// The guess when nothing usable is found.
extern const QString unknown;

// Foundry names that count as no foundry.
const QSet<QString>& unknownNames();

// Foundries by upper-case OS/2 vendor ID.
const QHash<QString, QString>& vendors();

// Known foundry names by their lowercase form; the first of two names that
// differ only in case wins.
using KnownLookup = QHash<QString, QString>;
KnownLookup knownLookup(const QStringList& knownNames);

// The facts of a face of a font file; an index beyond the faces reads the
// last face, a negative one the first.
Facts facts(const QString& path, int faceIndex);
// The facts of a face already open.
Facts facts(const FontFace::Face& face);

QString guess(const Facts& facts, const QStringList& knownNames);

bool isUnknown(const QString& name);

// White space runs made one space, punctuation trimmed at both ends, NFC.
QString clean(const QString& text);

// The known name the text stands for, or nothing.
std::optional<QString> knownFoundry(const QString& text, const KnownLookup& lookup);

// The holder's name taken out of a copyright text (possibly empty).
QString copyrightHolder(const QString& copyright);

} // namespace FoundryGuess
