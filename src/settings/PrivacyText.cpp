/*
 * Loads the privacy policy and turns its lines into text the program can show. loadLines yields
 * the lines, classify sorts each one, and a paragraph goes through inlineHtml to render, which
 * walks it from left to right and builds HTML. The helpers before render only look ahead: they
 * take the index where a construct opens and report where it ends, or -1. render calls itself for
 * link labels and emphasized text, and whatever does not form a construct is written out escaped.
 */
#include "settings/PrivacyText.h"

#include "paths/AppPaths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <unordered_map>

namespace PrivacyText {

QString resourcePath() {
    return QDir(AppPaths::applicationResourceFolder()).filePath(fileName);
}

// The first line carries the "# " mark so that classify makes it a title like one from the file.
QStringList fallbackLines() {
    return {QStringLiteral("# Privacy Policy"), QStringLiteral("The policy file is missing from this copy of Kestova.")};
}

QStringList loadLines(const QString& path) {
    const std::optional<QByteArray> read = RegularFile::read(path, std::int64_t{1} << 20);
    if (!read)
        return fallbackLines();
    const QByteArray& bytes = *read;
    // Stateless makes a character cut off at the end of the file count as an error instead of
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens as the result becomes a QString, so hasError has its answer only after
    // this line.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return fallbackLines();
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The space after the marks keeps the three tests apart: "## Data" does not start with "# ".
// "#Data" and "#### Data" match none and become paragraphs.
Line classify(const QString& line) {
    if (line.startsWith(QLatin1String("### ")))
        return {Kind::subsection, line.mid(4)};
    if (line.startsWith(QLatin1String("## ")))
        return {Kind::section, line.mid(3)};
    if (line.startsWith(QLatin1String("# ")))
        return {Kind::title, line.mid(2)};
    return {Kind::paragraph, inlineHtml(line)};
}

namespace {

// Both classes are needed, since Unicode counts characters such as $, +, <, ` and ~ as symbols and
// not as punctuation.
bool isAsciiPunctuation(QChar c) {
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

QString escape(const QString& text) {
    return text.toHtmlEscaped();
}

// A backslash before ASCII punctuation stands for that character.
QString unescape(QStringView text) {
    // A backslash before a letter, or at the very end, has nothing to escape and stays in the
    // text.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() && isAsciiPunctuation(text[i + 1]))
            ++i;
        out += text[i];
    }
    return out;
}

qsizetype runLength(QStringView text, qsizetype at, QChar c) {
    qsizetype n = 0;
    while (at + n < text.size() && text[at + n] == c)
        ++n;
    return n;
}

// The end of the code span that opens at `at` (the index after its closing
// run), or -1 when no run of the same length closes it.
qsizetype codeSpanEnd(QStringView text, qsizetype at) {
    const qsizetype open = runLength(text, at, QLatin1Char('`'));
    for (qsizetype j = at + open; j < text.size();) {
        if (text[j] != QLatin1Char('`')) {
            ++j;
            continue;
        }
        const qsizetype close = runLength(text, j, QLatin1Char('`'));
        if (close == open)
            return j + close;
        j += close;
    }
    return -1;
}

// The index of the "]" that closes the "[" at `at`, or -1.
qsizetype closingBracket(QStringView text, qsizetype at) {
    int depth = 0;
    for (qsizetype j = at; j < text.size(); ++j) {
        const QChar c = text[j];
        if (c == QLatin1Char('\\')) {
            ++j;
        } else if (c == QLatin1Char('`')) {
            const qsizetype end = codeSpanEnd(text, j);
            if (end > 0)
                j = end - 1;
            else
                j += runLength(text, j, c) - 1;
        } else if (c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(']')) {
            if (--depth == 0)
                return j;
        }
    }
    return -1;
}

struct Destination {
    QString url;
    qsizetype end = -1; // the index after ")"
};

// The "(destination "title")" part of an inline link that starts at `at`.
Destination linkDestination(QStringView text, qsizetype at) {
    qsizetype j = at + 1;
    const auto skipSpaces = [&] {
        while (j < text.size() && text[j].isSpace())
            ++j;
    };
    skipSpaces();
    QString url;
    if (j < text.size() && text[j] == QLatin1Char('<')) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), j + 1);
        if (close < 0)
            return {};
        url = unescape(text.mid(j + 1, close - j - 1));
        j = close + 1;
    } else {
        const qsizetype start = j;
        // Parentheses inside a bare destination must balance: in "(a(b)c)" the first ")" takes the
        // count from 1 to 0, and the second finds it at 0 and ends the destination "a(b)c".
        int parens = 0;
        while (j < text.size() && !text[j].isSpace()) {
            const QChar c = text[j];
            if (c == QLatin1Char('\\') && j + 1 < text.size()) {
                j += 2;
                continue;
            }
            if (c == QLatin1Char('('))
                ++parens;
            else if (c == QLatin1Char(')') && parens-- == 0)
                break;
            ++j;
        }
        url = unescape(text.mid(start, j - start));
    }
    skipSpaces();
    if (j < text.size() && (text[j] == QLatin1Char('"') || text[j] == QLatin1Char('\''))) {
        const qsizetype close = text.indexOf(text[j], j + 1);
        if (close < 0)
            return {};
        j = close + 1;
        skipSpaces();
    }
    if (j >= text.size() || text[j] != QLatin1Char(')'))
        return {};
    return {url, j + 1};
}

