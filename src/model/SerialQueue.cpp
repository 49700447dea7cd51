#include "model/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

// Shared by the queue and its thread, so that a thread left to finish on its
// own never reads a queue that is gone.
struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    bool stopping = false;

    void loop() {
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !blocks.empty(); });
                if (blocks.empty()) {
                    return; // stopping, and every posted block has run
                }
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            block();
        }
    }
};

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->loop(); });
    // The system keeps at most 15 bytes of a thread's name.
    const QByteArray name = label_.toUtf8().left(15);
    pthread_setname_np(thread_.native_handle(), name.constData());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (isCurrent()) {
        // The last owner let go from inside a block: the thread cannot wait
        // for itself, so it finishes the queue on its own.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialQueue::post(std::function<void()> block) {
    {
        std::lock_guard lock(state_->mutex);
        state_->blocks.push_back(std::move(block));
    }
    state_->wake.notify_one();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}
