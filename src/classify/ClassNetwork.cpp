/*
 * Turns the bytes of a weights file into a small convolutional network and runs one gray image
 * through it to get class probabilities. Parsing checks the file's mark and checksum, then reads
 * labels and layers through a bounds-checked cursor while tracking the shape of the values between
 * layers, so a file whose layers do not fit together is refused as a whole. Evaluation relies on
 * those checks: it walks the accepted layers in order without testing shapes again, passing values
 * between two buffers that swap after every layer. The last layer's scores then become one
 * probability per label.
 */
#include "classify/ClassNetwork.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The array holds nine bytes with its closing zero; magicSize leaves that zero out, so the file
// carries just the eight letters.
constexpr char magic[] = "KCLSNET1";
constexpr std::size_t magicSize = 8;

// Bounds that keep a damaged file from asking for absurd amounts of memory
// or time before its checksum or shapes give it away.
constexpr std::uint32_t mostLabels = 64;
// Counted in bytes of UTF-8, so a label in a non-Latin script may hold fewer characters than this.
constexpr std::uint32_t longestLabel = 256;
// At this side the input plane alone takes 2048 × 2048 floats, which is 16 MiB.
constexpr std::uint32_t largestSide = 2048;
constexpr std::uint32_t mostLayers = 64;
// Bounds the outputs of convolution and linear layers. The global pool doubles its channels after
// this check, so a linear layer may take up to 2048 inputs.
constexpr std::uint32_t mostChannels = 1024;
constexpr std::uint32_t largestKernel = 15;

// A forward cursor over the first `end` bytes of a byte array. It keeps a reference, not a copy,
// so the array must outlive it. The rule at_ <= end_ must hold at all times: the remaining length
// is an unsigned subtraction, which would wrap to a huge number if the cursor ever passed the end.
class Reader {
public:
    explicit Reader(const QByteArray& bytes, std::size_t end) : bytes_(bytes), end_(end) {}

    // Reads four bytes, lowest first, whatever the byte order of the machine: 68 01 00 00 in hex
    // gives 0x168, which is 360. A failed read leaves the cursor where it was.
    std::optional<std::uint32_t> u32() {
        if (end_ - at_ < 4) {
            return std::nullopt;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData()) + at_;
        at_ += 4;
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }

    std::optional<QByteArray> bytes(std::size_t count) {
        if (end_ - at_ < count) {
            return std::nullopt;
        }
        QByteArray out = bytes_.mid(qsizetype(at_), qsizetype(count));
        at_ += count;
        return out;
    }

    // `count` finite floats; nothing when the file is short or one is not finite.
    std::optional<std::vector<float>> floats(std::size_t count) {
        // Dividing the remaining length instead of multiplying `count` by 4 keeps the test free of
        // overflow, and testing before the vector is made means a false count cannot cause a large
        // allocation.
        if ((end_ - at_) / 4 < count) {
            return std::nullopt;
        }
        std::vector<float> out(count);
        for (float& value : out) {
            // The check above covers all `count` values, so this read cannot come back empty.
            const std::uint32_t bits = *u32();
            // Copying the bits reinterprets them as a float without breaking the aliasing rules.
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value)) {
                return std::nullopt;
            }
        }
        return out;
    }

    bool atEnd() const { return at_ == end_; }
    // Unlike the reads, this does not check the length; the caller must know that the bytes are
    // there.
    void skip(std::size_t count) { at_ += count; }

private:
    const QByteArray& bytes_;
    std::size_t end_;
    std::size_t at_ = 0;
};

} // namespace

