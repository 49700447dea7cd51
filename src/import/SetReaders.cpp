// The plan types' sentences, file locations inside exports, and the readers
// of property-list, XML and text set exports and of folders of sets.

#include "import/LibraryImport.h"

#include "import/PropertyList.h"

#include "fonts/FontReader.h"
#include "library/Importer.h"
#include "platform/RegularFile.h"
#include "records/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

#include <algorithm>

namespace LibraryImport {

// ----- Plan types -----

QString toString(Source source) {
    // sourceFromString finds a source by comparing against these exact words, so text written with
    // an old word would no longer be read back once that word changed here.
    switch (source) {
    case Source::fontBook:
        return QStringLiteral("Font Book");
    case Source::fontExplorer:
        return QStringLiteral("FontExplorer X");
    case Source::suitcase:
        return QStringLiteral("Suitcase");
    case Source::setFolders:
        return QStringLiteral("set folders");
    }
    return {};
}

// Inverts toString by trying each source in turn; the match is exact, case included. A new source
// has to join this list as well as the switch in toString, or its name would read back as nothing.
std::optional<Source> sourceFromString(const QString& text) {
    for (Source source : {Source::fontBook, Source::fontExplorer, Source::suitcase, Source::setFolders})
        if (toString(source) == text)
            return source;
    return std::nullopt;
}

namespace {

// problemSentence appends this sentence and withoutLeftAsItWas searches for it, so both must go on
// sharing one constant for nested reasons to be shortened.
const QString leftAsItWas = QStringLiteral("It was left exactly as it was.");

// A reason that is itself made of such sentences (an item inside an item, or
// the items of a whole selection) says where things stand once, at the end
// of the outer sentence; its own last period goes with it.
QString withoutLeftAsItWas(const QString& reason) {
    QString inner = reason;
    const QString tail = u' ' + leftAsItWas;
    // Noted before the removal, because afterwards nothing shows whether the sentence stood at the
    // end. With "A could not be read (x). It was left exactly as it was." the removal leaves "A
    // could not be read (x)." and the chop then takes the last period.
    const bool ended = inner.endsWith(tail);
    inner.replace(tail, QString());
    if (ended && inner.endsWith(u'.'))
        inner.chop(1);
    return inner;
}

QString problemSentence(Problem::Kind kind, const QString& name, const QString& reason) {
    switch (kind) {
    case Problem::Kind::unknownFormat:
        return name + QStringLiteral(" is not a file Kestova knows how to read. Choose a Font Book collection, a "
                                     "FontExplorer X backup, a Suitcase set export or a folder of sets.");
    // With the name "B" and that same reason about A, the result is "B could not be read (A could
    // not be read (x)). It was left exactly as it was."
    case Problem::Kind::unreadable:
        return name + QStringLiteral(" could not be read (") + withoutLeftAsItWas(reason) + QStringLiteral("). ") +
               leftAsItWas;
    case Problem::Kind::nothingFound:
        return name + QStringLiteral(" holds no fonts or sets that Kestova could find.");
    // Name and reason play no part in this sentence, which is why fontExplorerDatabase() passes
    // both empty.
    case Problem::Kind::fontExplorerDatabase:
        return QStringLiteral("FontExplorer X keeps its database in a private format. In FontExplorer X, choose "
                              "File, Local Backup, Create, then import that backup file here.");
    }
    return {};
}

} // namespace

// The base class is initialised before the members and problemSentence takes its texts by const
// reference, so the sentence is complete before name and reason are moved away. A move in the
// base's arguments would leave the members empty.
Problem::Problem(Kind kind, QString name, QString reason)
    : Failure(problemSentence(kind, name, reason)), kind_(kind), name_(std::move(name)), reason_(std::move(reason)) {}

Problem Problem::unknownFormat(const QString& name) { return Problem(Kind::unknownFormat, name, {}); }
Problem Problem::unreadable(const QString& name, const QString& reason) {
    return Problem(Kind::unreadable, name, reason);
}
Problem Problem::nothingFound(const QString& name) { return Problem(Kind::nothingFound, name, {}); }
Problem Problem::fontExplorerDatabase() { return Problem(Kind::fontExplorerDatabase, {}, {}); }

// ----- File locations -----

QString startupVolumeName() {
    // Asked once per run and then kept, since fileLocation needs it for every text that reaches
    // its last test. A volume renamed while the program runs keeps its old name here.
    static const QString name = [] {
        const QString label = QStorageInfo(QStringLiteral("/")).name();
        return label.isEmpty() ? QStringLiteral("Macintosh HD") : label;
    }();
    return name;
}

// Inside posixPath a parameter of the same name hides this function, so the check there is
// whatever the caller handed in.
bool volumeExists(const QString& name) {
    return QFileInfo::exists(QStringLiteral("/Volumes/") + name);
}

// Turns a classic colon path, volume first, into a POSIX path. With the startup volume "Macintosh
// HD", "Macintosh HD:Fonts:A.otf" becomes "/Fonts/A.otf", while "Work:Fonts:A.otf" becomes
// "/Volumes/Work/Fonts/A.otf" if the check finds Work. The file itself is not looked for.
std::optional<QString> posixPath(const QString& hfs, const QString& startupVolume,
                                 const std::function<bool(const QString&)>& volumeExists) {
    // A web address has a colon too and would otherwise be split into a volume called "https" and
    // the rest.
    if (hfs.contains(u"://") || hfs.startsWith(u'/'))
        return std::nullopt;
    const QStringList pieces = hfs.split(u':');
    // One piece means there was no colon at all; an empty first piece means the text began with a
    // colon and names no volume.
    if (pieces.size() < 2 || pieces.front().isEmpty())
        return std::nullopt;
    const QString volume = pieces.front();
    QStringList components;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        // Empty pieces come from a doubled or trailing colon; kept, they would put doubled or
        // trailing slashes into the joined path.
        if (pieces[i].isEmpty())
            continue;
        // A slash in a classic file name is a colon in the POSIX name.
        components << QString(pieces[i]).replace(u'/', u':');
    }
    // "Work:" names a volume and nothing on it.
    if (components.isEmpty())
        return std::nullopt;
    const QString joined = components.join(u'/');
    if (volume == startupVolume)
        return QStringLiteral("/") + joined;
    if (volumeExists && volumeExists(volume))
        return QStringLiteral("/Volumes/") + volume + u'/' + joined;
    // An unknown volume is refused instead of guessed. This is what keeps ordinary text with a
    // colon, such as "Set: Headlines", from being taken for a file, and suitcaseTextPlan depends
    // on it.
    return std::nullopt;
}

