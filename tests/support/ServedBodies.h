#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// Handlers of a loopback server whose bodies misbehave as real servers do:
// one that never ends, one that trickles, one that is slow but steady. The
// pauses between pieces are the server's pace, not a wait of the test.
namespace testsupport {

// An answer without a length that runs on for `endless` bytes of `fill`,
// noting in `sent` how far it got (shared with the server's threads, which
// may write on after a case ends).
inline auto endlessBody(std::shared_ptr<std::atomic<std::int64_t>> sent, std::int64_t endless, char fill) {
    return [sent, endless, fill](const httplib::Request&, httplib::Response& reply) {
        *sent = 0;
        reply.set_chunked_content_provider("application/octet-stream", [sent, endless, fill](std::size_t offset,
                                                                                             httplib::DataSink& sink) {
            *sent = std::int64_t(offset);
            if (std::int64_t(offset) >= endless) {
                sink.done();
                return true;
            }
            const std::string piece(65536, fill);
            return sink.write(piece.data(), piece.size());
        });
    };
}

// An answer that sends one byte every tenth of a second until the client
// hangs up; it gives up after `bound` (so a client that never does fails
// instead of stalling) and then ends the body, which is `fill` bytes. With
// `announced`, the headers promise that many bytes (the body then ends short
// of them); without, the answer has no length. With `head`, that many bytes
// come at once before the trickle.
inline auto trickleBody(char fill = ' ', std::chrono::seconds bound = std::chrono::seconds(30),
                        std::size_t announced = 0, std::size_t head = 0) {
    return [fill, bound, announced, head](const httplib::Request&, httplib::Response& reply) {
        const auto until = std::chrono::steady_clock::now() + bound;
        const auto trickle = [fill, until, head, sentHead = std::make_shared<bool>(false)](httplib::DataSink& sink) {
            if (head > 0 && !*sentHead) {
                *sentHead = true;
                const std::string burst(head, fill);
                return sink.write(burst.data(), burst.size());
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.write(&fill, 1);
        };
        if (announced > 0) {
            reply.set_content_provider(announced, "application/octet-stream",
                                       [trickle](std::size_t, std::size_t, httplib::DataSink& sink) { return trickle(sink); });
            return;
        }
        reply.set_chunked_content_provider("application/octet-stream", [trickle, until](std::size_t, httplib::DataSink& sink) {
            if (std::chrono::steady_clock::now() >= until) {
                sink.done();
                return true;
            }
            return trickle(sink);
        });
    };
}

// An answer without a length that sends `body` in pieces of `piece` bytes,
// one every `pause`: slow, but moving.
inline auto steadyBody(std::string body, std::size_t piece, std::chrono::milliseconds pause) {
    return [body = std::move(body), piece, pause](const httplib::Request&, httplib::Response& reply) {
        reply.set_chunked_content_provider("application/octet-stream",
                                           [body, piece, pause](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            if (offset > 0) {
                std::this_thread::sleep_for(pause);
            }
            const std::size_t length = std::min(piece, body.size() - offset);
            return sink.write(body.data() + offset, length);
        });
    };
}

} // namespace testsupport
