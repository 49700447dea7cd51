/*
 * Gives the import tests a sandbox and ways to make input files in memory. ImportTest points
 * TMPDIR at a folder inside the test's own home and puts the old value back afterwards.
 * collection() builds its object graph through plistwriter::Archive and then serialises it as a
 * binary or XML property list. zip() and zipOf() write archives byte by byte: member records
 * first, then the central directory that points back at them, then the end record. deflatedZeros()
 * makes members for zipOf(), which writes the declared CRC and size without checking them against
 * the data.
 */
#pragma once

// Shared pieces of the import tests: a private temporary folder, Font Book
// collection files and stored zip archives written on the spot.

#include "PlistWriter.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <zlib.h>

#include <optional>
#include <utility>
#include <vector>

namespace importtests {

// Each test gets its own home and its own temporary folder, so a scratch
// folder left behind is seen.
class ImportTest : public testsupport::IsolatedTest {
protected:
    // The base set-up runs before home() is used. The old TMPDIR is read before it is overwritten,
    // and the folder is made before the variable names it, so code that asks for the temporary
    // folder finds one that exists.
    void SetUp() override {
        IsolatedTest::SetUp();
        saved_ = qgetenv("TMPDIR");
        // qgetenv gives an empty array both for an unset variable and for one set to nothing. This
        // flag tells the two apart, so TearDown can unset the variable instead of leaving it
        // empty.
        hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
        tmp = home().path(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toUtf8());
    }
    void TearDown() override {
        if (hadTmp_)
            qputenv("TMPDIR", saved_);
        else
            qunsetenv("TMPDIR");
        IsolatedTest::TearDown();
    }