// Accepts a file URL, an absolute path, a path below the home folder or a classic colon path,
// tried in that order. A result says how the text reads, not that the file exists.
std::optional<QUrl> fileLocation(const QString& text) {
    if (text.startsWith(u"file://")) {
        const QUrl url(text);
        if (url.isValid() && url.isLocalFile())
            return url;
        // A malformed file URL ends here and is not tried as another kind of path.
        return std::nullopt;
    }
    if (text.startsWith(u'/'))
        return QUrl::fromLocalFile(text);
    // Dropping just the tilde keeps the slash that separates the rest from the home folder.
    // "~name/" does not match and goes on to the colon test.
    if (text.startsWith(u"~/"))
        return QUrl::fromLocalFile(QDir::homePath() + text.mid(1));
    if (const std::optional<QString> path = posixPath(text, startupVolumeName()))
        return QUrl::fromLocalFile(*path);
    return std::nullopt;
}

// ----- Key vocabulary -----

const QStringList& nameKeys() {
    // Lookups through these tables are case-sensitive, hence the several spellings. The order
    // counts too: firstText takes the earliest key that holds a text, so "name" wins over "title".
    static const QStringList keys{"name",    "Name",        "NAME",    "title",      "Title",
                                  "setName", "SetName", "displayName", "DisplayName"};
    return keys;
}

const QStringList& memberKeys() {
    // sets() looks for lists and dictionaries under these keys, recordEntry for lists. "file" and
    // "File" are also path keys: there a text is a location, while a list is a group of members.
    static const QStringList keys{"fonts",    "Fonts",    "font",     "Font",     "FONT",     "members",
                                  "Members",  "items",    "Items",    "fontList", "FontList", "children",
                                  "Children", "sets",     "Sets",     "set",      "Set",      "files",
                                  "Files",    "file",     "File",     "subsets",  "Subsets"};
    return keys;
}

