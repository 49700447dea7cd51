/*
 * Checks how a library records activated font files, using rows in the activations table of a real
 * database. Each test starts with three indexed faces in two files, so a recorded path either
 * finds a hash in the index or gets an empty one. Records go in through recordActivation or
 * withRecordedActivation and come back through activations(), with the raw rows counted beside it
 * because the two can differ. Triggers make an insert or a delete fail on purpose, which brings
 * out the order: the row is written, the action runs, and the row is removed again if the action
 * throws.
 */
#include "IndexTest.h"

#include <QDateTime>

namespace {

// Has no base class, so a handler for the library's own error types cannot match it. When it
// reaches the caller, errors of a foreign type pass through too.
struct RegistrationError {
    QString text;
};

using Scope = Activation::Scope;

} // namespace

class LibraryActivationsTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        library = open();
        library->database().exec("INSERT INTO faces(path, face_index, hash) VALUES('/f/a.otf', 0, 'aaa'),"
                                 " ('/f/a.otf', 1, 'aaa'), ('/f/b.otf', 0, 'bbb');");
    }

    // Counts the raw rows, including those activations() skips. A missing result becomes -1, which
    // no expectation here accepts.
    std::int64_t rows() { return library->database().scalarInt("SELECT COUNT(*) FROM activations").value_or(-1); }

    std::unique_ptr<Library> library;
};

TEST_F(LibraryActivationsTest, RecordsCarryTheIndexedHashAndTheLatestScope) {
    library->recordActivation(QStringLiteral("/f/a.otf"), Scope::persistent);
    library->recordActivation(QStringLiteral("/elsewhere/c.otf"), Scope::process);
    library->recordActivation(QStringLiteral("/f/b.otf"), Scope::persistent);
    // The second record for this path replaces the first, so three rows remain after four calls.
    library->recordActivation(QStringLiteral("/f/b.otf"), Scope::session);
    const std::map<QString, Library::ActivationRecord> expected = {
        {QStringLiteral("/f/a.otf"), {Scope::persistent, QStringLiteral("aaa")}},
        {QStringLiteral("/f/b.otf"), {Scope::session, QStringLiteral("bbb")}},
        {QStringLiteral("/elsewhere/c.otf"), {Scope::process, QString()}},
    };
    EXPECT_EQ(library->activations(), expected);
    EXPECT_EQ(rows(), 3);
    const double time = library->database().scalarText("SELECT time FROM activations WHERE path = '/f/b.otf'")
                            .value_or(QString()).toDouble();
    EXPECT_NEAR(time, QDateTime::currentSecsSinceEpoch(), 60);

    library->forgetActivation(QStringLiteral("/f/a.otf"));
    library->forgetActivation(QStringLiteral("/never/recorded.otf"));
    EXPECT_EQ(library->activations().count(QStringLiteral("/f/a.otf")), 0u);
    EXPECT_EQ(rows(), 2);
}

TEST_F(LibraryActivationsTest, RowsWithAnUnknownScopeStayButAreNotListed) {
    // The capital S matters: scope names match exactly, so 'Session' is not the session scope.
    library->database().run("INSERT INTO activations(path, scope, hash, time) VALUES('/f/x.otf', 'Session', '', 1)");
    library->recordActivation(QStringLiteral("/f/a.otf"), Scope::session);
    EXPECT_EQ(library->activations().size(), 1u);
    EXPECT_EQ(rows(), 2);
}

TEST_F(LibraryActivationsTest, ARegistrationThatFailsLeavesNoRowAndItsErrorUnchanged) {
    // Succeeds: the row stays.
    bool ranWithRow = false;
    library->withRecordedActivation(QStringLiteral("/f/a.otf"), Scope::session,
                                    [&] { ranWithRow = library->activations().count(QStringLiteral("/f/a.otf")) == 1; });
    EXPECT_TRUE(ranWithRow) << "the row is written before the registration";
    EXPECT_EQ(library->activations().at(QStringLiteral("/f/a.otf")).scope, Scope::session);

    // Fails: no row, and the caller sees the registration's own error.
    try {
        library->withRecordedActivation(QStringLiteral("/f/b.otf"), Scope::persistent,
                                        [] { throw RegistrationError{QStringLiteral("no room")}; });
        FAIL() << "the error was swallowed";
    } catch (const RegistrationError& error) {
        EXPECT_EQ(error.text, QStringLiteral("no room"));
    }
    EXPECT_EQ(library->activations().count(QStringLiteral("/f/b.otf")), 0u);

    // Even when the clean-up itself fails, the registration's error wins.
    library->database().exec("CREATE TRIGGER keep BEFORE DELETE ON activations BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    // The trigger aborts the DELETE that should remove the row, so two errors meet here and only
    // the registration's may come out.
    EXPECT_THROW(library->withRecordedActivation(QStringLiteral("/f/b.otf"), Scope::persistent,
                                                 [] { throw RegistrationError{QStringLiteral("again")}; }),
                 RegistrationError);
}

TEST_F(LibraryActivationsTest, WhenRecordingFailsTheActionDoesNotRun) {
    library->database().exec("CREATE TRIGGER refuse BEFORE INSERT ON activations BEGIN SELECT RAISE(ABORT, 'full'); END;");
    bool ran = false;
    try {
        library->withRecordedActivation(QStringLiteral("/f/a.otf"), Scope::session, [&] { ran = true; });
        FAIL() << "no error";
    } catch (const SQLError& error) {
        // The text is the trigger's own message, then " in: " and the statement that failed.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("full in: INSERT OR REPLACE INTO activations")))
            << error.description().toStdString();
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(rows(), 0);
}
