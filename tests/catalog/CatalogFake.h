#pragma once

#include "catalog/GoogleFonts.h"

#include "AwaitTask.h"
#include "CatalogServer.h"
#include "TestHome.h"

// Tests against the catalog service on this machine; `endpoints` point the
// client at it.
class CatalogService : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        fake.setCatalog({testsupport::CatalogServer::entry("Lora", 2), testsupport::CatalogServer::entry("Inter", 1)});
        endpoints = {fake.origin(), testsupport::CatalogServer::fileHost()};
    }

    testsupport::CatalogServer fake;
    GoogleFonts::Endpoints endpoints;
};

// The sentence of the failure a task ends with, or "no failure".
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
    try {
        testsupport::await(std::move(task));
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("no failure");
}