    // The scratch folders in the temporary folder.
    QStringList scratchFolders() const {
        // Only folders directly inside tmp with this prefix count; plain files and nested folders
        // are not listed. An empty list after an import means no such folder was left behind.
        return QDir(tmp).entryList({QStringLiteral("kestova-import-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString write(const QString& relative, const QByteArray& bytes) {
        const QString path = home().path(relative);
        testsupport::writeFile(path, bytes);
        return path;
    }

    // QFile::copy does not overwrite, so a second copy to the same relative path fails the
    // expectation. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    // The path is returned even when the copy failed.
    QString copyFixture(const QString& fixtureName, const QString& relative) {
        const QString target = home().path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(testsupport::fixture(fixtureName), target));
        return target;
    }

    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

    QString tmp;

private:
    QByteArray saved_;
    bool hadTmp_ = false;
};

// One archived font descriptor: its attributes.
struct Descriptor {
    // An empty optional leaves the attribute's key out of the descriptor altogether, which differs
    // from an attribute holding an empty string.
    std::optional<QString> family;
    std::optional<QString> postScriptName;
    std::optional<QString> url;
    // The URL stored as a string rather than as a URL object.
    bool urlAsString = false;
};

// A Font Book collection file; attributes are plain values.
inline QByteArray collection(const QVariantMap& attributes, const std::vector<Descriptor>& descriptors,
                             bool binary = true, const QVariantList& extraMembers = {}) {
    // The archive keeps a flat object table, so each value is stored first and only its reference
    // goes into the container. Leaves are therefore made before descriptors, descriptors before
    // the member array, and the root last.
    plistwriter::Archive a;
    QVariantList members;
    for (const Descriptor& d : descriptors) {
        QVariantMap attrs;
        if (d.family)
            attrs.insert(QStringLiteral("NSFontFamilyAttribute"), a.plain(*d.family));
        if (d.postScriptName)
            attrs.insert(QStringLiteral("NSFontNameAttribute"), a.plain(*d.postScriptName));
        if (d.url)
            attrs.insert(QStringLiteral("NSCTFontFileURLAttribute"), d.urlAsString ? a.plain(*d.url) : a.url(*d.url));
        members << a.object(QStringLiteral("NSFontDescriptor"),
                            {{QStringLiteral("NSFontDescriptorAttributes"), a.dictionary(attrs)}});
    }
    // Extra members go into the descriptor array as bare values with no class, after the real
    // descriptors, so a test can include entries that are not font descriptors.
    for (const QVariant& extra : extraMembers)
        members << a.plain(extra);
    QVariantMap attrs;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        attrs.insert(it.key(), a.plain(*it));
    const QVariant dictionary =
        a.dictionary({{QStringLiteral("NSFontCollectionAttributes"), a.dictionary(attrs)},
                      {QStringLiteral("NSFontCollectionFontDescriptors"), a.array(members)}});
    const QVariant root = a.root({{QStringLiteral("NSFontCollectionDictionary"), dictionary}});
    return binary ? plistwriter::Binary::write(root) : plistwriter::xml(root);
}

// A zip archive of stored members, as a backup holds them.
inline QByteArray zip(const std::vector<std::pair<QString, QByteArray>>& members) {
    // Little-endian bytes, lowest first: le(0x0800, 2) gives 00 08. The width must not exceed 4,
    // since a 32-bit value cannot be shifted by 32 or more.
    auto le = [](quint32 value, int width) {
        QByteArray bytes;
        for (int i = 0; i < width; ++i)
            bytes += char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    QByteArray out;
    QByteArray central;
    for (const auto& [name, data] : members) {
        const QByteArray encodedName = name.toUtf8();
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        // Taken before the local record is appended, so it is where that record starts. A local
        // header is 30 bytes plus the name: after a member "a" with 3 bytes of data, the next
        // offset is 34.
        const quint32 offset = quint32(out.size());
        // Method 0 means stored, so both size fields hold the same number. The 0x0800 flag marks
        // the name as UTF-8, matching toUtf8() above.
        out += le(0x04034b50, 4) + le(20, 2) + le(0x0800, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(crc, 4) +
               le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(encodedName.size()), 2) +
               le(0, 2) + encodedName + data;
        central += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0x0800, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
                   le(crc, 4) + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) +
                   le(quint32(encodedName.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                   le(offset, 4) + encodedName;
    }
    // The end record needs the position and length of the central directory, so both are known
    // before it is written. Its member counts are two bytes wide, which limits how many members an
    // archive can hold.
    const quint32 start = quint32(out.size());
    out += central;
    out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(quint32(members.size()), 2) +
           le(quint32(members.size()), 2) + le(quint32(central.size()), 4) + le(start, 4) + le(0, 2);
    return out;
}

// One member of an archive as it is stored: its bytes (deflated when the
// method is 8), the CRC and the size it declares.
struct StoredMember {
    QString name;
    QByteArray stored;
    int method = 0;
    quint32 crc = 0;
    quint32 size = 0;
};

// Deflated zeros, made a megabyte at a time so a large member is never held.
inline StoredMember deflatedZeros(const QString& name, quint32 size, std::optional<quint32> declared = {}) {
    // The CRC is always that of the zeros really deflated. Only the size can be overridden, so a
    // member can declare 10 bytes and inflate to far more.
    StoredMember member{name, {}, 8, quint32(crc32(0, nullptr, 0)), declared.value_or(size)};
    z_stream s{};
    // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
    // the form zip members use.
    deflateInit2(&s, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    char out[65536];
    // With size 2621440 the passes take 1048576, 1048576 and 524288 bytes, and the last one
    // finishes the stream. Size 0 still makes one pass with Z_FINISH, so the result is a valid
    // empty stream.
    for (quint32 left = size;;) {
        const quint32 now = std::min<quint32>(left, quint32(zeros.size()));
        member.crc = quint32(crc32(member.crc, reinterpret_cast<const Bytef*>(zeros.constData()), now));
        left -= now;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        s.avail_in = now;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        // A full output buffer may mean more is pending, so deflate is called again before new
        // input is given. On the last pass the loop also waits for Z_STREAM_END, otherwise the
        // stream could be cut short.
        do {
            s.next_out = reinterpret_cast<Bytef*>(out);
            s.avail_out = sizeof out;
            status = deflate(&s, flush);
            member.stored.append(out, qsizetype(sizeof out - s.avail_out));
        } while (s.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (left == 0)
            break;
    }
    deflateEnd(&s);
    return member;
}

// An archive of members as stored, each declaring what it is given.
inline QByteArray zipOf(const std::vector<StoredMember>& members) {
    auto le = [](quint32 value, int width) {
        QByteArray bytes;
        for (int i = 0; i < width; ++i)
            bytes += char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    QByteArray out;
    QByteArray central;
    for (const StoredMember& m : members) {
        const QByteArray name = m.name.toUtf8();
        const quint32 offset = quint32(out.size());
        // The run from method to extra-field length is identical in the local and central headers,
        // so it is built once. The compressed size comes from the real bytes, while the CRC and
        // full size are whatever the member declares.
        const QByteArray fields = le(quint32(m.method), 2) + le(0, 2) + le(0, 2) + le(m.crc, 4) +
                                  le(quint32(m.stored.size()), 4) + le(m.size, 4) + le(quint32(name.size()), 2) +
                                  le(0, 2);
        out += le(0x04034b50, 4) + le(20, 2) + le(0x0800, 2) + fields + name + m.stored;
        central += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0x0800, 2) + fields + le(0, 2) + le(0, 2) +
                   le(0, 2) + le(0, 4) + le(offset, 4) + name;
    }
    const quint32 start = quint32(out.size());
    out += central;
    out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(quint32(members.size()), 2) +
           le(quint32(members.size()), 2) + le(quint32(central.size()), 4) + le(start, 4) + le(0, 2);
    return out;
}

} // namespace importtests
