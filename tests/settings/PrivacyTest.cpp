/*
 * Checks the privacy policy on its way from file to window: loading splits the bytes into lines or
 * gives a two-line fallback, classifying picks a heading level or paragraph, and inline Markdown
 * becomes escaped rich text. The window tests then run all these steps together and inspect the
 * resulting labels. Tests that need a file of their own use the fixture's home, while the last one
 * loads the policy from its default place.
 */
#include "settings/PrivacyView.h"

#include "TestHome.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using PrivacyText::Kind;

class PrivacyTest : public testsupport::IsolatedTest {
protected:
    // Every call writes the same path, so a file made earlier in a test is replaced by the next
    // one.
    QString file(const QByteArray& bytes) {
        const QString path = home().path(QStringLiteral("share/kestova/PRIVACY.md"));
        testsupport::writeFile(path, bytes);
        return path;
    }
};

TEST_F(PrivacyTest, LinesAreSplitAtLineFeedsOnly) {
    // Spelled out here instead of taken from fallbackLines(), so a change to the wording is
    // noticed.
    const QStringList fallback{QStringLiteral("# Privacy Policy"),
                               QStringLiteral("The policy file is missing from this copy of Kestova.")};
    // Only lines with no characters at all are dropped. "a\r\n\r\nb\r\n" keeps its carriage
    // returns, so its middle line is "\r" and stays, as does a line of three spaces. An empty file
    // gives no lines, not the fallback, but one byte that is not valid UTF-8 turns the whole file
    // into the fallback.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"# Title\n\nA **bold** word\n", {"# Title", "A **bold** word"}},
        {"a\r\n\r\nb\r\n", {"a\r", "\r", "b\r"}},
        {"a\n   \nb", {"a", "   ", "b"}},
        {"", {}},
        {"\n\n\n", {}},
        {"caf\xc3\xa9\n", {QStringLiteral("café")}},
        {"bad \xff byte\n", fallback},
    };
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(PrivacyText::loadLines(file(bytes)), lines) << bytes.toStdString();
    EXPECT_EQ(PrivacyText::loadLines(home().path(QStringLiteral("nowhere/PRIVACY.md"))), fallback);
}

// The policy file may have been replaced: what is no plain file is never
// waited on, and a text is read up to 1 MB and not a byte more.
TEST_F(PrivacyTest, APolicyThatIsNoPlainFileOrPastOneMegabyteShowsTheFallback) {
    // Opening a FIFO for reading can block until a writer comes, so the guard is set up before the
    // first load.
    const testsupport::HangGuard guard("reading the policy");
    const QStringList fallback = PrivacyText::fallbackLines();
    const qint64 bound = qint64(1) << 20;
    // "# Title\n" takes 8 bytes, so size - 8 filler bytes bring the file to exactly the size asked
    // for.
    const auto sized = [](qint64 size) { return QByteArray("# Title\n") + QByteArray(size - 8, 'x'); };
    EXPECT_EQ(PrivacyText::loadLines(file(sized(bound))),
              (QStringList{QStringLiteral("# Title"), QString(bound - 8, QLatin1Char('x'))}));
    // One byte past the bound gives the fallback, not a text cut off at the limit.
    EXPECT_EQ(PrivacyText::loadLines(file(sized(bound + 1))), fallback);
    const QString fifo = home().path(QStringLiteral("share/kestova/fifo.md"));
    testsupport::makeFifo(fifo);
    EXPECT_EQ(PrivacyText::loadLines(fifo), fallback);
    const QString folder = home().path(QStringLiteral("share/kestova/folder.md"));
    QDir().mkpath(folder);
    EXPECT_EQ(PrivacyText::loadLines(folder), fallback);
}

// A heading is one to three number signs followed by a space. "#### Four" fails since a fourth
// sign stands where the space should be, and "#Tight" has no space. Heading text keeps its
// Markdown as typed, while paragraph text comes back as HTML, which is why "> quoted" gives "&gt;
// quoted".
TEST(PrivacyText, HeadingsByTheFirstMarkerThatMatches) {
    const std::tuple<const char*, Kind, const char*> cases[] = {
        {"# Privacy", Kind::title, "Privacy"},
        {"## What we keep", Kind::section, "What we keep"},
        {"### The index", Kind::subsection, "The index"},
        {"### **not** *parsed* [x](y)", Kind::subsection, "**not** *parsed* [x](y)"},
        {"#### Four", Kind::paragraph, "#### Four"},
        {"#Tight", Kind::paragraph, "#Tight"},
        {"- a list item", Kind::paragraph, "- a list item"},
        {"1. first", Kind::paragraph, "1. first"},
        {"> quoted", Kind::paragraph, "&gt; quoted"},
        {"    indented", Kind::paragraph, "    indented"},
    };
    for (const auto& [line, kind, text] : cases) {
        const PrivacyText::Line classified = PrivacyText::classify(QString::fromUtf8(line));
        EXPECT_EQ(classified.kind, kind) << line;
        EXPECT_EQ(classified.text, QString::fromUtf8(text)) << line;
    }
}

