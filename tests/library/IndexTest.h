#pragma once

#include "library/Library.h"

#include "TestHome.h"

#include <QDir>

#include <memory>
#include <utility>
#include <vector>

// Gives the process a classifier for as long as it lives, then puts back the
// one that was there, so the next case sees the shipped one again.
class ProvidedClassModel {
public:
    explicit ProvidedClassModel(ClassModel model) : before_(Library::classModel()) {
        Library::provideClassModel(std::make_shared<const ClassModel>(std::move(model)));
    }
    ~ProvidedClassModel() { Library::provideClassModel(before_); }
    ProvidedClassModel(const ProvidedClassModel&) = delete;
    ProvidedClassModel& operator=(const ProvidedClassModel&) = delete;

private:
    std::shared_ptr<const ClassModel> before_;
};

// A library index on a real database file in the test's private home.
class IndexTest : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        testsupport::IsolatedTest::SetUp();
        databasePath = home().path(QStringLiteral("support/library.sqlite"));
    }

    // The library with a tag store on "tags.json" in the test's home,
    // without backups or mirror.
    std::unique_ptr<Library> open() {
        return std::make_unique<Library>(databasePath,
                                         std::make_unique<TagStore>(tagsPath(), std::nullopt, std::nullopt));
    }

    QString tagsPath() { return home().path(QStringLiteral("data/tags.json")); }

    // The texts of column 0 of every row, in order.
    static std::vector<QString> texts(SQLiteDatabase& db, const char* sql, const SQLBindings& bindings = {}) {
        std::vector<QString> result;
        db.query(sql, bindings, [&](const SQLRow& row) { result.push_back(row.text(0)); });
        return result;
    }

    QString databasePath;
};

// An index opened for each test over a library folder "Fonts" in the test's
// private home.
class LibraryFolderTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        root = home().path(QStringLiteral("Fonts"));
        QDir().mkpath(root);
        library = open();
    }

    SQLiteDatabase& db() { return library->database(); }

    QString root;
    std::unique_ptr<Library> library;
};