// Layout: the mark, the label count, each label as a length and its text, the input side, the
// layer count, the layers, and last a checksum of everything before it. Any failed check gives
// nothing, never a partly filled network.
std::optional<ClassNetwork> ClassNetwork::parse(const QByteArray& bytes) {
    // The smallest size let through is 12 bytes, the mark and the checksum, which makes the
    // subtraction and both skips below stay within the array.
    if (std::size_t(bytes.size()) < magicSize + 4 || std::memcmp(bytes.constData(), magic, magicSize) != 0) {
        return std::nullopt;
    }
    const std::size_t body = std::size_t(bytes.size()) - 4;
    Reader tail(bytes, std::size_t(bytes.size()));
    tail.skip(body);
    const std::uint32_t stored = *tail.u32();
    const uLong computed = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(body));
    if (std::uint32_t(computed) != stored) {
        return std::nullopt;
    }

    // This reader ends before the checksum, so those four bytes can never be taken for layer data.
    Reader reader(bytes, body);
    reader.skip(magicSize);
    ClassNetwork network;
    const auto labelCount = reader.u32();
    if (!labelCount || *labelCount < 2 || *labelCount > mostLabels) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < *labelCount; ++i) {
        const auto length = reader.u32();
        if (!length || *length == 0 || *length > longestLabel) {
            return std::nullopt;
        }
        const auto text = reader.bytes(*length);
        if (!text) {
            return std::nullopt;
        }
        network.labels_.append(QString::fromUtf8(*text));
    }
    const auto side = reader.u32();
    const auto layerCount = reader.u32();
    if (!side || *side == 0 || *side > largestSide || !layerCount || *layerCount == 0 || *layerCount > mostLayers) {
        return std::nullopt;
    }
    network.inputSide_ = int(*side);

    // The shape of the values between layers: channels × height × width
    // while they are planes, a flat vector of `channels` after the global pool.
    std::uint32_t channels = 1;
    std::uint32_t height = *side;
    std::uint32_t width = *side;
    bool flat = false;
    // Each layer is checked against the shape left by the one before and then updates it. For
    // example, side 360 through a pool of 4 gives 1 × 90 × 90, a convolution with 16 outputs gives
    // 16 × 90 × 90, the global pool gives 32 flat values, and the next linear layer must declare
    // 32 inputs.
    for (std::uint32_t i = 0; i < *layerCount; ++i) {
        const auto kind = reader.u32();
        if (!kind) {
            return std::nullopt;
        }
        Layer layer;
        layer.kind = Kind(*kind);
        switch (layer.kind) {
        case Kind::averagePool:
        case Kind::maxPool: {
            const auto k = reader.u32();
            // A pool larger than the plane would leave no rows or columns, so it is refused; every
            // later plane therefore has at least one value.
            if (flat || !k || *k == 0 || *k > largestKernel || height / *k == 0 || width / *k == 0) {
                return std::nullopt;
            }
            layer.k = int(*k);
            // Whole division drops leftover rows and columns: 90 pooled by 4 gives 22, and the
            // last two are ignored. The evaluation divides the same way and must stay in step with
            // this.
            height /= *k;
            width /= *k;
            break;
        }
        case Kind::convolution: {
            const auto in = reader.u32();
            const auto out = reader.u32();
            const auto k = reader.u32();
            // An odd kernel has a centre, so padding by k / 2 on each side keeps height and width
            // unchanged; that is why only `channels` is updated below.
            if (flat || !in || !out || !k || *in != channels || *out == 0 || *out > mostChannels || *k == 0 ||
                *k > largestKernel || *k % 2 == 0) {
                return std::nullopt;
            }
            auto weights = reader.floats(std::size_t(*out) * *in * *k * *k);
            // Biases are read only after the weights succeed, so testing `biases` alone covers
            // both.
            auto biases = weights ? reader.floats(*out) : std::nullopt;
            if (!biases) {
                return std::nullopt;
            }
            layer.in = int(*in);
            layer.out = int(*out);
            layer.k = int(*k);
            layer.weights = std::move(*weights);
            layer.biases = std::move(*biases);
            channels = *out;
            break;
        }
        case Kind::globalPool:
            if (flat) {
                return std::nullopt;
            }
            flat = true;
            // Each channel yields two values, its mean and its maximum.
            channels *= 2;
            break;
        case Kind::linear: {
            const auto in = reader.u32();
            const auto out = reader.u32();
            if (!flat || !in || !out || *in != channels || *out == 0 || *out > mostChannels) {
                return std::nullopt;
            }
            auto weights = reader.floats(std::size_t(*out) * *in);
            auto biases = weights ? reader.floats(*out) : std::nullopt;
            if (!biases) {
                return std::nullopt;
            }
            layer.in = int(*in);
            layer.out = int(*out);
            layer.weights = std::move(*weights);
            layer.biases = std::move(*biases);
            channels = *out;
            break;
        }
        default:
            return std::nullopt;
        }
        network.layers_.push_back(std::move(layer));
    }
    // Leftover bytes are refused, and the last layer must be linear with one output per label,
    // which lets the result be matched to the labels by index.
    if (!reader.atEnd() || !flat || channels != *labelCount || network.layers_.back().kind != Kind::linear) {
        return std::nullopt;
    }
    return network;
}

