#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One face as read from a font file.
struct FaceRecord {
    // Position of the face in the file's face list (0 for a single-face file).
    int faceIndex = 0;
    // NFC.
    QString family;
    QString postScriptName;
    // May be empty.
    QString style;
    // Weight trait, about -1 to 1; stored raw, before any style-word fallback.
    double weight = 0;
    // Width trait, about -1 to 1.
    double width = 0;
    bool isItalic = false;
    bool isVariable = false;
    bool isMonospaced = false;
    int glyphCount = 0;
    // OS/2 usWeightClass.
    int os2Weight = 0;
    // OS/2 sFamilyClass: class in the high byte, subclass in the low byte.
    int os2Class = 0;
    // PANOSE bFamilyType and bSerifStyle.
    int panoseFamily = 0;
    int panoseSerif = 0;
    // For a variable face, the width traits of the ends of its width axis;
    // both present or both absent.
    std::optional<double> axisWidthLow;
    std::optional<double> axisWidthHigh;
    bool isCapsOnly = false;

    bool operator==(const FaceRecord&) const = default;
};

// One font file.
struct FileRecord {
    // The path as listed.
    QString path;
    // Bytes.
    std::int64_t size = 0;
    // Seconds since 1970.
    double modified = 0;
    // Seconds since 1970 when the file was added to its folder; 0 when unknown.
    double added = 0;
    // 64 lowercase hexadecimal digits of the SHA-256 of the file's bytes;
    // empty for an online-only file or a file that cannot be read.
    QString hash;
    // In face-list order; empty when no face can be read.
    std::vector<FaceRecord> faces;
    // An online-only cloud file, which was not read.
    bool online = false;
    // A file whose name cannot be kept (see FontReader::DiskEntry), which was
    // not read.
    bool nameUnusable = false;
    // With nameUnusable: the path is a folder's.
    bool isFolder = false;

    bool operator==(const FileRecord&) const = default;
};