const QStringList& pathKeys() {
    static const QStringList keys{"path",     "Path",     "filePath", "FilePath", "file",   "File",
                                  "location", "Location", "url",      "URL",      "fileURL"};
    return keys;
}

const QStringList& postScriptKeys() {
    static const QStringList keys{"postscriptName", "PostScriptName", "postScriptName", "PostscriptName", "psName",
                                  "PSName",         "psname",         "fontName",       "FontName"};
    return keys;
}

const QStringList& familyKeys() {
    static const QStringList keys{"family", "Family", "familyName", "FamilyName"};
    return keys;
}

const QSet<QString>& listElementNames() {
    // readXMLTree keeps elements of these names in a list even when there is one and it holds just
    // text, so a set with a single font has the same shape as a set with many.
    static const QSet<QString> names{"font", "Font", "FONT", "set", "Set", "file", "File"};
    return names;
}

// ----- Trees -----

namespace {

const QString textKey = QStringLiteral("text");

// Tests the stored type and not whether a conversion would work; a number converts to a string but
// is no name or path.
bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// The first key of keys whose value is a text.
std::optional<QString> firstText(const QVariantMap& map, const QStringList& keys) {
    // A key holding something other than text is passed over and the next one tried. An empty text
    // does end the search, so callers check for it themselves.
    for (const QString& key : keys) {
        const auto found = map.find(key);
        if (found != map.end() && isText(*found))
            return found->toString();
    }
    return std::nullopt;
}

// An element that is still open: values starts with its attributes and gains each child as that
// child closes, while text collects the character data directly inside it.
struct XMLNode {
    QString name;
    QVariantMap values;
    QString text;
};

} // namespace

// Builds the tree with a stack of open elements: a start tag pushes one, and its end tag pops it
// and files it in the parent under its name. The root's own name is dropped; the result is its
// attributes, children and text.
std::optional<QVariantMap> readXMLTree(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    // Without this a prefix that was not declared would be an error. Names are taken with their
    // prefix below.
    xml.setNamespaceProcessing(false);
    std::vector<XMLNode> stack;
    std::optional<QVariantMap> root;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities declared in the document are never expanded.
            if (!xml.entityDeclarations().isEmpty())
                return std::nullopt;
            break;
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            // Tested before the push, so at most maxDepth elements are open. It also bounds the
            // recursion of sets(), which later descends through this tree.
            if (stack.size() >= size_t(PropertyList::maxDepth))
                return std::nullopt;
            XMLNode node;
            node.name = xml.qualifiedName().toString();
            for (const QXmlStreamAttribute& attribute : xml.attributes())
                node.values.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            stack.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::Characters:
            // The text of one element can arrive in several pieces, for instance around a child or
            // a comment, so it is appended. Characters outside the root belong to no element.
            if (!stack.empty())
                stack.back().text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            if (stack.empty())
                break;
            XMLNode node = std::move(stack.back());
            stack.pop_back();
            // Trimming lets the indentation between child elements vanish; otherwise elements with
            // children would gain a text entry of white space and fail the size tests on it.
            const QString text = node.text.trimmed();
            if (!text.isEmpty())
                node.values.insert(textKey, text);
            if (stack.empty()) {
                root = std::move(node.values);
                break;
            }
            QVariantMap& parent = stack.back().values;
            const auto held = parent.find(node.name);
            // A child with text and nothing else becomes a plain value: <title>Posters</title> is
            // stored as title = "Posters", where firstText can find it. This holds for the first
            // of its name and for names outside listElementNames.
            if (node.values.size() == 1 && node.values.contains(textKey) && held == parent.end() &&
                !listElementNames().contains(node.name)) {
                parent.insert(node.name, node.values.value(textKey));
            } else if (held == parent.end()) {
                // Wrapped in a list even when no sibling follows, because recordEntry recognises a
                // group by a list under a member key.
                parent.insert(node.name, QVariantList{node.values});
            } else if (held->typeId() == QMetaType::QVariantList) {
                // Appended in place: a copy per sibling makes a long list
                // quadratic.
                static_cast<QVariantList*>(held->data())->append(std::move(node.values));
            } else {
                // An attribute or an earlier text-only sibling of the same
                // name stays, as the list's first element.
                *held = QVariantList{*held, node.values};
            }
            break;
        }
        default:
            break;
        }
    }
    // The root may already be complete when an error turns up behind it. A damaged document yields
    // nothing instead of the part read so far.
    if (xml.hasError())
        return std::nullopt;
    return root;
}

