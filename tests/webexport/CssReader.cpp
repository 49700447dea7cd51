/*
 * Turns CSS text into rules and declarations in one forward pass. The tokenizer normalizes the
 * whole input up front and then hands out one token per call; the parser holds a single current
 * token, which its helper and its nested loops all advance. Reading goes on after a problem, and
 * only the first message is kept, so callers have to check the error before relying on the rules.
 */
#include "CssReader.h"

namespace cssreader {

namespace {

enum class Kind { whitespace, string, badString, atKeyword, ident, function, url, number, open, close, colon, semicolon, comma, openParen, closeParen, delim, end };

struct Token {
    Kind kind = Kind::end;
    // Holds the text of strings, names, numbers, URLs and delimiters, with string and name escapes
    // decoded. It stays empty for whitespace, the named punctuation and the end.
    QString value;
};

bool isHex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Everything from U+0080 up counts as a name character, so a NUL that became U+FFFD joins a name
// instead of standing alone as a delimiter.
bool isNameStart(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool isName(char32_t c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
QString text(char32_t c) { return QString::fromUcs4(&c, 1); }
// CR and FF need no test because the constructor has already turned them into line feeds.
bool isSpace(char32_t c) { return c == '\n' || c == '\t' || c == ' '; }

class Tokenizer {
public:
    explicit Tokenizer(const QString& css) {
        // Preprocessing: CR LF, CR and FF become LF; NUL becomes U+FFFD.
        QString text = css;
        // The pair has to go first. Otherwise one CR LF would become two line feeds, and a
        // backslash before it in a string would skip the first and let the second break the
        // string.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\f'), QLatin1Char('\n'));
        text.replace(QChar(0), QChar(0xFFFD));
        // Code points rather than UTF-16 units, so a surrogate pair fills one element and pos_
        // steps over whole characters.
        for (const uint c : text.toUcs4()) {
            input_.append(char32_t(c));
        }
    }

    Token next() {
        while (startsWith(U"/*")) {
            const qsizetype close = find(U"*/", pos_ + 2);
            pos_ = close < 0 ? input_.size() : close + 2;
        }
        if (pos_ >= input_.size()) {
            return {Kind::end, {}};
        }
        const char32_t c = input_[pos_];
        if (isSpace(c)) {
            while (pos_ < input_.size() && isSpace(input_[pos_])) {
                ++pos_;
            }
            return {Kind::whitespace, {}};
        }
        if (c == '"' || c == '\'') {
            ++pos_;
            return string(c);
        }
        if (c == '@' && startsIdent(pos_ + 1)) {
            ++pos_;
            return {Kind::atKeyword, name()};
        }
        // A dot starts a number only when a digit follows: ".5" is one number, while the dot in
        // ".a" is a delimiter.
        if ((c >= '0' && c <= '9') || (c == '.' && pos_ + 1 < input_.size() && input_[pos_ + 1] >= '0' && input_[pos_ + 1] <= '9')) {
            return number();
        }
        if (startsIdent(pos_)) {
            const QString word = name();
            // The parenthesis must follow the name directly; after a space the name is an ident
            // and the parenthesis a token of its own.
            if (pos_ < input_.size() && input_[pos_] == '(') {
                ++pos_;
                if (word.compare(QStringLiteral("url"), Qt::CaseInsensitive) == 0) {
                    qsizetype look = pos_;
                    while (look < input_.size() && isSpace(input_[look])) {
                        ++look;
                    }
                    // url("a.woff2") becomes a function, a string and a closing parenthesis, but
                    // url(a.woff2) is a single url token. Only look moves during the test, so pos_
                    // still stands right after the parenthesis.
                    if (look >= input_.size() || (input_[look] != '"' && input_[look] != '\'')) {
                        return unquotedUrl();
                    }
                }
                return {Kind::function, word};
            }
            return {Kind::ident, word};
        }
        ++pos_;
        switch (c) {
        case '{': return {Kind::open, {}};
        case '}': return {Kind::close, {}};
        case ':': return {Kind::colon, {}};
        case ';': return {Kind::semicolon, {}};
        case ',': return {Kind::comma, {}};
        case '(': return {Kind::openParen, {}};
        case ')': return {Kind::closeParen, {}};
        default: return {Kind::delim, text(c)};
        }
    }

private:
    bool startsWith(const char32_t* text) const {
        qsizetype i = 0;
        for (; text[i]; ++i) {
            if (pos_ + i >= input_.size() || input_[pos_ + i] != text[i]) {
                return false;
            }
        }
        return true;
    }
    qsizetype find(const char32_t* text, qsizetype from) const {
        for (qsizetype at = from; at < input_.size(); ++at) {
            qsizetype i = 0;
            while (text[i] && at + i < input_.size() && input_[at + i] == text[i]) {
                ++i;
            }
            if (!text[i]) {
                return at;
            }
        }
        return -1;
    }
    // A backslash before a line feed, or as the last character, is no escape here; string()
    // handles both cases itself.
    bool validEscape(qsizetype at) const {
        return at + 1 < input_.size() && input_[at] == '\\' && input_[at + 1] != '\n';
    }
    bool startsIdent(qsizetype at) const {
        if (at >= input_.size()) {
            return false;
        }
        const char32_t c = input_[at];
        // A hyphen needs a name start, a second hyphen or an escape behind it, so a lone "-" is a
        // delimiter.
        if (c == '-') {
            return (at + 1 < input_.size() && (isNameStart(input_[at + 1]) || input_[at + 1] == '-')) || validEscape(at + 1);
        }
        return isNameStart(c) || validEscape(at);
    }
    // After the backslash.
    char32_t escape() {
        if (pos_ >= input_.size()) {
            return 0xFFFD;
        }
        // Any other character stands for itself, which is how an escaped quote gets into a string
        // without ending it.
        if (!isHex(input_[pos_])) {
            return input_[pos_++];
        }
        char32_t value = 0;
        // Six digits at most, so value cannot exceed 0xFFFFFF. For "\41" it goes 4, then 4 * 16 +
        // 1 = 65, the letter A.
        for (int i = 0; i < 6 && pos_ < input_.size() && isHex(input_[pos_]); ++i) {
            value = value * 16 + char32_t(QString(QChar(input_[pos_])).toUInt(nullptr, 16));
            ++pos_;
        }
        // One whitespace character after the digits belongs to the escape: "\41 B" reads as "AB",
        // while "\41B" is the single code point 0x41B.
        if (pos_ < input_.size() && isSpace(input_[pos_])) {
            ++pos_;
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return 0xFFFD;
        }
        return value;
    }
    QString name() {
        QString out;
        while (pos_ < input_.size()) {
            const char32_t c = input_[pos_];
            if (isName(c)) {
                out += text(c);
                ++pos_;
            } else if (validEscape(pos_)) {
                ++pos_;
                const char32_t e = escape();
                out += text(e);
            } else {
                break;
            }
        }
        return out;
    }
    Token string(char32_t quote) {
        QString out;
        // The opening quote is already consumed. If the input ends before the closing one, the
        // text so far still counts as a string.
        while (pos_ < input_.size()) {
            const char32_t c = input_[pos_];
            if (c == quote) {
                ++pos_;
                return {Kind::string, out};
            }
            if (c == '\n') {
                return {Kind::badString, out}; // the line feed is left for the next token
            }
            ++pos_;
            if (c == '\\') {
                if (pos_ >= input_.size()) {
                    continue;
                }
                // An escaped line feed continues the string on the next line and adds nothing to
                // it.
                if (input_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
                const char32_t e = escape();
                out += text(e);
                continue;
            }
            out += text(c);
        }
        return {Kind::string, out};
    }
    Token number() {
        QString out;
        while (pos_ < input_.size() && ((input_[pos_] >= '0' && input_[pos_] <= '9') || input_[pos_] == '.')) {
            out += QChar(input_[pos_++]);
        }
        // A percent sign or unit joins the digits, so "75%" and "12px" are one token each.
        if (pos_ < input_.size() && input_[pos_] == '%') {
            ++pos_;
            out += QLatin1Char('%');
        } else if (startsIdent(pos_)) {
            out += name();
        }
        return {Kind::number, out};
    }
    Token unquotedUrl() {
        QString out;
        while (pos_ < input_.size() && input_[pos_] != ')') {
            out += text(input_[pos_]);
            ++pos_;
        }
        // At the end of input this moves pos_ one past the size, so bounds tests must compare with
        // < or >=, not for equality.
        ++pos_;
        return {Kind::url, out.trimmed()};
    }

    QList<char32_t> input_;
    qsizetype pos_ = 0;
};

} // namespace

Sheet read(const QString& css) {
    Sheet sheet;
    Tokenizer tokens(css);
    const auto fail = [&](const QString& why) {
        if (!sheet.error) {
            sheet.error = why;
        }
    };
    Token token = tokens.next();
    const auto skipSpace = [&] {
        while (token.kind == Kind::whitespace) {
            token = tokens.next();
        }
    };
    while (true) {
        skipSpace();
        if (token.kind == Kind::end) {
            break;
        }
        Rule rule;
        if (token.kind == Kind::atKeyword) {
            rule.atKeyword = token.value;
            token = tokens.next();
        } else {
            // The token is not consumed here; the prelude loop below skips it.
            fail(QStringLiteral("a rule that is no at-rule"));
        }
        // The prelude runs to the block.
        while (token.kind != Kind::open && token.kind != Kind::end) {
            if (token.kind != Kind::whitespace) {
                fail(QStringLiteral("a prelude before the block"));
            }
            token = tokens.next();
        }
        if (token.kind == Kind::end) {
            fail(QStringLiteral("a rule without a block"));
            // Leaves before the push_back, so a rule without a block is not in the result, whereas
            // one with an unclosed block is.
            break;
        }
        token = tokens.next();
        // Declarations up to the block's end.
        while (true) {
            skipSpace();
            if (token.kind == Kind::close) {
                token = tokens.next();
                break;
            }
            if (token.kind == Kind::end) {
                fail(QStringLiteral("an unclosed block"));
                break;
            }
            if (token.kind == Kind::semicolon) {
                token = tokens.next();
                continue;
            }
            Declaration declaration;
            if (token.kind != Kind::ident) {
                fail(QStringLiteral("a declaration without a name"));
            }
            declaration.name = token.value;
            token = tokens.next();
            skipSpace();
            if (token.kind != Kind::colon) {
                // The offending token stays current, and the loop below treats it as the start of
                // the value.
                fail(QStringLiteral("a declaration without a colon: ") + declaration.name);
            } else {
                token = tokens.next();
            }
            int depth = 0;
            // A semicolon or closing brace ends the value only outside parentheses. For url("a")
            // format("b"); depth runs 1, 0, 1, 0, and the semicolon then stops the loop, with
            // functions "url" and "format" and strings "a" and "b".
            while (token.kind != Kind::end && !(depth == 0 && (token.kind == Kind::semicolon || token.kind == Kind::close))) {
                switch (token.kind) {
                case Kind::string: declaration.strings.append(token.value); break;
                case Kind::badString: fail(QStringLiteral("a string broken by a line end")); break;
                case Kind::function: declaration.functions.append(token.value); ++depth; break;
                case Kind::openParen: ++depth; break;
                case Kind::closeParen: --depth; break;
                case Kind::open: fail(QStringLiteral("a block inside a declaration")); break;
                case Kind::ident:
                case Kind::number:
                case Kind::url:
                case Kind::delim: declaration.words.append(token.value); break;
                // Whitespace, commas and colons separate the parts of a value and are not
                // recorded.
                default: break;
                }
                token = tokens.next();
            }
            // The semicolon or brace that ended the value is still current, and the enclosing loop
            // consumes it.
            rule.declarations.push_back(declaration);
        }
        sheet.rules.push_back(rule);
    }
    return sheet;
}

} // namespace cssreader
