// The @font-face style sheet and the export folder.

#include "webexport/CSSExport.h"

#include "fonts/FontReader.h"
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

QString groupKey(const WebFontFace& face) {
    return FontReader::isRealFamilyName(face.postScriptName)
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
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QStringList ruleLines(std::vector<const WebFontFace*> group, const PathStyle& style, const QHash<QString, QString>& names) {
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
    return {
        QStringLiteral("@font-face {"),
        QStringLiteral("  font-family: \"") + cssEscaped(first->family) + QStringLiteral("\";"),
        QStringLiteral("  src: ") + sources.join(QStringLiteral(",\n       ")) + QLatin1Char(';'),
        QStringLiteral("  font-weight: ") + first->weight + QLatin1Char(';'),
        QStringLiteral("  font-style: ") + (first->isItalic ? QStringLiteral("italic") : QStringLiteral("normal")) +
            QLatin1Char(';'),
        QStringLiteral("  font-display: swap;"),
        QStringLiteral("}"),
    };
}

bool sameBytes(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size()) {
        return false;
    }
    constexpr qint64 chunk = 1 << 16;
    while (!first.atEnd()) {
        const QByteArray left = first.read(chunk);
        const QByteArray right = second.read(chunk);
        if (left.isEmpty() || left != right) {
            return false;
        }
    }
    return second.atEnd();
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
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\A "));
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
        for (int number = 2; taken.contains(candidate.toLower()); ++number) {
            candidate = base + QLatin1Char('-') + QString::number(number) +
                        (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
        }
        taken.insert(candidate.toLower());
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
            return Text::codePointLess(a, b);
        });
        QStringList lines{headerLine(family, familyFaces)};
        for (const QString& key : groupOrder) {
            lines += ruleLines(groups[key], style, names);
        }
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    result.css = blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
    return result;
}

void exportTo(const QString& css, const std::vector<WebFontFace>& faces, const QString& destination,
              const QString& folder, const QString& styleSheetName) {
    const QString trimmed = trimmedFolder(folder);
    const QString fontsFolder = trimmed.isEmpty() ? destination : destination + QLatin1Char('/') + trimmed;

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
    std::vector<std::pair<QString, QString>> copies;
    for (const auto& [name, source] : byName) {
        const QString target = fontsFolder + QLatin1Char('/') + name;
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            if (!sameBytes(source, target)) {
                conflicts.append(name);
            }
        } else {
            copies.emplace_back(source, target);
        }
    }
    const QString sheet = destination + QLatin1Char('/') + styleSheetName;
    if (QFileInfo::exists(sheet) && utf8Text(sheet) != css) {
        conflicts.prepend(styleSheetName);
    }
    if (!conflicts.isEmpty()) {
        throw ExportConflict(conflicts);
    }

    if (!QDir().mkpath(fontsFolder)) {
        throw Failure(QStringLiteral("The folder ") + fontsFolder + QStringLiteral(" could not be created."));
    }
    for (const auto& [source, target] : copies) {
        QFile file(source);
        if (!file.copy(target)) {
            throw Failure(lastComponent(source) + QStringLiteral(" could not be copied (") + file.errorString() +
                          QStringLiteral(")."));
        }
    }
    QString error;
    if (!DataFile::writeAtomically(sheet, css.toUtf8(), &error)) {
        throw SaveFailure(sheet, error);
    }
}

} // namespace CSSExport
