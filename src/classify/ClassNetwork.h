#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The on-device classifier's network: a few convolution layers and a linear
// head, read from its weights file and run by our own forward pass.
//
// The weights file (little-endian throughout):
//   "KCLSNET1"                         magic
//   u32 label count, then each label:  u32 byte length, UTF-8 bytes
//   u32 input side                     (the square gray input, in pixels)
//   u32 layer count, then each layer:  u32 kind and its numbers:
//     1 average pool:   u32 k           (k×k blocks, stride k)
//     2 convolution:    u32 in, out, k  then out·in·k·k weights and out
//                                       biases (f32), padding k/2, ReLU after
//     3 max pool:       u32 k           (k×k blocks, stride k)
//     4 global pool:    nothing         (per channel: mean, then maximum)
//     5 linear:         u32 in, out     then out·in weights and out biases
//   u32 CRC-32 of every byte before it
//
// The input is the gray image's ink, (255 − gray) / 255. The outputs are
// the labels' scores, turned into probabilities by softmax.
class ClassNetwork final {
public:
    // Reads and checks a weights file's bytes: nothing for anything that is
    // not a whole, consistent network (bad magic, checksum, shapes, numbers
    // that are not finite, an output count that is not the label count).
    static std::optional<ClassNetwork> parse(const QByteArray& bytes);

    const QStringList& labels() const { return labels_; }
    int inputSide() const { return inputSide_; }

    // The probability of each label, in the labels' order, for one gray
    // image of inputSide × inputSide pixels (rows from the top, `stride`
    // bytes apart, `step` bytes between pixels). Safe to call from several
    // threads at once.
    std::vector<double> probabilities(const std::uint8_t* gray, int stride, int step) const;

private:
    enum class Kind : std::uint32_t { averagePool = 1, convolution = 2, maxPool = 3, globalPool = 4, linear = 5 };
    struct Layer {
        Kind kind = Kind::averagePool;
        int in = 0;
        int out = 0;
        int k = 0;
        std::vector<float> weights;
        std::vector<float> biases;
    };

    QStringList labels_;
    int inputSide_ = 0;
    std::vector<Layer> layers_;
};