// Markers without a partner stay as typed, and so do underscores inside a word and stars with
// spaces around them. Code spans are escaped but not parsed further, and a double backtick lets a
// single one stand inside.
TEST(PrivacyText, InlineMarkdownBecomesEscapedRichText) {
    // In links, the address is escaped as well as the text: a double quote in it becomes &quot;
    // and so cannot end the href attribute. A link title is dropped, and an address in angle
    // brackets gets mailto: when it is an email. Other tags come out as visible text.
    const std::pair<const char*, const char*> cases[] = {
        {"one **bold** word", "one <b>bold</b> word"},
        {"__strong__ and *em* and _em_", "<b>strong</b> and <i>em</i> and <i>em</i>"},
        {"***both***", "<b><i>both</i></b>"},
        {"**open *inner* close**", "<b>open <i>inner</i> close</b>"},
        {"snake_case_name", "snake_case_name"},
        {"a * b * c", "a * b * c"},
        {"**unclosed", "**unclosed"},
        {"\\*literal\\*", "*literal*"},
        {"`a <b> & **c**`", "<code>a &lt;b&gt; &amp; **c**</code>"},
        {"`` a ` b ``", "<code>a ` b</code>"},
        {"`open", "`open"},
        {"see [the **site**](https://example.org/a?b=1&c=2)",
         "see <a href=\"https://example.org/a?b=1&amp;c=2\">the <b>site</b></a>"},
        {"[quote](https://x.org/\"onmouseover=\"a)", "<a href=\"https://x.org/&quot;onmouseover=&quot;a\">quote</a>"},
        {"[titled](https://x.org \"Title\")", "<a href=\"https://x.org\">titled</a>"},
        {"[no link] (here)", "[no link] (here)"},
        {"<https://x.org/a>", "<a href=\"https://x.org/a\">https://x.org/a</a>"},
        {"<help@example.org>", "<a href=\"mailto:help@example.org\">help@example.org</a>"},
        {"<b>not html</b> & <script>", "&lt;b&gt;not html&lt;/b&gt; &amp; &lt;script&gt;"},
        {"\"quoted\" text", "&quot;quoted&quot; text"},
    };
    for (const auto& [line, html] : cases)
        EXPECT_EQ(PrivacyText::inlineHtml(QString::fromUtf8(line)), QString::fromUtf8(html)) << line;
}

TEST_F(PrivacyTest, TheWindowShowsOneEntryPerLine) {
    // Six lines go in and five entries come out, because the blank one has no label.
    PrivacyView view(file("# Policy\n\nOne **word**.\n### Sub\n#### Not a heading\nsee [site](https://example.org)\n"));
    // Asserted, not just expected, because the indexing below would run past a shorter list.
    ASSERT_EQ(view.entries().size(), 5);
    const QList<QLabel*>& entries = view.entries();
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Policy"));
    // Headings are plain text, so characters such as < need no escaping in them; paragraphs are
    // rich text and rely on it.
    EXPECT_EQ(entries[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(entries[0]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(entries[0]->contentsMargins().top(), 0);
    EXPECT_EQ(entries[1]->textFormat(), Qt::RichText);
    EXPECT_TRUE(entries[1]->text().contains(QStringLiteral("<b>word</b>")));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Sub"));
    EXPECT_EQ(entries[2]->contentsMargins().top(), 4);
    EXPECT_TRUE(entries[3]->text().contains(QStringLiteral("#### Not a heading")));
    EXPECT_TRUE(entries[4]->openExternalLinks());
    // QFont::pixelSize() gives -1 for a font sized in points, so this compares real sizes only
    // while both labels set theirs in pixels.
    EXPECT_LT(entries[4]->font().pixelSize(), entries[0]->font().pixelSize());
    EXPECT_EQ(view.column()->maximumWidth(), 680);
}

TEST_F(PrivacyTest, AMissingFileShowsTheFallback) {
    PrivacyView view(home().path(QStringLiteral("gone/PRIVACY.md")));
    ASSERT_EQ(view.entries().size(), 2);
    EXPECT_EQ(view.entries()[0]->text(), QStringLiteral("Privacy Policy"));
    // The fallback's second line is shown as a paragraph, so the label is searched for the
    // sentence and not compared whole.
    EXPECT_TRUE(view.entries()[1]->text().contains(QStringLiteral("The policy file is missing from this copy of Kestova.")));
}

// The policy that ships is in the data folder and reads as headings and
// paragraphs, its first line the title.
TEST(PrivacyText, TheShippedPolicyIsFound) {
    const QStringList lines = PrivacyText::loadLines();
    // This also guards front() below, which must not be called on an empty list.
    ASSERT_GT(lines.size(), 5);
    EXPECT_EQ(lines.front(), QStringLiteral("# Privacy Policy"));
    // The fallback opens with the same title, so the first line alone would not tell the shipped
    // policy from a missing one.
    EXPECT_NE(lines, PrivacyText::fallbackLines());
}

} // namespace
