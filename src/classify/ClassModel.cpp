#include "classify/ClassModel.h"

#include "classify/ClassNetwork.h"
#include "classify/LocalClass.h"
#include "paths/AppPaths.h"
#include "platform/FontFace.h"
#include "store/DataFile.h"
#include "render/PreviewFont.h"
#include "render/TextLine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

namespace {

struct SampleLine {
    const char* text;
    double size;
    // Baseline origin, measured from the image's bottom edge.
    double x;
    double y;
};

constexpr SampleLine sampleLines[] = {
    {"Hamburgefonstiv", 78, 20, 170},
    {"Quick Wavy Jazz 1234", 52, 20, 70},
};
// A line wider than this is shrunk evenly about its baseline origin.
constexpr double widestLine = 720;

bool isPenLettering(const QString& familyClass) {
    return familyClass == QLatin1String("Script") || familyClass == QLatin1String("Handwritten");
}

std::mutex& predictionLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::optional<ClassModel::Reading> ClassModel::Reading::accepted(const std::optional<Reading>& reading) {
    // A confidence that is not a number never reaches a bar.
    if (reading && reading->confidence >= bar(reading->familyClass)) {
        return reading;
    }
    return std::nullopt;
}

ClassModel::ClassModel(Network network) : network_(std::move(network)) {}

namespace {

// The network of a weights file when it reads as a whole network for the
// classifier's input.
std::optional<ClassNetwork> networkOf(const QByteArray& bytes) {
    std::optional<ClassNetwork> network = ClassNetwork::parse(bytes);
    if (!network || network->inputSide() != ClassModel::inputSide) {
        return std::nullopt;
    }
    return network;
}

std::optional<ClassNetwork> networkIn(const QString& path) {
    const std::optional<QByteArray> bytes = DataFile::read(path);
    return bytes ? networkOf(*bytes) : std::nullopt;
}

ClassModel modelOf(ClassNetwork network) {
    auto shared = std::make_shared<const ClassNetwork>(std::move(network));
    return ClassModel([shared](const std::vector<const ClassModel::Input*>& batch) {
        std::vector<std::optional<ClassModel::Prediction>> predictions(batch.size());
        const auto predict = [&](std::size_t i) {
            const ClassModel::Input* input = batch[i];
            if (input->bgra.size() != std::size_t(ClassModel::inputSide) * ClassModel::inputSide * 4) {
                return;
            }
            // Blue, green and red hold the same gray: the network reads blue.
            const std::vector<double> probabilities =
                shared->probabilities(input->bgra.data(), ClassModel::inputSide * 4, 4);
            ClassModel::Prediction prediction;
            const auto best = std::max_element(probabilities.begin(), probabilities.end());
            prediction.target = shared->labels()[qsizetype(best - probabilities.begin())];
            for (qsizetype i = 0; i < shared->labels().size(); ++i) {
                prediction.targetProbability.insert(shared->labels()[i], probabilities[std::size_t(i)]);
            }
            predictions[i] = std::move(prediction);
        };
        // The inputs of a batch are read on every core: predictions are made
        // one batch at a time in the whole process, so a batch that waits
        // for one core holds up every other caller. The network only reads
        // itself; each input writes its own slot. A failure fails the batch,
        // as on one core.
        const std::size_t workers =
            std::min<std::size_t>(batch.size(), std::max(1U, std::thread::hardware_concurrency()));
        std::atomic<std::size_t> next{0};
        std::mutex failing;
        std::exception_ptr failure;
        const auto work = [&] {
            for (std::size_t i = next++; i < batch.size(); i = next++) {
                try {
                    predict(i);
                } catch (...) {
                    const std::lock_guard guard(failing);
                    failure = std::current_exception();
                }
            }
        };
        {
            std::vector<std::jthread> helpers;
            for (std::size_t t = 1; t < workers; ++t) {
                helpers.emplace_back(work);
            }
            work();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return predictions;
    });
}

} // namespace

std::optional<ClassModel> ClassModel::load(const std::optional<QString>& weightsFile) {
    const QString resource =
        weightsFile.value_or(QDir(AppPaths::applicationResourceFolder()).filePath(resourceFile));
    const QFileInfo resourceInfo(resource);
    if (!resourceInfo.isFile()) {
        return std::nullopt;
    }
    const QString support = AppPaths::supportFolder();
    const QString copy = QDir(support).filePath(resourceFile);
    const QFileInfo copyInfo(copy);
    const QDateTime copyTime = copyInfo.fileTime(QFileDevice::FileModificationTime);
    const QDateTime resourceTime = resourceInfo.fileTime(QFileDevice::FileModificationTime);
    if (copyInfo.isFile() && copyTime.isValid() && resourceTime.isValid() && copyTime >= resourceTime) {
        if (std::optional<ClassNetwork> network = networkIn(copy)) {
            return modelOf(std::move(*network));
        }
    }
    // The copy is missing, stale or damaged: check the weights file and put
    // a fresh copy in its place.
    const std::optional<QByteArray> bytes = DataFile::read(resource);
    std::optional<ClassNetwork> network = bytes ? networkOf(*bytes) : std::nullopt;
    if (!network) {
        return std::nullopt;
    }
    QFile::remove(copy);
    try {
        DataFile::save(copy, *bytes);
    } catch (const SaveFailure&) {
        return std::nullopt;
    }
    return modelOf(std::move(*network));
}

double ClassModel::bar(const QString& familyClass) {
    if (familyClass == QLatin1String("Handwritten")) {
        return handwrittenBar;
    }
    if (familyClass == QLatin1String("Script")) {
        return scriptBar;
    }
    return defaultBar;
}

std::optional<PreviewFont> ClassModel::sampleFont(const QString& path, int faceIndex,
                                                  const std::shared_ptr<const FontFile>& usable) {
    std::shared_ptr<const SampleFace> face = usable ? SampleFace::open(usable, faceIndex) : SampleFace::open(path, faceIndex);
    if (!face) {
        return std::nullopt;
    }
    PreviewFont font;
    font.hb = face->font();
    font.face = std::move(face);
    font.size = sampleLines[0].size;
    return font;
}

namespace {

// A table of the face, owned for the caller's scope.
struct TableBytes {
    std::unique_ptr<hb_blob_t, void (*)(hb_blob_t*)> blob;
    const std::uint8_t* data = nullptr;
    unsigned size = 0;