// Reads inputSide_ rows that start `stride` bytes apart, taking one byte every `step` bytes; a
// 360-pixel BGRA image could be passed with stride 1440 and step 4, which reads only its first
// channel. The buffers are local and the network is not changed. The attribute has the compiler
// build an AVX2 version and a plain one, chosen by the processor at run time.
__attribute__((target_clones("avx2", "default"))) std::vector<double> ClassNetwork::probabilities(const std::uint8_t* gray, int stride, int step) const {
    int channels = 1;
    int height = inputSide_;
    int width = inputSide_;
    std::vector<float> planes(std::size_t(height) * std::size_t(width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = gray + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            // Inverts the gray so that ink counts: white 255 becomes 0 and black 0 becomes 1. The
            // zero padding of a convolution thus looks like blank paper to a first layer.
            planes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(255 - row[x * step]) / 255.0F;
        }
    }
    std::vector<float> next;
    std::vector<float> padded;
    for (const Layer& layer : layers_) {
        switch (layer.kind) {
        case Kind::averagePool:
        case Kind::maxPool: {
            const int k = layer.k;
            const int h = height / k;
            const int w = width / k;
            next.assign(std::size_t(channels) * std::size_t(h) * std::size_t(w), 0.0F);
            const bool average = layer.kind == Kind::averagePool;
            const float share = 1.0F / float(k * k);
            for (int c = 0; c < channels; ++c) {
                const float* plane = planes.data() + std::size_t(c) * std::size_t(height) * std::size_t(width);
                float* out = next.data() + std::size_t(c) * std::size_t(h) * std::size_t(w);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        // Starting at minus infinity lets the first value of the block win
                        // whatever its sign.
                        float value = average ? 0.0F : -std::numeric_limits<float>::infinity();
                        for (int dy = 0; dy < k; ++dy) {
                            const float* row = plane + std::size_t(y * k + dy) * std::size_t(width) + std::size_t(x * k);
                            for (int dx = 0; dx < k; ++dx) {
                                value = average ? value + row[dx] : std::max(value, row[dx]);
                            }
                        }
                        out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = average ? value * share : value;
                    }
                }
            }
            height = h;
            width = w;
            break;
        }
        case Kind::convolution: {
            const int k = layer.k;
            const int pad = k / 2;
            const int pw = width + 2 * pad;
            const int ph = height + 2 * pad;
            // Surrounds each plane with a border of zeros so the inner loops need no edge tests.
            // With k = 3 and width 90 a padded row has 92 values, and the last output, x = 89,
            // reads places 89 to 91.
            padded.assign(std::size_t(layer.in) * std::size_t(ph) * std::size_t(pw), 0.0F);
            for (int c = 0; c < layer.in; ++c) {
                for (int y = 0; y < height; ++y) {
                    std::memcpy(padded.data() + (std::size_t(c) * std::size_t(ph) + std::size_t(y + pad)) * std::size_t(pw) +
                                    std::size_t(pad),
                                planes.data() + (std::size_t(c) * std::size_t(height) + std::size_t(y)) * std::size_t(width),
                                std::size_t(width) * sizeof(float));
                }
            }
            const std::size_t area = std::size_t(height) * std::size_t(width);
            next.assign(std::size_t(layer.out) * area, 0.0F);
            for (int o = 0; o < layer.out; ++o) {
                float* out = next.data() + std::size_t(o) * area;
                // Weights are ordered by output, then input channel, then kernel row, then column;
                // the file's order is used as it stands.
                const float* kernels = layer.weights.data() + std::size_t(o) * std::size_t(layer.in) * std::size_t(k) * std::size_t(k);
                // Row by row, each row taking every input channel in turn
                // while it is at hand: every output gets its terms added in
                // the same order as a plane at a time would add them.
                for (int y = 0; y < height; ++y) {
                    float* __restrict row = out + std::size_t(y) * std::size_t(width);
                    std::fill(row, row + width, layer.biases[std::size_t(o)]);
                    for (int c = 0; c < layer.in; ++c) {
                        const float* source = padded.data() + std::size_t(c) * std::size_t(ph) * std::size_t(pw);
                        const float* kernel = kernels + std::size_t(c) * std::size_t(k) * std::size_t(k);
                        for (int dy = 0; dy < k; ++dy) {
                            // Padded row y + dy is source row y + dy - pad, so the kernel is
                            // centred on output row y.
                            const float* __restrict in = source + std::size_t(y + dy) * std::size_t(pw);
                            const float* taps = kernel + dy * k;
                            if (k == 3) {
                                // The common kernel: one pass over the row for all three taps.
                                const float w0 = taps[0];
                                const float w1 = taps[1];
                                const float w2 = taps[2];
                                for (int x = 0; x < width; ++x) {
                                    row[x] += w0 * in[x] + w1 * in[x + 1] + w2 * in[x + 2];
                                }
                                // The row already has all three taps; falling through to the
                                // general loop would add them twice.
                                continue;
                            }
                            for (int dx = 0; dx < k; ++dx) {
                                const float weight = taps[dx];
                                for (int x = 0; x < width; ++x) {
                                    row[x] += weight * in[x + dx];
                                }
                            }
                        }
                    }
                    // Negative sums become zero only once every input channel has been added;
                    // clamping earlier would change the result.
                    for (int x = 0; x < width; ++x) {
                        row[x] = std::max(row[x], 0.0F);
                    }
                }
            }
            channels = layer.out;
            break;
        }
        case Kind::globalPool: {
            const std::size_t area = std::size_t(height) * std::size_t(width);
            next.assign(std::size_t(channels) * 2, 0.0F);
            for (int c = 0; c < channels; ++c) {
                const float* plane = planes.data() + std::size_t(c) * area;
                double sum = 0;
                float most = -std::numeric_limits<float>::infinity();
                for (std::size_t i = 0; i < area; ++i) {
                    sum += plane[i];
                    most = std::max(most, plane[i]);
                }
                // Means fill the first half and maxima the second, so with 16 channels the maximum
                // of channel 0 lies at index 16. The weights of the next linear layer depend on
                // this order.
                next[std::size_t(c)] = float(sum / double(area));
                next[std::size_t(channels + c)] = most;
            }
            channels *= 2;
            height = 1;
            width = 1;
            break;
        }
        case Kind::linear: {
            next.assign(std::size_t(layer.out), 0.0F);
            for (int o = 0; o < layer.out; ++o) {
                // No clamping here, unlike in a convolution: scores may be negative, and the
                // softmax needs them as they are.
                double sum = layer.biases[std::size_t(o)];
                for (int i = 0; i < layer.in; ++i) {
                    sum += double(layer.weights[std::size_t(o) * std::size_t(layer.in) + std::size_t(i)]) *
                           double(planes[std::size_t(i)]);
                }
                next[std::size_t(o)] = float(sum);
            }
            channels = layer.out;
            break;
        }
        }
        // The layer's result becomes the input of the next, and the old buffer is kept for reuse;
        // each case sizes `next` anew before filling it.
        planes.swap(next);
    }
    // Softmax of the scores, shifted by their largest for stable exponentials.
    const float top = *std::max_element(planes.begin(), planes.end());
    std::vector<double> out(planes.size());
    double total = 0;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        // The largest score gives exp(0) = 1, so nothing overflows and the total is at least 1.
        // Scores 2, 1, 0 give 1, 0.368, 0.135, with total 1.503, and so probabilities of about
        // 0.665, 0.245 and 0.090.
        out[i] = std::exp(double(planes[i]) - double(top));
        total += out[i];
    }
    for (double& value : out) {
        value /= total;
    }
    return out;
}
