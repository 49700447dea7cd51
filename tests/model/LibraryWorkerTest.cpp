/*
 * Checks the library worker's queue with a small store in place of the real library, so the tests
 * can see the order, thread and overlap of jobs. Awaiting coroutines hand jobs to the worker's
 * thread through run, and their continuations come back on the main thread once spinUntil turns
 * its event loop. The blocking call runSync goes through the same queue and needs no event loop.
 * Store writes what it sees into a Ledger that belongs to the fixture, so the findings can still
 * be read after the worker has closed its store.
 */
#include "model/LibraryWorker.h"
#include "platform/Failure.h"

#include "TestHome.h"
#include "SpinUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A stand-in for the library: it notes which jobs ran, on which thread, and
// whether two ever overlapped.
struct Ledger {
    // Guards order and jobThread while a job writes them. The tests read them without the lock,
    // but only after a job's result has come back.
    std::mutex mutex;
    std::vector<int> order;
    // Atomic and outside the mutex on purpose: overlap has to be noticed by two jobs that run at
    // the same time, and a lock around the whole job would hide it.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::thread::id jobThread;
    // Set by the store's destructor, so it stays a default id for as long as the store lives.
    std::thread::id destroyedOn;
};

struct Store {
    explicit Store(Ledger& ledger) : ledger(ledger) {}
    ~Store() { ledger.destroyedOn = std::this_thread::get_id(); }

    int work(int n, std::chrono::milliseconds pause = 0ms) {
        // fetch_add returns the count before the addition: 0 for a job that runs alone, 1 or more
        // when another job is still between this line and the matching fetch_sub.
        if (ledger.running.fetch_add(1) != 0) {
            ledger.overlapped = true;
        }
        // The pause sits between the two counter steps, which widens the window in which an
        // overlapping job would be caught.
        std::this_thread::sleep_for(pause);
        {
            std::lock_guard lock(ledger.mutex);
            ledger.order.push_back(n);
            ledger.jobThread = std::this_thread::get_id();
        }
        ledger.running.fetch_sub(1);
        // The result differs from the input, so a test can tell a delivered value from an echoed
        // argument: job 3 gives 30.
        return n * 10;
    }

    Ledger& ledger;
};

using Worker = BasicLibraryWorker<Store>;
using testsupport::spinUntil;

class LibraryWorkerTest : public testsupport::IsolatedTest {
protected:
    // Declared before the worker so that it is destroyed after it. The store's destructor writes
    // to the ledger and would otherwise touch a dead object.
    Ledger ledger;
    std::shared_ptr<Worker> worker = Worker::make(std::make_unique<Store>(ledger));
};

TEST_F(LibraryWorkerTest, JobsRunOneAtATimeInSubmissionOrderOffTheMainThread) {
    // Several awaiting tasks at once, each handing in one slow job.
    std::vector<int> results;
    std::vector<std::thread::id> resumedOn;
    std::vector<QCoro::Task<void>> tasks;
    for (int n = 0; n < 6; ++n) {
        // The lambda captures nothing and takes its data as parameters. A coroutine copies its
        // parameters into its frame, while captures stay in the closure, which is gone at the end
        // of this statement, long before the job is done.
        tasks.push_back([](Worker& w, int n, std::vector<int>& results,
                           std::vector<std::thread::id>& resumedOn) -> QCoro::Task<void> {
            const int value = co_await w.run([n](Store& s) { return s.work(n, 15ms); });
            results.push_back(value);
            resumedOn.push_back(std::this_thread::get_id());
        }(*worker, n, results, resumedOn));
    }
    // The main thread has to turn its event loop here. Results are appended by the resumed
    // coroutines, and those are expected on this thread, so results needs no lock.
    ASSERT_TRUE(spinUntil([&] { return results.size() == 6; }));

    EXPECT_EQ(ledger.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40, 50}));
    EXPECT_FALSE(ledger.overlapped);
    EXPECT_NE(ledger.jobThread, std::this_thread::get_id());
    for (const auto& id : resumedOn) {
        EXPECT_EQ(id, std::this_thread::get_id()) << "the awaiting code must resume on the main thread";
    }
    EXPECT_EQ(worker->label(), "kestova.library");
}