std::optional<QVariant> readTree(const QByteArray& bytes) {
    // Property lists go first: an XML one is also well-formed XML, and readXMLTree would file its
    // keys and values apart, by element name, losing which belongs to which.
    if (std::optional<QVariant> list = PropertyList::read(bytes))
        return list;
    if (std::optional<QVariantMap> tree = readXMLTree(bytes))
        return QVariant(*tree);
    return std::nullopt;
}

std::optional<QVariant> readTree(const QUrl& file) {
    const std::optional<QByteArray> bytes = RegularFile::read(file.toLocalFile(), listLimit);
    // A file that could not be read and one in neither format both come back as nothing, so the
    // caller cannot tell them apart from this result.
    if (!bytes)
        return std::nullopt;
    return readTree(*bytes);
}

// ----- The walker -----

bool recordText(const QString& text, FontSet& set) {
    // Sorts one text into files, PostScript names or families, in that order, and returns false if
    // it fits none. "HelveticaNeue-Bold" goes to the PostScript names; "Helvetica Neue" has a
    // space and goes to the families; "2024" has no letter and is refused. A one-word family such
    // as "Arial" lands among the PostScript names.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (const std::optional<QUrl> url = fileLocation(trimmed)) {
        set.files << *url;
        return true;
    }
    // Counted in user-perceived characters; each judged by its first code
    // point.
    int characters = 0;
    bool anyLetter = false;
    bool nameLike = true;
    bool lineBreak = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        // An e followed by a combining accent is one character here and is judged by the e. Going
        // through UCS-4 keeps a letter outside the basic plane whole instead of testing half a
        // surrogate pair.
        const char32_t code = QStringView(trimmed).mid(start, end - start).toUcs4().value(0);
        start = end;
        ++characters;
        const bool letter = QChar::isLetter(code);
        anyLetter = anyLetter || letter;
        if (!(letter || QChar::isNumber(code) || code == u'-' || code == u'_' || code == u'.' || code == u'+'))
            nameLike = false;
        // A carriage return with its line feed forms a single grapheme, and its first code point
        // is enough to mark the break.
        if ((code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029)
            lineBreak = true;
    }
    if (nameLike && characters <= 63 && anyLetter) {
        set.postScriptNames << trimmed;
        return true;
    }
    // The length limit and the refusal of line breaks keep passages of prose from being recorded
    // as family names.
    if (characters <= 100 && !lineBreak && anyLetter) {
        set.families << trimmed;
        return true;
    }
    return false;
}

// Records one member as a font if it can. False means nothing was added to the set, and sets()
// then walks into the value in search of subsets.
bool recordEntry(const QVariant& value, FontSet& set) {
    if (isText(value))
        return recordText(value.toString(), set);
    if (value.typeId() == QMetaType::QUrl) {
        const QUrl url = value.toUrl();
        if (!url.isLocalFile())
            return false;
        set.files << url;
        return true;
    }
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    // An XML element holding only text, the common member of a long export:
    // no key of the tables below can be in it.
    if (map.size() == 1 && map.contains(textKey))
        return isText(map.value(textKey)) && recordText(map.value(textKey).toString(), set);
    // Has to come before the name lookups: a nested set may carry a family or font name beside its
    // list, and would be recorded as one font with its members lost.
    for (const QString& key : memberKeys()) {
        const auto found = map.find(key);
        if (found != map.end() && found->typeId() == QMetaType::QVariantList)
            return false; // a group; the walker descends into it
    }
    if (const std::optional<QString> path = firstText(map, pathKeys())) {
        // A path text that does not read as a location is no failure yet; the entry can still be
        // known by its PostScript name or family.
        if (const std::optional<QUrl> url = fileLocation(path->trimmed())) {
            set.files << *url;
            return true;
        }
    }
    // Preferred to the family because it names a single font, where a family may cover many.
    if (const std::optional<QString> name = firstText(map, postScriptKeys()); name && !name->isEmpty()) {
        set.postScriptNames << *name;
        return true;
    }
    if (const std::optional<QString> family = firstText(map, familyKeys()); family && !family->isEmpty()) {
        set.families << *family;
        return true;
    }
    if (map.size() == 1 && isText(map.value(textKey)))
        return recordText(map.value(textKey).toString(), set);
    return false;
}

