#pragma once

#include "render/PreviewFont.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The on-device image classifier of font families: it guesses a family's
// class from two lines of sample text drawn in its representative face.
//
// Drawing the sample and making the classifier's input are pure and run on
// many threads at once; predictions of the whole process are serialised by
// one lock, so any thread may ask for them.
class ClassModel final {
public:
    // One prediction: the class label and its probability.
    struct Reading {
        QString familyClass;
        double confidence = 0;

        bool operator==(const Reading&) const = default;

        // The reading when its confidence reaches the bar of its class.
        static std::optional<Reading> accepted(const std::optional<Reading>& reading);
    };

    // An 8-bit gray image, rows from the top. A sample also tells whether
    // the face's capital H has two plain upright stems of even width
    // (LocalClass::ShapeReading::isTextLike): no pen drew such letters.
    struct GrayImage {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
        bool textLikeH = false;

        bool operator==(const GrayImage&) const = default;
    };

    // The classifier's input: a square BGRA image of inputSide pixels a side,
    // and what the sample's face's capital H says.
    struct Input {
        std::vector<std::uint8_t> bgra;
        bool textLikeH = false;

        bool operator==(const Input&) const = default;
    };

    // What the network says of one input: its label, and each label's
    // probability.
    struct Prediction {
        QString target;
        QHash<QString, double> targetProbability;
    };

    // Runs one batch: one prediction, or nothing, per input, in order.
    using Network = std::function<std::vector<std::optional<Prediction>>(const std::vector<const Input*>&)>;

    // The least lean, in degrees either way, of a sample read as "Script".
    static constexpr int scriptLean = 6;
    static constexpr double defaultBar = 0.6;
    static constexpr double scriptBar = 0.8;
    static constexpr double handwrittenBar = 0.9;
    static constexpr int sampleWidth = 760;
    static constexpr int sampleHeight = 260;
    static constexpr int inputSide = 360;
    // The classifier's weights in the program's data folder, and the name of
    // the checked copy kept in the support folder.
    static inline const QString resourceName = QStringLiteral("KestovaClass3");
    static inline const QString resourceFile = QStringLiteral("KestovaClass3.classifier");

    explicit ClassModel(Network network);

    // The classifier of the weights file (by default the one in the
    // program's data folder), through its checked copy in the support folder:
    // the copy is made again when it is missing, older than the weights file
    // or does not load. Nothing, silently, on any failure.
    static std::optional<ClassModel> load(const std::optional<QString>& weightsFile = std::nullopt);

    // The face of a font file to draw samples with, opened on its own so that
    // a rebuild of many families leaves the previews' cache of faces alone;
    // nothing when it cannot be opened. With the file it reads
    // (FontReader::usableFile), read whole, the face takes its tables from
    // those bytes, which faces of one file then share.
    static std::optional<PreviewFont> sampleFont(const QString& path, int faceIndex,
                                                 const std::shared_ptr<const FontFile>& usable = nullptr);

    // Whether the face has every character of the sample, spaces aside, as
    // real mappings of those characters: not through a symbol (3,0)
    // character map without a Unicode one, nor in a face whose OS/2 table
    // declares it symbols (whatever pictures it puts on the letters' codes).
    // The classifier reads only such faces: in any other, the missing
    // characters would be drawn from a fallback face and the classifier
    // would read that face instead. The training script leaves faces out by
    // this same rule, through kestova-class-sample.
    static bool coversSample(const PreviewFont& font);

    // The sample ("Hamburgefonstiv" over "Quick Wavy Jazz 1234") drawn black
    // on white in the face, at the lines' own sizes whatever the font's size;
    // nothing when the face does not cover the sample or it cannot be drawn.
    static std::optional<GrayImage> renderSample(const PreviewFont& font);

    // The centred square of a sample scaled to the input's size, with the
    // sample's H; nothing for an empty image.
    static std::optional<Input> pixelBuffer(const GrayImage& image);

    // The lean of an input's strokes in whole degrees from upright,
    // positive to the right, in steps of 2 up to 30 either way: the shear
    // that stacks its ink into the sharpest columns. 0 for an input without
    // ink or of the wrong size.
    static int lean(const Input& input);

    // One reading per input, in order; nothing for a missing input, for a
    // prediction whose probabilities lack its label, for "Script" or
    // "Handwritten" of an input whose H is text-like, for "Script" of an
    // input that leans less than scriptLean, and everywhere when the batch
    // fails. Never throws. Holds the process-wide prediction lock.
    std::vector<std::optional<Reading>> classify(const std::vector<std::optional<Input>>& inputs) const;

    // The reading of one sample image, without a bar.
    std::optional<Reading> predict(const GrayImage& image) const;
    // The face's sample read without a bar, and the same kept only when it
    // reaches its bar; nothing for a face that does not cover the sample.
    std::optional<Reading> reading(const PreviewFont& font) const;
    std::optional<Reading> classifyFont(const PreviewFont& font) const;

    // The confidence a class needs: 0.9 for "Handwritten", 0.8 for "Script",
    // 0.6 for any other.
    static double bar(const QString& familyClass);

private:
    Network network_;
};