QString render(QStringView text);

// Where the emphasis that opens with the delimiter run at `at` ends: the
// index of its closing run and how many delimiters it uses, or -1. Each
// opener is judged once per text, so a line full of lone delimiters costs no
// more than a quadratic scan.
struct EmphasisEnd {
    qsizetype close = -1;
    qsizetype used = 0;
};

using EmphasisMemo = std::unordered_map<qsizetype, EmphasisEnd>;

// Looks for the first run of the same character that can close: it must follow a non-space, and an
// underscore run must not have a letter or digit after it, so in "_snake_case_" only the last one
// closes. Escaped characters and code spans are stepped over.
EmphasisEnd emphasisEnd(QStringView text, qsizetype at, EmphasisMemo& memo) {
    if (const auto known = memo.find(at); known != memo.end())
        return known->second;
    // Stored before the search so that each return without a match leaves "no end" in the memo.
    memo[at] = EmphasisEnd{};
    const QChar c = text[at];
    const bool underscore = c == QLatin1Char('_');
    const qsizetype open = runLength(text, at, c);
    const qsizetype innerStart = at + open;
    // An opener is followed by text, and an underscore is not inside a word.
    if (innerStart >= text.size() || text[innerStart].isSpace())
        return {};
    if (underscore && at > 0 && text[at - 1].isLetterOrNumber())
        return {};
    for (qsizetype j = innerStart + 1; j < text.size();) {
        const QChar d = text[j];
        if (d == QLatin1Char('\\')) {
            j += 2;
            continue;
        }
        if (d == QLatin1Char('`')) {
            const qsizetype end = codeSpanEnd(text, j);
            j = end > 0 ? end : j + runLength(text, j, d);
            continue;
        }
        if (d != c) {
            ++j;
            continue;
        }
        const qsizetype close = runLength(text, j, c);
        const bool afterText = !text[j - 1].isSpace();
        const bool wordAfter = j + close < text.size() && text[j + close].isLetterOrNumber();
        if (!afterText) {
            // A run that only opens starts emphasis of its own inside this one.
            const EmphasisEnd nested = emphasisEnd(text, j, memo);
            // Steps past the nested emphasis so that its closer is not taken for the outer one. In
            // "*a *b* c*" the run at index 3 closes at 5, the scan goes on at 6, and the outer
            // emphasis ends at 8.
            j = nested.close >= 0 ? nested.close + nested.used : j + close;
            continue;
        }
        if (underscore && wordAfter) {
            j += close;
            continue;
        }
        // The shorter run decides, up to three: "**a*" uses one delimiter, and render writes the
        // spare opening one as typed.
        const EmphasisEnd found{j, std::min<qsizetype>({open, close, 3})};
        memo[at] = found;
        return found;
    }
    return {};
}

