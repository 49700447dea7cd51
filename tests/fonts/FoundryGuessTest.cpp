#include "fonts/FoundryGuess.h"

#include "QtPrinters.h"
#include "TestHome.h"

#include <gtest/gtest.h>

using testsupport::fixture;

namespace {

// Adds nothing to its base; it gives the one test here that reads font files its own suite name.
class FoundryFiles : public testsupport::IsolatedTest {};

} // namespace

TEST(FoundryGuess, GuessTable) {
    struct Case {
        const char* what;
        FoundryGuess::Facts facts;
        QStringList known;
        QString expected;
    };
    const QString copyrightOnly =
        QStringLiteral("Copyright (c) 2010-2015 Foo Type Foundry. All rights reserved.");
    const Case cases[] = {
        {"vendor table", {"", "", "", "ADBE"}, {}, "Adobe"},
        {"vendor table, known spelling", {"", "", "", "ADBE"}, {"ADOBE"}, "ADOBE"},
        {"lowercase vendor", {"", "", "", "adbe"}, {}, "Adobe"},
        {"vendor of spaces", {"", "", "", "    "}, {}, "Unknown"},
        {"known vendor ID as a name", {"", "", "", " KSTV\t"}, {"kstv"}, "kstv"},
        {"known piece beats the vendor table", {"Foo Type / Bar Studio", "", "", "ADBE"}, {"Bar Studio"}, "Bar Studio"},
        {"known designer", {"Someone", "Studio|Bar Studio", "", ""}, {"bar studio"}, "bar studio"},
        {"whole manufacturer known", {"Foo, Inc.", "", "", ""}, {"Foo, Inc"}, "Foo, Inc"},
        {"vendor table beats new names", {"New Maker", "", "", "GOOG"}, {}, "Google"},
        {"junk manufacturer, designer next", {"Your Company", "Studio Nord", "", ""}, {}, "Studio Nord"},
        {"one character", {"X", "Designer Two", "", ""}, {}, "Designer Two"},
        {"too long", {QString(61, 'a'), "Short Name", "", ""}, {}, "Short Name"},
        {"sixty characters", {QString(60, 'a'), "", "", ""}, {}, QString(60, 'a')},
        {"no letters", {"1234", "", "", ""}, {}, "Unknown"},
        {"web address", {"www.foo.com", "", "", ""}, {}, "Unknown"},
        {"cleaned candidate", {"  Foo   Type,  ", "", "", ""}, {}, "Foo Type"},
        {"cleaned candidate that is known", {"foo type.", "", "", ""}, {"Foo Type"}, "Foo Type"},
        {"copyright holder", {"", "", copyrightOnly, ""}, {}, "Foo Type Foundry"},
        {"holder by", {"", "", QString::fromUtf8("© 2019 by Studio Nord, all rights reserved"), ""}, {}, "Studio Nord"},
        {"licence only", {"", "", "This Font Software is licensed under the SIL Open Font License, Version 1.1.", "ABCD"}, {}, "Unknown"},
        {"nothing", {}, {}, "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoundryGuess::guess(c.facts, c.known), c.expected) << c.what;
    }
}

TEST(FoundryGuess, CopyrightHolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"Copyright (c) 2010-2015 Foo Type Foundry. All rights reserved.", "Foo Type Foundry"},
        {"© 2019 by Studio Nord, all rights reserved", "Studio Nord"},
        {"Copyright 2001 – 2004 Acme Fonts (www.acme.com)", "Acme Fonts"},
        {"(C) 12/03/1999 Bar Type font software", "Bar Type software"},
        {"Typeface © Baz Studio. All right reserved", "Baz Studio"},
        {"Copyright by Qux Foundry http://qux", "Qux Foundry"},
        {"Foo Type Ltd.", "Foo Type Ltd"},
        {"mail@acme", "mail"},
        {"", ""},
    };
    for (const auto& [text, holder] : cases) {
        EXPECT_EQ(FoundryGuess::copyrightHolder(QString::fromUtf8(text)), QString::fromUtf8(holder)) << text;
    }
}