    TableBytes(hb_face_t* face, hb_tag_t tag) : blob(hb_face_reference_table(face, tag), hb_blob_destroy) {
        data = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob.get(), &size));
    }
    unsigned u16(unsigned at) const { return at + 2 <= size ? unsigned(data[at]) << 8 | data[at + 1] : 0; }
};

// True when the face's characters are those of a Windows symbol map: it has
// a (3,0) map and no Unicode map. Text shaping then reads the symbol map's
// codes as the characters of the same number (or U+F000 above them), so
// "H" finds a glyph that is whatever picture the font put there.
bool onlySymbolMap(hb_face_t* face) {
    const TableBytes cmap(face, HB_TAG('c', 'm', 'a', 'p'));
    const unsigned count = cmap.u16(2);
    bool symbol = false;
    for (unsigned i = 0; i < count && 4 + 8 * (i + 1) <= cmap.size; ++i) {
        const unsigned platform = cmap.u16(4 + 8 * i);
        const unsigned encoding = cmap.u16(6 + 8 * i);
        // Platform 0's encoding 5 holds variation sequences, not characters.
        if ((platform == 0 && encoding != 5) || (platform == 3 && (encoding == 1 || encoding == 10))) {
            return false;
        }
        symbol = symbol || (platform == 3 && encoding == 0);
    }
    return symbol;
}

// True when the face's OS/2 table calls it a symbol face (family class 12,
// or a PANOSE family of pictures): dingbat faces put their pictures on the
// codes of letters under an ordinary Unicode map.
bool declaresSymbols(hb_face_t* face) {
    const TableBytes os2(face, HB_TAG('O', 'S', '/', '2'));
    if (os2.size < 34) {
        return false;
    }
    const auto familyClass = std::int16_t(os2.u16(30));
    return LocalClass::metadataClass(familyClass, os2.data[32], os2.data[33]) == LocalClass::Declared::symbol;
}

} // namespace

bool ClassModel::coversSample(const PreviewFont& font) {
    if (!font.face || !font.hb) {
        return false;
    }
    // Only real mappings of the letters count.
    hb_face_t* face = hb_font_get_face(font.hb.get());
    if (onlySymbolMap(face) || declaresSymbols(face)) {
        return false;
    }
    for (const SampleLine& line : sampleLines) {
        for (const char* c = line.text; *c != '\0'; ++c) {
            if (*c != ' ' && !font.hasCharacter(char32_t(static_cast<unsigned char>(*c)))) {
                return false;
            }
        }
    }
    return true;
}

