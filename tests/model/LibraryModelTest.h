#pragma once

// A model with an open index over a library folder of fixture fonts, for the
// tests of turning fonts on and off, importing and removing duplicates.

#include "ModelTest.h"

#include "model/ImportChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace modelfixtures {

// Answers the import panel with prepared paths and remembers each panel.
class AnsweringChooser final : public ImportChooser {
public:
    AnsweringChooser(QStringList answer, std::vector<ImportPanel>& shown) : answer_(std::move(answer)), shown_(shown) {}
    QStringList chooseItems(const ImportPanel& panel) override {
        shown_.push_back(panel);
        return answer_;
    }

private:
    QStringList answer_;
    std::vector<ImportPanel>& shown_;
};

// A model with an open index over a library folder of fixture fonts.
class LibraryModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
        openIndex();
        folder = home().path(QStringLiteral("Fonts"));
        QDir().mkpath(folder);
        model().root.set(folder);
    }

    QString put(const QString& fixtureName, const QString& relative) {
        const QString target = QDir::isAbsolutePath(relative) ? relative : folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(testsupport::fixture(fixtureName), target)) << relative.toStdString();
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    // Indexes the folder and loads the families into the model.
    void indexFolder() {
        const QString root = folder;
        QCoro::waitFor(model().worker->run([root](Library& library) { library.sync(root, {}, true); }));
        QCoro::waitFor(model().reload());
    }

    FamilySummary family(const QString& name) {
        for (const FamilySummary& row : model().families()) {
            if (row.name == name) {
                return row;
            }
        }
        ADD_FAILURE() << "no family " << name.toStdString();
        return {};
    }

    // Lets every queued worker job and what follows it on the main thread
    // run to its end.
    void settle() {
        for (int round = 0; round < 8; ++round) {
            QCoro::waitFor(model().worker->run([](Library&) {}));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    std::map<QString, Library::ActivationRecord> storedRecords() {
        return QCoro::waitFor(model().worker->run([](Library& library) { return library.activations(); }));
    }

    QString folder;
};

} // namespace modelfixtures