// The label must be HTML already, while the url is escaped here so that a quote in it cannot end
// the attribute.
QString link(const QString& url, const QString& label) {
    return QStringLiteral("<a href=\"") + escape(url) + QStringLiteral("\">") + label + QStringLiteral("</a>");
}

// Each branch moves i forward by at least one, so the loop ends. The memo is local because a
// recursive call works on a shorter view with indexes of its own.
QString render(QStringView text) {
    static const QRegularExpression autolink(
        QStringLiteral("^<([A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>]*|[A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9]"
                       "(?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?)*)>"));
    EmphasisMemo memo;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
            out += escape(QString(text[i + 1]));
            i += 2;
        } else if (c == QLatin1Char('`')) {
            const qsizetype open = runLength(text, i, c);
            const qsizetype end = codeSpanEnd(text, i);
            if (end < 0) {
                out += escape(text.mid(i, open).toString());
                i += open;
                continue;
            }
            QString code = text.mid(i + open, end - open - (i + open)).toString();
            // One space on each side is taken off, so a code span can begin or end with a
            // backtick: `` `a` `` shows `a`. Code made only of spaces is kept whole.
            if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
                !code.trimmed().isEmpty())
                code = code.mid(1, code.size() - 2);
            out += QStringLiteral("<code>") + escape(code) + QStringLiteral("</code>");
            i = end;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = closingBracket(text, i);
            const Destination destination = close > 0 && close + 1 < text.size() && text[close + 1] == QLatin1Char('(')
                                                 ? linkDestination(text, close + 1)
                                                 : Destination{};
            // Only the bracket is written as text, and the scan goes on right after it, so markup
            // inside the brackets still works.
            if (destination.end < 0) {
                out += escape(QStringLiteral("["));
                ++i;
                continue;
            }
            out += link(destination.url, render(text.mid(i + 1, close - i - 1)));
            i = destination.end;
        } else if (c == QLatin1Char('<')) {
            const QRegularExpressionMatch match = autolink.match(text.mid(i).toString());
            if (!match.hasMatch()) {
                out += escape(QStringLiteral("<"));
                ++i;
                continue;
            }
            const QString target = match.captured(1);
            // The address form of the pattern allows no colon and the scheme form requires one, so
            // the colon tells them apart.
            const bool email = !target.contains(QLatin1Char(':'));
            out += link(email ? QStringLiteral("mailto:") + target : target, escape(target));
            i += match.capturedLength(0);
        } else if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            const qsizetype run = runLength(text, i, c);
            const EmphasisEnd end = emphasisEnd(text, i, memo);
            if (end.close < 0) {
                out += escape(text.mid(i, run).toString());
                i += run;
                continue;
            }
            // Delimiters the closer does not use show as typed.
            out += escape(QString(run - end.used, c));
            const QString inner = render(text.mid(i + run, end.close - (i + run)));
            if (end.used == 3)
                out += QStringLiteral("<b><i>") + inner + QStringLiteral("</i></b>");
            else if (end.used == 2)
                out += QStringLiteral("<b>") + inner + QStringLiteral("</b>");
            else
                out += QStringLiteral("<i>") + inner + QStringLiteral("</i>");
            // Closing delimiters beyond those used stay in the text for the next round: "*a**"
            // gives italic "a" and then a plain "*".
            i = end.close + end.used;
        } else {
            // A character made of two surrogates passes here in two rounds and is whole again in
            // the output, as neither half is changed by escaping.
            out += escape(QString(c));
            ++i;
        }
    }
    return out;
}

} // namespace

QString inlineHtml(const QString& line) {
    return render(line);
}

} // namespace PrivacyText
