#pragma once

// A reader for the style sheets the export writes, built on the tokenizer
// rules browsers follow: the input is preprocessed, comments are dropped,
// strings end at an unescaped quote or line break, and escapes decode as a
// browser decodes them. It reads the sheet back into its
// at-rules and their declarations, so a test sees the structure a browser
// would see, not the text the export meant to write.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cssreader {

struct Declaration {
    QString name;
    // The values of the string tokens, in order.
    QStringList strings;
    // The names of the function tokens, in order ("url", "format").
    QStringList functions;
    // Every other token of the value as written (idents, numbers), in order.
    QStringList words;
};

struct Rule {
    // The at-keyword without "@"; empty for a qualified rule (a selector).
    QString atKeyword;
    std::vector<Declaration> declarations;
};

struct Sheet {
    std::vector<Rule> rules;
    // Set when the sheet held anything a well-formed export never writes: a
    // bad string, a nested block, a stray token, an unclosed block.
    std::optional<QString> error;
};

Sheet read(const QString& css);

} // namespace cssreader
