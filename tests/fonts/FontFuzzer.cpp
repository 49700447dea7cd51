// libFuzzer target over everything that reads outside font bytes: the sfnt
// directory and name table reader, the name repair, and whole-file reading
// through FreeType (faces, names, traits, caps-only, axes, foundry facts).
// Run it with scripts/fuzz.

#include "fonts/FontAxes.h"
#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"
#include "fonts/FoundryGuess.h"
#include "fonts/Sfnt.h"
#include "platform/FontFace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A private data folder, so repaired copies land in a temporary place.
struct Scratch {
    QTemporaryDir dir;
    QString font;
    Scratch() {
        ::setenv("XDG_DATA_HOME", QFile::encodeName(dir.path()).constData(), 1);
        font = dir.path() + QStringLiteral("/fonts/Fuzz-BoldItalic.ttf");
        QDir().mkpath(dir.path() + QStringLiteral("/fonts"));
    }
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

void fuzzSfnt(QByteArrayView font) {
    const std::vector<Sfnt::Entry> entries = Sfnt::tableDirectory(font);
    for (const Sfnt::Entry& entry : entries) {
        if (entry.tag == QLatin1String("name")) {
            const auto records = Sfnt::nameRecords(font, entry.offset, entry.length);
            for (const auto& record : records) {
                check(record.bytes.size() <= 0xFFFF, "name record longer than its field");
                (void)Sfnt::nameText(record);
            }
            (void)Sfnt::usableName(6, records);
        }
    }
    const int tables = Sfnt::uint16(font, 4);
    (void)FontRepair::needsOpenTypeTag(
        font.first(std::min<qsizetype>(12 + 16 * std::min(tables, 64), font.size())));
    (void)FontRepair::hasBrokenNames(font);
    if (const auto rebuilt = Sfnt::replacingNames(font, QStringLiteral("Fuzz-BoldItalic"))) {
        // A rebuilt font keeps its table count and lays out every table
        // inside itself on a four-byte boundary.
        const auto again = Sfnt::tableDirectory(*rebuilt);
        check(again.size() == entries.size(), "rebuilt font lost tables");
        check(rebuilt->size() % 4 == 0, "rebuilt font is not padded");
        for (const auto& entry : again) {
            check(entry.offset % 4 == 0, "rebuilt table is not aligned");
            check(entry.offset + entry.length <= rebuilt->size(), "rebuilt table outside the font");
        }
        (void)FontRepair::hasBrokenNames(*rebuilt);
    }
}

void fuzzFile(const uint8_t* data, size_t size) {
    Scratch& s = scratch();
    {
        QFile file(s.font);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const FileRecord record =
        FontReader::readFile(s.font, {static_cast<std::int64_t>(size), 0, 0, false});
    check(record.hash.size() == 64, "a readable file has a hash");
    for (std::size_t i = 0; i < record.faces.size() && i < 4; ++i) {
        const int index = record.faces[i].faceIndex;
        (void)FontAxes::axes(s.font, index);
        (void)FoundryGuess::guess(FoundryGuess::facts(s.font, index), {});
        if (auto face = FontReader::font(s.font, index, 16)) {
            FontFace::Face varied = FontAxes::font(std::move(*face), {{0x77676874, 650}});
            (void)varied.glyphMetrics(varied.glyphIndex(U'A'));
        }
    }
    // Repaired copies are named after the file's time; keep the folder small.
    QDir(FontRepair::repairedFolder()).removeRecursively();
    // Every input is a new file: cached face lists would only look like
    // leaks to the fuzzer's leak check.
    FontFace::forgetFaceLists();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) {
        return 0;
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzzSfnt(bytes);
    fuzzFile(data, size);
    return 0;
}
