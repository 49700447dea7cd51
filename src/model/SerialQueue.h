#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <thread>

// One thread that runs the blocks posted to it one at a time, in the order
// they were posted. Destroying the queue lets the blocks already posted run
// to their end, then stops the thread.
class SerialQueue final {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // Queues a block. A block must not throw: nothing on the queue's thread
    // could catch it, so an escaping exception ends the process.
    void post(std::function<void()> block);

    // True on the queue's own thread, that is inside a block.
    bool isCurrent() const;

private:
    struct State;
    QString label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
