// What a file of thousands of named instances costs, step by step as a user
// meets it: reading the file as the index does, a first sync of a library
// folder holding it alone, and showing its family: the styles listed, the
// axes and their instances, and the first faces of the list opened for
// their previews, and the character sets a glyph search reads of every face.
// Prints one "key=value" line per figure, in seconds.
//
//   kestova_instancesbench [--open N] [--dump FILE] FONT
//
// --dump writes the face rows the sync stored to FILE, one a line, and
// stops there: what a change to the reading must keep the same.
//
// scripts/make-fixtures.py writes such files: thousands-instances.ttf
// (5000 instances) and thousands-instances.ttc (three fonts, 9003 faces).

#include "fonts/FontAxes.h"
#include "fonts/FontReader.h"
#include "library/Library.h"
#include "render/PreviewFont.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int opened = 40;
    QString dump;
    while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--open")) {
            opened = args[1].toInt();
        } else if (args[0] == QLatin1String("--dump")) {
            dump = args[1];
        }
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: kestova_instancesbench [--open N] [--dump FILE] FONT\n");
        return 2;
    }
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("Fonts"));
    QDir().mkpath(root);
    const QString path = root + QLatin1Char('/') + QFileInfo(args[0]).fileName();
    if (!QFile::copy(args[0], path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(args[0]));
        return 1;
    }
    const FontReader::Listing listing = FontReader::listFolder(root);

    auto start = Clock::now();
    if (!dump.isEmpty()) {
        Library library(scratch.filePath(QStringLiteral("library.sqlite")),
                        std::make_unique<TagStore>(scratch.filePath(QStringLiteral("tags.json")), std::nullopt,
                                                   std::nullopt));
        library.sync(root, {}, false);
        std::printf("sync.seconds=%.3f\n", secondsSince(start));
        QFile out(dump);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 1;
        }
        library.database().query("SELECT * FROM faces ORDER BY path, face_index", {}, [&](const SQLRow& row) {
            QStringList cells;
            for (int i = 1; i < sqlite3_column_count(row.statement); ++i) {
                cells.append(row.optionalText(i).value_or(QStringLiteral("-")));
            }
            out.write(cells.join(QLatin1Char('|')).toUtf8() + '\n');
        });
        return 0;
    }

    FontFace::forgetFaceLists();
    start = Clock::now();
    const FileRecord record = FontReader::readFile(path, listing.files.value(path));
    std::printf("read.faces=%zu\nread.seconds=%.3f\n", record.faces.size(), secondsSince(start));

    FontFace::forgetFaceLists();
    start = Clock::now();
    const std::size_t listed = FontFace::faceList(path).size();
    std::printf("list.faces=%zu\nlist.seconds=%.3f\n", listed, secondsSince(start));

    FontFace::forgetFaceLists();
    Library library(scratch.filePath(QStringLiteral("library.sqlite")),
                    std::make_unique<TagStore>(scratch.filePath(QStringLiteral("tags.json")), std::nullopt,
                                               std::nullopt));
    start = Clock::now();
    library.sync(root, {}, false);
    std::printf("sync.seconds=%.3f\n", secondsSince(start));

    start = Clock::now();
    const std::int64_t covered = library.fillGlyphCoverage({});
    std::printf("coverage.faces=%lld\ncoverage.seconds=%.3f\n", static_cast<long long>(covered), secondsSince(start));

    start = Clock::now();
    const std::vector<FamilySummary> families = library.families();
    std::size_t styles = 0;
    for (const FamilySummary& family : families) {
        styles += library.faces(family.id).size();
    }
    std::printf("families=%zu\nstyles=%zu\nstyles.seconds=%.3f\n", families.size(), styles, secondsSince(start));

    FontFace::forgetFaceLists();
    start = Clock::now();
    std::size_t axes = 0;
    for (const FamilySummary& family : families) {
        const std::vector<FaceDetail> faces = library.faces(family.id);
        if (!faces.empty()) {
            axes += FontAxes::axes(faces.front().path, int(faces.front().faceIndex)).size();
        }
    }
    std::printf("axes=%zu\naxes.seconds=%.3f\n", axes, secondsSince(start));

    // The detail pane draws a preview of each style it shows.
    start = Clock::now();
    int previews = 0;
    std::vector<PreviewFont> held;
    for (const FamilySummary& family : families) {
        const std::vector<FaceDetail> faces = library.faces(family.id);
        for (std::size_t i = 0; i < faces.size() && previews < opened; ++i, ++previews) {
            if (auto font = PreviewFonts::font(faces[i].path, int(faces[i].faceIndex), 24)) {
                held.push_back(std::move(*font));
            }
        }
    }
    std::printf("previews=%d\npreviews.seconds=%.3f\n", previews, secondsSince(start));
    return 0;
}