TEST(FoundryGuess, CleanAndKnownNames) {
    EXPECT_EQ(FoundryGuess::clean(QString::fromUtf8(" \n–Foo\t\tType;:@ ")), "Foo Type");
    // An e followed by a combining accent becomes the single character é, so both encodings of a
    // name compare equal.
    EXPECT_EQ(FoundryGuess::clean(QString::fromUtf8("Cafe\u0301")), QString::fromUtf8("Café"));
    // Four names give two entries: the empty one is dropped, and ACME falls together with Acme,
    // whose spelling is kept because it came first.
    const auto lookup = FoundryGuess::knownLookup({"Acme", "ACME", "", "Bar"});
    EXPECT_EQ(lookup.size(), 2);
    EXPECT_EQ(FoundryGuess::knownFoundry(" acme. ", lookup), "Acme");
    // Only the whole cleaned name matches; a known name at the start of a longer one is not
    // enough.
    EXPECT_FALSE(FoundryGuess::knownFoundry("Acme Type", lookup));
    EXPECT_TRUE(FoundryGuess::isUnknown("Unknown Foundry"));
    EXPECT_TRUE(FoundryGuess::isUnknown("Independent Designers"));
    // The match is exact and case-sensitive, and it does not cover the "Unknown" that guess()
    // itself returns.
    EXPECT_FALSE(FoundryGuess::isUnknown("Unknown"));
    EXPECT_FALSE(FoundryGuess::isUnknown("unknown foundry"));
    EXPECT_EQ(FoundryGuess::unknown, "Unknown");
}

TEST_F(FoundryFiles, FactsOfFontFiles) {
    struct Case {
        const char* file;
        int faceIndex;
        FoundryGuess::Facts facts;
        QString guess;
    };
    // Facts keep the vendor ID as stored, lowercase or all spaces; guess() does the normalising,
    // so "adbe" still gives Adobe. A negative face index still yields the collection's vendor ID,
    // and a file of garbage yields empty facts instead of an error.
    const Case cases[] = {
        {"foundry-manufacturer.ttf", 0, {"Foo Type / Bar Studio", "Kestova Design Studio", "", "adbe"}, "Adobe"},
        {"foundry-copyright.ttf", 0,
         {"", "", "Copyright (c) 2010-2015 Foo Type Foundry. All rights reserved.", "    "}, "Foo Type Foundry"},
        {"foundry-junk-names.ttf", 0,
         {"Your Company", "Studio Nord", QString::fromUtf8("© 2019 by Studio Nord, all rights reserved"), ""},
         "Studio Nord"},
        {"os2-33-bytes.ttf", 0, {"", "", "", ""}, "Unknown"},
        {"collection.ttc", 7, {"", "", "", "KSTV"}, "Unknown"},
        {"collection.ttc", -3, {"", "", "", "KSTV"}, "Unknown"},
        {"garbage-random.otf", 0, {}, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto facts = FoundryGuess::facts(fixture(c.file), c.faceIndex);
        EXPECT_EQ(facts.manufacturer, c.facts.manufacturer);
        EXPECT_EQ(facts.designer, c.facts.designer);
        EXPECT_EQ(facts.copyright, c.facts.copyright);
        EXPECT_EQ(facts.vendorID, c.facts.vendorID);
        // With no known names, only the vendor table and the font's own strings can decide.
        EXPECT_EQ(FoundryGuess::guess(facts, {}), c.guess);
        // The same from the face itself, open at another size.
        if (const auto face = FontFace::Face::open(fixture(c.file), c.faceIndex, 100)) {
            // Files that do not open as a face skip this comparison, but their facts by path have
            // been checked above.
            EXPECT_EQ(FoundryGuess::facts(*face), facts);
        }
    }
    // A known name wins over the vendor table.
    EXPECT_EQ(FoundryGuess::guess(FoundryGuess::facts(fixture("foundry-manufacturer.ttf"), 0), {"Bar Studio"}),
              "Bar Studio");
}
