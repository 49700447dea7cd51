#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FontFile;

// Fonts that the font engine would misread get a repaired copy in a cache
// folder of their own: CFF outlines under the TrueType version tag, and name
// tables without any usable PostScript name. The user's file is never changed.
namespace FontRepair {

// "OTTO".
const QByteArray& openTypeTag();
// "Regular", "Bold", "Italic", "Bold Italic".
const QStringList& standardStyles();

// The path to hand to the font engine for a font file: its repaired copy
// when it needs one and the copy can be had, else the file itself.
QString usableURL(const QString& file);
// The same for a file that is already open.
QString usableURL(const QString& file, const FontFile& bytes);

// The repaired copy of the file, made now or found in the cache; nothing when
// the file needs no repair or no copy can be read or written.
std::optional<QString> repairedCopy(const QString& file);
std::optional<QString> repairedCopy(const QString& file, const FontFile& bytes);

// The cache folder of repaired copies.
QString repairedFolder();

// Removes the copies that nothing needs any more. A copy stays while it is
// the current copy of one of the files `sources` gives (the files the index
// holds; asked only when the folder holds copies) or of a file whose copy was
// handed out since the last removal, while it is registered for other
// programs, and while this process has it open or mapped. Only regular files
// named as copies are removed: links, folders, hidden entries and names that
// are not UTF-8 text stay, and nothing is followed out of the folder. Gives
// how many copies went.
int removeUnneededCopies(const std::function<QStringList()>& sources);

// Given the header and up to 64 directory records: CFF or CFF2 outlines
// without glyf under the version 00 01 00 00.
bool needsOpenTypeTag(QByteArrayView header);

// The name table has PostScript names (ID 6) and none of them has a letter,
// mark or digit.
bool hasBrokenNames(QByteArrayView font);

bool hasAlphanumeric(const QString& text);

// A space before each capital that starts a new word: "BoldItalic" gives
// "Bold Italic", "XBold" gives "X Bold".
QString spacedWords(const QString& text);

// The text without characters outside printable ASCII and without "[](){}<>/%".
QString cleanPostScriptName(const QString& text);

} // namespace FontRepair