std::optional<ClassModel::GrayImage> ClassModel::renderSample(const PreviewFont& font) {
    if (!font.face || !font.hb || !coversSample(font)) {
        return std::nullopt;
    }
    // The H is measured as the library measures it, at the face's own size,
    // before drawing can set another.
    bool textLikeH = false;
    font.face->withFontFace([&](const FontFace::Face& face) {
        const std::optional<LocalClass::ShapeReading> shape = LocalClass::read(face);
        textLikeH = shape && shape->isTextLike;
    });
    QImage canvas(sampleWidth, sampleHeight, QImage::Format_RGB32);
    if (canvas.isNull()) {
        return std::nullopt;
    }
    canvas.fill(Qt::white);
    // The face covers every character, so no fallback face is drawn; a
    // space it lacks is blank either way.
    TextLine::Style style;
    style.missingAlpha = 1;
    style.underlineMissing = false;
    style.keepGlyphImages = false;
    {
        QPainter painter(&canvas);
        for (const SampleLine& line : sampleLines) {
            const QString text = QString::fromUtf8(line.text);
            TextLine shaped = TextLine::shape(font.atSize(line.size), text, style);
            if (shaped.width() > widestLine) {
                // Outlines and advances grow linearly with the size, so the
                // line set at the smaller size is the wide line shrunk about
                // its origin, drawn sharp rather than resampled.
                shaped = TextLine::shape(font.atSize(line.size * widestLine / shaped.width()), text, style);
            }
            shaped.draw(painter, QPointF(line.x, sampleHeight - line.y), Qt::black);
        }
    }
    GrayImage image{sampleWidth, sampleHeight, std::vector<std::uint8_t>(std::size_t(sampleWidth) * sampleHeight)};
    image.textLikeH = textLikeH;
    for (int y = 0; y < sampleHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        std::uint8_t* out = image.pixels.data() + std::size_t(y) * sampleWidth;
        for (int x = 0; x < sampleWidth; ++x) {
            out[x] = std::uint8_t(qGray(row[x]));
        }
    }
    return image;
}

std::optional<ClassModel::Input> ClassModel::pixelBuffer(const GrayImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        return std::nullopt;
    }
    const int side = std::min(image.width, image.height);
    const int left = (image.width - side) / 2;
    const int top = (image.height - side) / 2;
    // Bilinear scaling of the square, sampling at pixel centres. Where each
    // column and row samples is the same for every row and column, so it is
    // worked out once; the sums are made in the same order as ever, so every
    // pixel comes out as it always has.
    struct Tap {
        std::size_t near;
        std::size_t far;
        double fraction;
    };
    const double step = double(side) / inputSide;
    const auto taps = [&](std::size_t stride) {
        std::vector<Tap> made(static_cast<std::size_t>(inputSide));
        for (int i = 0; i < inputSide; ++i) {
            const double at = (i + 0.5) * step - 0.5;
            const int first = int(std::floor(at));
            made[std::size_t(i)] = Tap{std::size_t(std::clamp(first, 0, side - 1)) * stride,
                                       std::size_t(std::clamp(first + 1, 0, side - 1)) * stride, at - first};
        }
        return made;
    };
    const std::vector<Tap> columns = taps(1);
    const std::vector<Tap> rows = taps(std::size_t(image.width));
    const std::uint8_t* square = image.pixels.data() + std::size_t(top) * std::size_t(image.width) + std::size_t(left);
    Input input;
    input.textLikeH = image.textLikeH;
    input.bgra.resize(std::size_t(inputSide) * inputSide * 4);
    std::uint8_t* pixel = input.bgra.data();
    for (const Tap& row : rows) {
        const std::uint8_t* upper = square + row.near;
        const std::uint8_t* lower = square + row.far;
        const double fy = row.fraction;
        for (const Tap& column : columns) {
            const double fx = column.fraction;
            const double value = (double(upper[column.near]) * (1 - fx) + double(upper[column.far]) * fx) * (1 - fy) +
                                 (double(lower[column.near]) * (1 - fx) + double(lower[column.far]) * fx) * fy;
            // Rounds half away from zero, as lround does, for the values
            // here, which are never negative.
            const double clamped = std::clamp(value, 0.0, 255.0);
            auto gray = std::uint8_t(clamped);
            if (clamped - gray >= 0.5) {
                ++gray;
            }
            pixel[0] = gray;
            pixel[1] = gray;
            pixel[2] = gray;
            pixel[3] = 255;
            pixel += 4;
        }
    }
    return input;
}

