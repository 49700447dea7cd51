// The @font-face style sheet and the export folder.

#include "webexport/CSSExport.h"

#include "duplicates/DuplicateGroups.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "records/Text.h"
#include "store/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>


namespace CSSExport {

namespace {

QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// The folder text without spaces, tabs and "/" at either end.
QString trimmedFolder(const QString& folder) {
    const auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('/'); };
    qsizetype start = 0;
    qsizetype end = folder.size();
    while (start < end && strip(folder[start])) {
        ++start;
    }
    while (end > start && strip(folder[end - 1])) {
        --end;
    }
    return folder.mid(start, end - start);
}

// The number before the first space of a weight text; 400 without one.
int weightNumber(const QString& weight) {
    bool ok = false;
    const int value = weight.section(QLatin1Char(' '), 0, 0).toInt(&ok);
    return ok ? value : 400;
}

// The width a stretch value stands for, in percent; a range counts by its
// lower end.
double stretchNumber(const QString& stretch) {
    static const QHash<QString, double> keywords{
        {QStringLiteral("ultra-condensed"), 50}, {QStringLiteral("extra-condensed"), 62.5},
        {QStringLiteral("condensed"), 75},       {QStringLiteral("semi-condensed"), 87.5},
        {QStringLiteral("normal"), 100},         {QStringLiteral("semi-expanded"), 112.5},
        {QStringLiteral("expanded"), 125},       {QStringLiteral("extra-expanded"), 150},
        {QStringLiteral("ultra-expanded"), 200},
    };
    const QString first = stretch.section(QLatin1Char(' '), 0, 0);
    if (const auto keyword = keywords.constFind(first); keyword != keywords.constEnd()) {
        return *keyword;
    }
    bool ok = false;
    const double percent = QStringView(first).chopped(first.endsWith(QLatin1Char('%')) ? 1 : 0).toDouble(&ok);
    return ok ? percent : 100;
}

QString groupKey(const WebFontFace& face) {
    // The duplicate finder's tests: a generated placeholder such as
    // FONT123456 in any letter case, or an editor's default such as
    // Untitled1, names no design, so two such faces never share a rule.
    return DuplicateFinder::isNamed(face.postScriptName) && !DuplicateFinder::isGenericName(face.postScriptName)
               ? face.postScriptName
               : face.path + QLatin1Char('#') + QString::number(face.faceIndex);
}

QString headerLine(const QString& family, const std::vector<const WebFontFace*>& faces) {
    QString comment = QString(family).replace(QStringLiteral("*/"), QStringLiteral("* /"));
    const auto has = [&](WebLicense::Kind kind) {
        return std::any_of(faces.begin(), faces.end(), [&](const WebFontFace* face) { return face->license.kind == kind; });
    };
    if (has(WebLicense::Kind::restricted)) {
        comment += QStringLiteral(": its license does not allow web use. Buy a web license before you publish.");
    } else if (!has(WebLicense::Kind::unknown)) {
        comment += QStringLiteral(": ") + faces.front()->license.text + QStringLiteral(", web use allowed");
    } else {
        comment += QStringLiteral(": no license found that allows web use. Check it before you publish.");
    }
    return QStringLiteral("/* ") + comment + QStringLiteral(" */");
}

QString address(const WebFontFace& face, const PathStyle& style, const QHash<QString, QString>& names) {
    if (style.kind == PathStyle::Kind::fileURL) {
        return QUrl::fromLocalFile(face.path).toString(QUrl::FullyEncoded);
    }
    const QString folder = trimmedFolder(style.folder);
    const QString name = names.value(face.path);
    return urlPathEscaped(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
}

QStringList ruleLines(std::vector<const WebFontFace*> group, const PathStyle& style, const QHash<QString, QString>& names,
                      bool withStretch) {
    std::stable_sort(group.begin(), group.end(),
                     [](const WebFontFace* a, const WebFontFace* b) { return formatRank(a->format) < formatRank(b->format); });
    QSet<QString> seen;
    QStringList sources;
    const WebFontFace* first = nullptr;
    for (const WebFontFace* face : group) {
        if (seen.contains(face->path)) {
            continue;
        }
        seen.insert(face->path);
        first = first ? first : face;
        sources.append(QStringLiteral("url(\"") + cssEscaped(address(*face, style, names)) + QStringLiteral("\") format(\"") +
                       face->format.value_or(QString()) + QStringLiteral("\")"));
    }
    QStringList lines{
        QStringLiteral("@font-face {"),
        QStringLiteral("  font-family: \"") + cssEscaped(first->family) + QStringLiteral("\";"),
        QStringLiteral("  src: ") + sources.join(QStringLiteral(",\n       ")) + QLatin1Char(';'),
        QStringLiteral("  font-weight: ") + first->weight + QLatin1Char(';'),
        QStringLiteral("  font-style: ") + (first->isItalic ? QStringLiteral("italic") : QStringLiteral("normal")) +
            QLatin1Char(';'),
    };
    // Only a family whose faces differ in width needs it: without it the
    // browser could not tell a condensed face from the normal one.
    if (withStretch) {
        lines.append(QStringLiteral("  font-stretch: ") + first->stretch + QLatin1Char(';'));
    }
    lines.append(QStringLiteral("  font-display: swap;"));
    lines.append(QStringLiteral("}"));
    return lines;
}

bool sameBytes(const QString& a, const QString& b) {
    // The exported copy is compared where it lies, never through a link.
    RegularFile first = RegularFile::open(a);
    RegularFile second = RegularFile::open(b, RegularFile::Links::refuse);
    if (!first.isOpen() || !second.isOpen() || first.size() != second.size()) {
        return false;
    }
    constexpr std::int64_t chunk = 1 << 16;
    std::vector<char> left(chunk);
    std::vector<char> right(chunk);
    for (std::int64_t offset = 0; offset < first.size(); offset += chunk) {
        const auto length = static_cast<std::size_t>(std::min(chunk, first.size() - offset));
        if (::pread(first.descriptor(), left.data(), length, offset) != static_cast<ssize_t>(length) ||
            ::pread(second.descriptor(), right.data(), length, offset) != static_cast<ssize_t>(length) ||
            std::memcmp(left.data(), right.data(), length) != 0) {
            return false;
        }
    }
    return true;
}

// The file's text, or nothing when it cannot be read or is not UTF-8.
std::optional<QString> utf8Text(const QString& path) {
    const std::optional<QByteArray> bytes = DataFile::read(path);
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The first level of the fonts folder's path (as a relative path) that is a
// link or something other than a folder: writing below it would go through
// the link or fail half-way. None when every existing level is a folder.
std::optional<QString> blockedLevel(const QString& destination, const QStringList& levels) {
    QString path = destination;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        path += QLatin1Char('/') + levels[i];
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            return levels.mid(0, i + 1).join(QLatin1Char('/'));
        }
        if (!info.exists()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The fonts folder as it was made. The copies name it by path, so a folder
// moved away and replaced, by another folder or by a link to one, while
// they are written would take them elsewhere: each copy checks that the
// path still leads to this folder as it begins and before it takes its name.
class MadeFolder final {
public:
    explicit MadeFolder(QString path) : path_(std::move(path)), identity_(identityOf(path_)) {}

    bool isThere() const { return identity_ && identityOf(path_) == identity_; }

    // Throws when the folder is no longer the one made.
    void check() const {
        if (!isThere()) {
            throw Failure(QStringLiteral("The folder ") + path_ +
                          QStringLiteral(" was moved or replaced while the fonts were copied, so the export "
                                         "stopped and nothing was written elsewhere. Export again."));
        }
    }

    const QString& path() const { return path_; }

private:
    static std::optional<std::pair<dev_t, ino_t>> identityOf(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
        return std::pair(info.st_dev, info.st_ino);
    }

    QString path_;
    std::optional<std::pair<dev_t, ino_t>> identity_;
};

// Copies into a name that must not exist yet: the copy takes the name only
// once it is whole, and never replaces what took the name since the check,
// nor writes through a link. A copy that fails leaves nothing, so a later
// export does not see it as a clash.
void copyToNewFile(const QString& source, const QString& name, const MadeFolder& folder) {
    const auto fail = [&](const QString& reason) {
        throw Failure(lastComponent(source) + QStringLiteral(" could not be copied (") + reason + QStringLiteral(")."));
    };
    // A source swapped for a FIFO or a device is refused, never waited on
    // or copied without end.
    RegularFile in = RegularFile::open(source);
    if (!in.isOpen()) {
        fail(in.reason());
    }
    folder.check();
    // Synced once for every copy, before the sheet that names them is saved.
    AtomicFile out(folder.path() + QLatin1Char('/') + name, AtomicFile::Mode::create, AtomicFile::Sync::later);
    if (!out.open()) {
        fail(out.errorString());
    }
    if (!in.copyTo(out)) {
        fail(!out.errorString().isEmpty() ? out.errorString() : in.reason());
    }
    folder.check();
    if (!out.commit()) {
        fail(out.errorString());
    }
}

} // namespace

ExportConflict::ExportConflict(QStringList names)
    : Failure([&] {
          QString sentence = QStringLiteral("The folder already has different files named ") + names.mid(0, 3).join(QStringLiteral(", "));
          if (names.size() > 3) {
              sentence += QStringLiteral(" and ") + QString::number(names.size() - 3) + QStringLiteral(" more");
          }
          return sentence + QStringLiteral(". Nothing was written. Choose an empty folder, or move those files first.");
      }())
    , names_(std::move(names)) {}

int formatRank(const std::optional<QString>& format) {
    static const QStringList ranked{QStringLiteral("woff2"), QStringLiteral("woff"), QStringLiteral("opentype"),
                                    QStringLiteral("truetype")};
    const qsizetype index = format ? ranked.indexOf(*format) : -1;
    return index < 0 ? 9 : int(index);
}

QString cssEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // A line feed, carriage return or form feed would end the string
            // and let the rest of the name into the sheet as rules.
            escaped += QLatin1Char('\\') + QString::number(c.unicode(), 16).toUpper() + QLatin1Char(' ');
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString urlPathEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('%')) {
            escaped += QStringLiteral("%25");
        } else if (c == QLatin1Char('#')) {
            escaped += QStringLiteral("%23");
        } else if (c == QLatin1Char('?')) {
            escaped += QStringLiteral("%3F");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            escaped += QLatin1Char('%') + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QHash<QString, QString> fileNames(const QStringList& paths) {
    QHash<QString, QString> names;
    QSet<QString> taken;
    for (const QString& path : paths) {
        if (names.contains(path)) {
            continue;
        }
        const QString name = lastComponent(path);
        const QString base = DataFile::baseName(name);
        const QString extension = DataFile::extension(name);
        QString candidate = name;
        // Compared as a folder that folds letter case and normalisation would.
        const auto folded = [](const QString& text) { return Text::nfc(text).toLower(); };
        for (int number = 2; taken.contains(folded(candidate)); ++number) {
            candidate = base + QLatin1Char('-') + QString::number(number) +
                        (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
        }
        taken.insert(folded(candidate));
        names.insert(path, candidate);
    }
    return names;
}

Result css(const std::vector<WebFontFace>& faces, const PathStyle& style, bool includeRestricted) {
    Result result;
    QSet<QString> skippedKeys;
    const auto skip = [&](const WebFontFace& face, const QString& reason) {
        const QString file = lastComponent(face.path);
        const QString key = face.family + QChar(0) + file;
        if (!skippedKeys.contains(key)) {
            skippedKeys.insert(key);
            result.skipped.push_back({face.family, file, reason});
        }
    };
    for (const WebFontFace& face : faces) {
        if (!face.format) {
            skip(face, browserRefusal(face.path));
        } else if (face.license.kind == WebLicense::Kind::restricted && !includeRestricted) {
            skip(face, face.license.text);
        } else {
            result.faces.push_back(face);
        }
    }
    if (result.faces.empty()) {
        return result;
    }

    QStringList paths;
    for (const WebFontFace& face : result.faces) {
        paths.append(face.path);
    }
    const QHash<QString, QString> names = fileNames(paths);

    QStringList familyOrder;
    QHash<QString, std::vector<const WebFontFace*>> byFamily;
    for (const WebFontFace& face : result.faces) {
        auto& list = byFamily[face.family];
        if (list.empty()) {
            familyOrder.append(face.family);
        }
        list.push_back(&face);
    }

    QStringList blocks;
    for (const QString& family : familyOrder) {
        const std::vector<const WebFontFace*>& familyFaces = byFamily[family];
        QStringList groupOrder;
        QHash<QString, std::vector<const WebFontFace*>> groups;
        for (const WebFontFace* face : familyFaces) {
            const QString key = groupKey(*face);
            auto& group = groups[key];
            if (group.empty()) {
                groupOrder.append(key);
            }
            group.push_back(face);
        }
        std::sort(groupOrder.begin(), groupOrder.end(), [&](const QString& a, const QString& b) {
            const WebFontFace& fa = *groups[a].front();
            const WebFontFace& fb = *groups[b].front();
            const int wa = weightNumber(fa.weight);
            const int wb = weightNumber(fb.weight);
            if (wa != wb) {
                return wa < wb;
            }
            if (fa.isItalic != fb.isItalic) {
                return !fa.isItalic;
            }
            const double sa = stretchNumber(fa.stretch);
            const double sb = stretchNumber(fb.stretch);
            if (sa != sb) {
                return sa < sb;
            }
            return Text::codePointLess(a, b);
        });
        const bool widthsDiffer = std::any_of(familyFaces.begin(), familyFaces.end(), [&](const WebFontFace* face) {
            return face->stretch != familyFaces.front()->stretch;
        });
        QStringList lines{headerLine(family, familyFaces)};
        for (const QString& key : groupOrder) {
            lines += ruleLines(groups[key], style, names, widthsDiffer);
        }
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    result.css = blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
    return result;
}

void exportTo(const QString& css, const std::vector<WebFontFace>& faces, const QString& destination,
              const QString& folder, const QString& styleSheetName) {
    // The fonts folder's path below the destination, one name per level.
    QStringList levels = trimmedFolder(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    levels.removeAll(QStringLiteral("."));
    if (levels.contains(QStringLiteral(".."))) {
        throw Failure(QStringLiteral("The folder \u201C") + trimmedFolder(folder) +
                      QStringLiteral("\u201D leads out of the chosen folder, so nothing was written. Use a folder "
                                     "name without \u201C..\u201D."));
    }
    const QString fontsFolder = levels.isEmpty() ? destination : destination + QLatin1Char('/') + levels.join(QLatin1Char('/'));

    QStringList paths;
    for (const WebFontFace& face : faces) {
        paths.append(face.path);
    }
    const QHash<QString, QString> names = fileNames(paths);
    std::map<QString, QString, Text::CodePointLess> byName; // export name -> source path
    for (auto it = names.begin(); it != names.end(); ++it) {
        byName.emplace(it.value(), it.key());
    }

    QStringList conflicts;
    const QString sheet = destination + QLatin1Char('/') + styleSheetName;
    if (QFileInfo(sheet).isSymLink() || (QFileInfo::exists(sheet) && utf8Text(sheet) != css)) {
        conflicts.append(styleSheetName);
    }
    const std::optional<QString> blocked = blockedLevel(destination, levels);
    if (blocked) {
        conflicts.append(*blocked);
    }
    std::vector<std::pair<QString, QString>> copies; // source, export name
    for (const auto& [name, source] : byName) {
        const QString target = fontsFolder + QLatin1Char('/') + name;
        if (blocked) {
            continue; // its folder is itself the clash
        }
        if (QFileInfo(target).isSymLink()) {
            conflicts.append(name);
        } else if (QFileInfo::exists(target)) {
            if (!sameBytes(source, target)) {
                conflicts.append(name);
            }
        } else {
            copies.emplace_back(source, name);
        }
    }
    if (!conflicts.isEmpty()) {
        throw ExportConflict(conflicts);
    }

    if (!QDir().mkpath(fontsFolder) || blockedLevel(destination, levels)) {
        throw Failure(QStringLiteral("The folder ") + fontsFolder + QStringLiteral(" could not be created."));
    }
    const MadeFolder made(fontsFolder);
    for (const auto& [source, name] : copies) {
        copyToNewFile(source, name, made);
    }
    if (!copies.empty()) {
        if (const std::optional<QString> error = AtomicFile::syncFileSystem(fontsFolder)) {
            throw Failure(QStringLiteral("The fonts copied to ") + fontsFolder +
                          QStringLiteral(" could not be written to disk (") + *error + QStringLiteral(")."));
        }
    }
    // Replaced in one step; a link at its name is replaced itself, never
    // written through.
    if (const std::optional<QString> error = AtomicFile::save(sheet, css.toUtf8(), AtomicFile::Mode::replaceLink)) {
        throw SaveFailure(sheet, *error);
    }
}

} // namespace CSSExport
