// A program of its own, since what it checks happens when the application
// object goes: a render still running then must finish before the object is
// gone, with renders queued behind it. Left to the end of the
// process, such a render ran while the process's statics were being torn
// down, and crashed now and then.

#include "previews/PreviewQueue.h"

#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

std::mutex lock;
std::condition_variable changed;
bool started = false;
bool going = false;
std::atomic<bool> finished{false};

// Registered after the queue's own, so it runs first: the application is
// going while the render is still running.
void openTheGate() {
    {
        const std::lock_guard guard(lock);
        going = true;
    }
    changed.notify_all();
}

} // namespace

int main(int argc, char** argv) {
    {
        QCoreApplication app(argc, argv);
        PreviewQueue& queue = PreviewQueue::shared();
        queue.render(
            [] {
                std::unique_lock guard(lock);
                started = true;
                changed.notify_all();
                changed.wait(guard, [] { return going; });
                guard.unlock();
                // Real work after the gate, as a render has.
                QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
                for (int i = 0; i < 8; ++i)
                    image.fill(qRgba(i, i, i, 255));
                finished = true;
                return image;
            },
            nullptr, [](QImage, bool) {});
        // More renders than the queue runs at once, queued behind it.
        for (int i = 0; i < queue.maxConcurrent() * 4; ++i)
            queue.render(
                [] {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [] { return going; });
                    return QImage();
                },
                nullptr, [](QImage, bool) {});
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [] { return started; });
        }
        qAddPostRoutine(openTheGate);
    }
    if (!finished) {
        std::fprintf(stderr, "a render was still running after the application object went\n");
        return 1;
    }
    return 0;
}