int ClassModel::lean(const Input& input) {
    constexpr int side = inputSide;
    if (input.bgra.size() != std::size_t(side) * side * 4) {
        return 0;
    }
    // Ink per pixel, from the blue byte, and the rows that have any: a
    // sample is mostly white space between its lines.
    std::vector<float> ink(std::size_t(side) * side);
    std::vector<int> inkedRows;
    for (int y = 0; y < side; ++y) {
        bool inked = false;
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(y) * side + std::size_t(x);
            ink[i] = float(255 - input.bgra[i * 4]) / 255.0F;
            inked = inked || ink[i] > 0;
        }
        if (inked) {
            inkedRows.push_back(y);
        }
    }
    if (inkedRows.empty()) {
        return 0;
    }
    constexpr int widest = 30;
    // Columns for every shift a row can get, a side's worth either way.
    std::vector<float> columns(std::size_t(3 * side));
    int best = 0;
    double bestSharpness = -1;
    for (int degrees = -widest; degrees <= widest; degrees += 2) {
        const double slope = std::tan(degrees * std::numbers::pi / 180.0);
        std::fill(columns.begin(), columns.end(), 0.0F);
        for (const int y : inkedRows) {
            // Rows above the bottom move left by their height times the
            // slope, so strokes leaning that way stand upright.
            const int shift = side - int(std::lround((side - 1 - y) * slope));
            const float* row = ink.data() + std::size_t(y) * side;
            float* column = columns.data() + shift;
            for (int x = 0; x < side; ++x) {
                column[x] += row[x];
            }
        }
        double sharpness = 0;
        for (const float column : columns) {
            sharpness += double(column) * column;
        }
        // Ties go to the smaller lean.
        if (sharpness > bestSharpness || (sharpness == bestSharpness && std::abs(degrees) < std::abs(best))) {
            bestSharpness = sharpness;
            best = degrees;
        }
    }
    return best;
}

std::vector<std::optional<ClassModel::Reading>>
ClassModel::classify(const std::vector<std::optional<Input>>& inputs) const {
    std::vector<std::optional<Reading>> readings(inputs.size());
    std::vector<const Input*> batch;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i]) {
            batch.push_back(&*inputs[i]);
            positions.push_back(i);
        }
    }
    if (batch.empty() || !network_) {
        return readings;
    }
    std::vector<std::optional<Prediction>> answers;
    {
        const std::lock_guard<std::mutex> guard(predictionLock());
        try {
            answers = network_(batch);
        } catch (...) {
            // A failed batch gives no readings at all.
            return readings;
        }
    }
    for (std::size_t i = 0; i < positions.size() && i < answers.size(); ++i) {
        const std::optional<Prediction>& answer = answers[i];
        if (!answer) {
            continue;
        }
        // The network, which has seen few display faces, reads some plain
        // geometric and all-capital sans faces as lettering by hand, and is
        // sure of it; an H with plain upright stems of even width says
        // otherwise, so such a reading is not made.
        if (batch[i]->textLikeH && isPenLettering(answer->target)) {
            continue;
        }
        // Cursive leans; the upright outline, 3-D and pixel faces that the
        // network also takes for script, and is sure of, do not.
        if (answer->target == QLatin1String("Script") && std::abs(lean(*batch[i])) < scriptLean) {
            continue;
        }
        const auto probability = answer->targetProbability.constFind(answer->target);
        if (probability != answer->targetProbability.cend()) {
            readings[positions[i]] = Reading{answer->target, *probability};
        }
    }
    return readings;
}

std::optional<ClassModel::Reading> ClassModel::predict(const GrayImage& image) const {
    std::vector<std::optional<Reading>> readings = classify({pixelBuffer(image)});
    return readings.empty() ? std::nullopt : readings.front();
}

std::optional<ClassModel::Reading> ClassModel::reading(const PreviewFont& font) const {
    const std::optional<GrayImage> sample = renderSample(font);
    return sample ? predict(*sample) : std::nullopt;
}

std::optional<ClassModel::Reading> ClassModel::classifyFont(const PreviewFont& font) const {
    return Reading::accepted(reading(font));
}