namespace {

// Nested sets are flattened into one list, and the joined name keeps their place: Posters inside
// Work becomes "Work / Posters".
QString joined(const std::optional<QString>& parent, const QString& name) {
    return parent ? *parent + QStringLiteral(" / ") + name : name;
}

bool isEmpty(const FontSet& set) {
    return set.files.isEmpty() && set.families.isEmpty() && set.postScriptNames.isEmpty();
}

} // namespace

// Walks the tree depth first and returns the sets as a flat list. parent is the joined name of the
// enclosing sets; lists and unnamed dictionaries pass it on unchanged.
std::vector<FontSet> sets(const QVariant& tree, const std::optional<QString>& parent) {
    std::vector<FontSet> result;
    auto append = [&result](std::vector<FontSet> more) {
        result.insert(result.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    if (tree.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : tree.toList())
            append(sets(element, parent));
        return result;
    }
    if (tree.typeId() != QMetaType::QVariantMap)
        return result;
    const QVariantMap map = tree.toMap();

    std::optional<QString> name;
    if (const std::optional<QString> text = firstText(map, nameKeys())) {
        const QString trimmed = text->trimmed();
        // A name of white space counts as none, so such a dictionary is searched like an unnamed
        // one further down.
        if (!trimmed.isEmpty())
            name = trimmed;
    }
    QVariantList members;
    bool holdsContainer = false;
    // Members are gathered in the order of the key table, not of the document, so those under
    // "fonts" come before those under "sets".
    for (const QString& key : memberKeys()) {
        const auto found = map.find(key);
        if (found == map.end())
            continue;
        if (found->typeId() == QMetaType::QVariantList) {
            members.append(found->toList());
            holdsContainer = true;
        } else if (found->typeId() == QMetaType::QVariantMap) {
            // A dictionary directly under a member key is one member, while a list adds each of
            // its elements.
            members.append(*found);
            holdsContainer = true;
        }
    }

    // A set needs both a name and a container. A named dictionary without one, such as a font's
    // own record, makes no set and is searched below.
    if (name && holdsContainer) {
        FontSet set;
        set.name = joined(parent, *name);
        std::vector<FontSet> subsets;
        for (const QVariant& member : members) {
            if (!recordEntry(member, set)) {
                std::vector<FontSet> found = sets(member, set.name);
                subsets.insert(subsets.end(), std::make_move_iterator(found.begin()),
                               std::make_move_iterator(found.end()));
            }
        }
        // A set that merely groups others is left out, since its name lives on in theirs. One with
        // neither fonts nor subsets is kept, so an empty set in the export is not lost.
        if (!(isEmpty(set) && !subsets.empty()))
            result.push_back(std::move(set));
        append(std::move(subsets));
        return result;
    }

    // QVariantMap keeps its keys in ascending order.
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Covers exports that use the set's name as the key: "Posters" holding "/F/A.otf" and
        // "/F/B.otf" becomes the set Posters with two files. Member keys are excluded, or a set
        // called "fonts" would appear.
        if (it->typeId() == QMetaType::QVariantList && !memberKeys().contains(it.key())) {
            const QVariantList list = it->toList();
            QList<QUrl> files;
            for (const QVariant& element : list) {
                if (!isText(element))
                    break;
                const std::optional<QUrl> url = fileLocation(element.toString());
                if (!url)
                    break;
                files << *url;
            }
            // The loop above stops at the first element that is no location, so equal sizes prove
            // that every element was one. Otherwise the list is walked like any other value.
            if (!list.isEmpty() && files.size() == list.size()) {
                FontSet set;
                set.name = joined(parent, it.key());
                set.files = files;
                result.push_back(std::move(set));
                continue;
            }
        }
        append(sets(*it, parent));
    }
    return result;
}