TEST_F(LibraryWorkerTest, AnErrorReachesTheAwaiterUnchangedAndTheNextJobRuns) {
    std::optional<QString> caught;
    std::optional<int> next;
    auto task = [](Worker& w, std::optional<QString>& caught, std::optional<int>& next) -> QCoro::Task<void> {
        try {
            // The explicit int return type is needed because a body that only throws would be
            // deduced as void.
            co_await w.run([](Store&) -> int { throw Failure("The index could not be read."); });
        } catch (const Failure& failure) {
            caught = failure.description();
        }
        // Runs only after the catch, so a value of 70 also proves that the failed job did not stop
        // the queue.
        next = co_await w.run([](Store& s) { return s.work(7); });
    }(*worker, caught, next);
    ASSERT_TRUE(spinUntil([&] { return next.has_value(); }));
    EXPECT_EQ(caught, QStringLiteral("The index could not be read."));
    EXPECT_EQ(next, 70);

    // A job with no value reports its error the same way.
    bool voidFailed = false;
    auto voidTask = [](Worker& w, bool& failed) -> QCoro::Task<void> {
        try {
            co_await w.run([](Store&) { throw std::runtime_error("broken"); });
        } catch (const std::runtime_error&) {
            failed = true;
        }
    }(*worker, voidFailed);
    ASSERT_TRUE(spinUntil([&] { return voidFailed; }));
}

TEST_F(LibraryWorkerTest, ACallerThatLostInterestStillGetsItsOutcome) {
    // The first job holds the queue while the second caller gives up: its
    // task is dropped and flagged as cancelled before its job even starts.
    std::atomic<bool> release{false};
    bool cancelled = false;
    std::optional<int> delivered;
    // Keeps the job thread busy until release is set, so the next job is certain to be still
    // queued when its task goes away. It does not call work and so leaves no entry in the ledger.
    auto blocker = worker->run([&release](Store&) {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    });
    {
        // The task object dies at the closing brace while its coroutine is still suspended. The
        // references it took point to locals of the test, which outlive the wait below.
        auto dropped = [](Worker& w, bool& cancelled, std::optional<int>& delivered) -> QCoro::Task<void> {
            const int value = co_await w.run([](Store& s) { return s.work(3); });
            delivered = value;
            EXPECT_TRUE(cancelled) << "the outcome arrives after the caller was cancelled";
        }(*worker, cancelled, delivered);
    }
    cancelled = true;
    release = true;
    ASSERT_TRUE(spinUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(delivered, 30);
    EXPECT_EQ(ledger.order, (std::vector<int>{3}));
}

TEST_F(LibraryWorkerTest, RunSyncWaitsForEveryEarlierJobThenReturnsOrRethrows) {
    // A long job (a sync) is running when the clean-up at quit comes in.
    bool syncDone = false;
    auto sync = [](Worker& w, bool& done) -> QCoro::Task<void> {
        co_await w.run([](Store& s) { return s.work(1, 80ms); });
        done = true;
    }(*worker, syncDone);
    // Gives the 80 ms job time to start, so that runSync usually meets a running job. The expected
    // order holds even if it has not started yet.
    std::this_thread::sleep_for(5ms);

    // Blocks the main thread, so the first task cannot resume in the meantime: its job is finished
    // when this returns, but syncDone is set only by the later spin.
    const int value = worker->runSync([](Store& s) { return s.work(2); });
    EXPECT_EQ(value, 20);
    EXPECT_EQ(ledger.order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(ledger.overlapped);

    EXPECT_THROW(worker->runSync([](Store&) { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(worker->runSync([](Store& s) { return s.work(4); }), 40);

    // The earlier awaiting task still resumes once the main thread turns.
    ASSERT_TRUE(spinUntil([&] { return syncDone; }));
}

TEST_F(LibraryWorkerTest, AReplacedWorkerFinishesItsJobsThenClosesTheStoreOnItsQueue) {
    std::optional<int> result;
    auto task = [](Worker& w, std::optional<int>& result) -> QCoro::Task<void> {
        result = co_await w.run([](Store& s) { return s.work(5, 30ms); });
    }(*worker, result);
    // runSync queues behind job 5, so that job is finished once the thread id is known. Its value
    // is still undelivered, since the main thread has not turned its event loop.
    const std::thread::id jobThread = [&] {
        std::thread::id id;
        worker->runSync([&id](Store&) { id = std::this_thread::get_id(); });
        return id;
    }();

    // The model lets go of the worker while the job is still waiting to
    // deliver its value: the awaiting task keeps it alive.
    worker.reset();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, 50);
    EXPECT_EQ(ledger.destroyedOn, jobThread) << "the store is closed on its own thread";
}

} // namespace
