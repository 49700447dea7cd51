#include "fonts/Activation.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(ActivationScope, StoredWordsRoundTrip) {
    const std::pair<Activation::Scope, const char*> cases[] = {
        {Activation::Scope::persistent, "persistent"},
        {Activation::Scope::session, "session"},
        {Activation::Scope::process, "process"},
    };
    for (const auto& [scope, word] : cases) {
        EXPECT_EQ(Activation::toString(scope), QString::fromLatin1(word));
        EXPECT_EQ(Activation::scopeFromString(QString::fromLatin1(word)), scope) << word;
    }
}

TEST(ActivationScope, OnlyTheExactWordIsAccepted) {
    for (const char* text : {"Persistent", " persistent", "persistent ", "", "SESSION", "proc"}) {
        EXPECT_FALSE(Activation::scopeFromString(QString::fromLatin1(text)).has_value())
            << '"' << text << '"';
    }
}

TEST(ActivationScope, HashesLikeItsWord) {
    EXPECT_EQ(qHash(Activation::Scope::session, 7), qHash(QStringLiteral("session"), 7));
    const QSet<Activation::Scope> set{Activation::Scope::session, Activation::Scope::session,
                                      Activation::Scope::process};
    EXPECT_EQ(set.size(), 2);
}

TEST(ActivationFailureText, NamesTheActionTheFileAndTheReason) {
    EXPECT_EQ(Activation::failureText(QStringLiteral("The file is not a font."),
                                      QStringLiteral("turn on"),
                                      QStringLiteral("/tmp/a b/Foo-Bold.otf")),
              QStringLiteral("Could not turn on Foo-Bold.otf: The file is not a font."));
    // No error text from the registry, and a file name that looks like a
    // placeholder must come through unchanged.
    EXPECT_EQ(Activation::failureText(std::nullopt, QStringLiteral("turn off"),
                                      QStringLiteral("/x/%1%2.ttf")),
              QStringLiteral("Could not turn off %1%2.ttf: unknown error"));
}

} // namespace