// ----- Text exports and folders of sets -----

Plan suitcaseTextPlan(const QString& text) {
    // Reads line by line: a file location joins the latest set, and any other line that is not
    // blank starts a new one. Order therefore decides membership, and a repeated heading starts a
    // second set.
    Plan plan;
    plan.source = Source::suitcase;
    // White space other than line breaks.
    auto trim = [](QString line) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && line[start].isSpace())
            ++start;
        while (end > start && line[end - 1].isSpace())
            --end;
        return line.mid(start, end - start);
    };
    // A carriage return and line feed split into an extra empty piece, which the blank test drops.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString& raw : text.split(lineBreaks)) {
        // Columns after the first tab are ignored.
        QString line = trim(raw.section(u'\t', 0, 0));
        if (line.isEmpty())
            continue;
        const std::optional<QUrl> url = fileLocation(line);
        if (url && (line.contains(u'/') || line.contains(u':'))) {
            // Locations ahead of the first heading need a set to go into, and back() must not be
            // called on an empty list.
            if (plan.sets.empty())
                plan.sets.push_back(FontSet{QStringLiteral("Suitcase"), {}, {}, {}});
            plan.sets.back().files << *url;
            continue;
        }
        // "Set: Headlines" and "Headlines" both give a set called Headlines. This comes after the
        // location test, so the prefix is still in the line when that test sees its colon.
        for (const QString& prefix : {QStringLiteral("Set Name:"), QStringLiteral("Set:"), QStringLiteral("SET:")}) {
            if (line.startsWith(prefix))
                line = trim(line.mid(prefix.size()));
        }
        plan.sets.push_back(FontSet{line, {}, {}, {}});
    }
    return plan;
}

namespace {

QList<QUrl> sortedFontFiles(const QString& folder) {
    QStringList files = Importer::fontFiles({folder});
    // Sorted so that the order of a set's files does not hang on the order in which the folder
    // walk returned them.
    std::sort(files.begin(), files.end());
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    return urls;
}

} // namespace

QString unusableNameNote(const QString& shown) {
    return shown + QStringLiteral(" was not imported: its name is not valid UTF-8 text. Rename it in the file "
                                  "manager, then import it again.");
}

// Each subfolder with fonts becomes a set under its own name; fonts lying beside the subfolders
// are returned as looseFiles.
Plan setFoldersPlan(const QUrl& folder, Source source) {
    Plan plan;
    plan.source = source;
    const QDir dir(folder.toLocalFile());
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The listing asks for hidden entries, and this drops those whose names start with a dot,
    // folders included.
    names.removeIf([](const QString& name) { return name.startsWith(u'.'); });
    Text::sortFinderLike(names);
    for (const QString& name : names) {
        const QFileInfo entry(dir.filePath(name));
        if (entry.isDir()) {
            const QList<QUrl> files = sortedFontFiles(entry.filePath());
            // A subfolder without fonts adds no set, unlike an empty set in an export, which
            // sets() keeps.
            if (!files.isEmpty())
                plan.sets.push_back(FontSet{name, files, {}, {}});
        } else if (FontReader::fontExtensions().contains(entry.suffix().toLower())) {
            plan.looseFiles << QUrl::fromLocalFile(entry.filePath());
        }
    }
    // With no set among the subfolders, the chosen folder is itself the set: fonts directly in
    // "/Fonts/Posters" become the set Posters. The loose list is then cleared so that no file is
    // reported twice.
    if (plan.sets.empty() && !plan.looseFiles.isEmpty()) {
        plan.sets.push_back(FontSet{QFileInfo(dir.absolutePath()).fileName(), plan.looseFiles, {}, {}});
        plan.looseFiles.clear();
    }
    // A font or set folder whose name is not UTF-8 text is listed above
    // under a name that opens nothing; the walk by bytes names each such
    // font, so none is passed over in silence.
    QStringList unusable;
    // The returned files are ignored; this second walk is made for the names it collects in
    // unusable.
    Importer::fontFiles({dir.path()}, &unusable);
    for (const QString& shown : unusable)
        plan.notes << unusableNameNote(shown);
    return plan;
}

} // namespace LibraryImport
