#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// A private home for one test: HOME, the XDG folders and FONTCONFIG_FILE
// point into a temporary folder, removed afterwards, so nothing touches the
// real home or sees the system's fonts. The previous environment comes back
// when the object goes.
class TestHome final {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString root() const;
    QString home() const;
    QString dataHome() const;
    QString configHome() const;
    QString cacheHome() const;
    QString runtimeDir() const;
    // The user's fonts folder that fontconfig reads ($XDG_DATA_HOME/fonts).
    QString userFontsDir() const;
    // A path inside the temporary root; parent folders are created.
    QString path(const QString& relative) const;

private:
    QTemporaryDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
    void set(const char* name, const QString& value);
};

// Fixture base that gives every test its own TestHome.
class IsolatedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TestHome& home() { return *home_; }

private:
    std::optional<TestHome> home_;
};

// The folder where the build wrote the fixture fonts.
QString fixturesDir();
// A fixture font by file name; fails the test when it is missing.
QString fixture(const QString& name);
// The PostScript name of the fixture basic-regular.ttf.
inline const QString basicName = QStringLiteral("KestovaFixBasic-Regular");

// Writes bytes to a file, creating parent folders.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// The PostScript names that fc-list, run as a program of its own in the same
// environment, reports.
QStringList fcList();

} // namespace testsupport
