#include "classify/ClassModel.h"

#include "classify/ClassNetwork.h"
#include "paths/AppPaths.h"
#include "platform/FontFace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <hb-ft.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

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

std::mutex& predictionLock() {
    static std::mutex lock;
    return lock;
}

struct FontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// Ink coverage of the sample, rows from the top; spans keep the darker value
// where glyphs overlap.
struct Canvas {
    int width;
    int height;
    std::vector<std::uint8_t> ink;
};

void paintSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* canvas = static_cast<Canvas*>(user);
    const int row = canvas->height - 1 - y;
    if (row < 0 || row >= canvas->height) {
        return;
    }
    std::uint8_t* line = canvas->ink.data() + std::size_t(row) * std::size_t(canvas->width);
    for (int i = 0; i < count; ++i) {
        const int start = std::max(0, int(spans[i].x));
        const int end = std::min(canvas->width, int(spans[i].x) + int(spans[i].len));
        for (int x = start; x < end; ++x) {
            line[x] = std::max(line[x], std::uint8_t(spans[i].coverage));
        }
    }
}

// Fills the glyph's outline, scaled by scale about its own origin and moved to
// (x, y) in raster pixels with y going up.
bool drawGlyph(FT_Face face, unsigned glyph, double scale, double x, double y, Canvas& canvas) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        return false;
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
        return true; // a space, or a glyph without an outline
    }
    FT_Library library = face->glyph->library;
    FT_Outline outline{};
    const FT_Outline& source = face->glyph->outline;
    if (FT_Outline_New(library, FT_UInt(source.n_points), source.n_contours, &outline) != 0) {
        return false;
    }
    const std::unique_ptr<FT_Outline, std::function<void(FT_Outline*)>> owner(
        &outline, [library](FT_Outline* o) { FT_Outline_Done(library, o); });
    if (FT_Outline_Copy(&source, &outline) != 0) {
        return false;
    }
    for (int i = 0; i < outline.n_points; ++i) {
        FT_Vector& point = outline.points[i];
        point.x = FT_Pos(std::llround((point.x / 64.0 * scale + x) * 64));
        point.y = FT_Pos(std::llround((point.y / 64.0 * scale + y) * 64));
    }
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = paintSpans;
    params.user = &canvas;
    params.clip_box = {0, 0, canvas.width, canvas.height};
    return FT_Outline_Render(library, &outline, &params) == 0;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return networkOf(file.readAll());
}

ClassModel modelOf(ClassNetwork network) {
    auto shared = std::make_shared<const ClassNetwork>(std::move(network));
    return ClassModel([shared](const std::vector<const ClassModel::Input*>& batch) {
        std::vector<std::optional<ClassModel::Prediction>> predictions;
        predictions.reserve(batch.size());
        for (const ClassModel::Input* input : batch) {
            if (input->bgra.size() != std::size_t(ClassModel::inputSide) * ClassModel::inputSide * 4) {
                predictions.emplace_back();
                continue;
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
            predictions.push_back(std::move(prediction));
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
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = source.readAll();
    if (!networkOf(bytes)) {
        return std::nullopt;
    }
    if (!QDir().mkpath(support)) {
        return std::nullopt;
    }
    QFile::remove(copy);
    QSaveFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        return std::nullopt;
    }
    std::optional<ClassNetwork> network = networkIn(copy);
    if (!network) {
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

std::optional<ClassModel::GrayImage> ClassModel::renderSample(const FontFace::Face& font) {
    FT_Face face = font.handle();
    if (face == nullptr || font.size() <= 0) {
        return std::nullopt;
    }
    const std::unique_ptr<hb_font_t, FontDeleter> shaper(hb_ft_font_create_referenced(face));
    const std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    if (!shaper || !hb_buffer_allocation_successful(buffer.get())) {
        return std::nullopt;
    }
    Canvas canvas{sampleWidth, sampleHeight, std::vector<std::uint8_t>(std::size_t(sampleWidth) * sampleHeight, 0)};
    for (const SampleLine& line : sampleLines) {
        hb_buffer_reset(buffer.get());
        hb_buffer_add_utf8(buffer.get(), line.text, -1, 0, -1);
        hb_buffer_guess_segment_properties(buffer.get());
        hb_shape(shaper.get(), buffer.get(), nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), nullptr);
        // The face is open at its own size; the line's size scales outlines
        // and advances alike.
        const double sizeScale = line.size / font.size();
        double lineWidth = 0;
        for (unsigned i = 0; i < count; ++i) {
            lineWidth += positions[i].x_advance / 64.0 * sizeScale;
        }
        const double scale = lineWidth > widestLine ? sizeScale * widestLine / lineWidth : sizeScale;
        double pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            const double x = line.x + (pen + positions[i].x_offset / 64.0) * scale;
            const double y = line.y + positions[i].y_offset / 64.0 * scale;
            if (!drawGlyph(face, glyphs[i].codepoint, scale, x, y, canvas)) {
                return std::nullopt;
            }
            pen += positions[i].x_advance / 64.0;
        }
    }
    GrayImage image{sampleWidth, sampleHeight, std::move(canvas.ink)};
    for (std::uint8_t& pixel : image.pixels) {
        pixel = std::uint8_t(255 - pixel);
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
    const auto at = [&](int x, int y) {
        x = std::clamp(x, 0, side - 1);
        y = std::clamp(y, 0, side - 1);
        return double(image.pixels[std::size_t(top + y) * std::size_t(image.width) + std::size_t(left + x)]);
    };
    // Bilinear scaling of the square, sampling at pixel centres.
    Input input;
    input.bgra.resize(std::size_t(inputSide) * inputSide * 4);
    const double step = double(side) / inputSide;
    for (int y = 0; y < inputSide; ++y) {
        const double sy = (y + 0.5) * step - 0.5;
        const int y0 = int(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < inputSide; ++x) {
            const double sx = (x + 0.5) * step - 0.5;
            const int x0 = int(std::floor(sx));
            const double fx = sx - x0;
            const double value = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                                 (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
            const auto gray = std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
            std::uint8_t* pixel = input.bgra.data() + (std::size_t(y) * inputSide + std::size_t(x)) * 4;
            pixel[0] = gray;
            pixel[1] = gray;
            pixel[2] = gray;
            pixel[3] = 255;
        }
    }
    return input;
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

std::optional<ClassModel::Reading> ClassModel::reading(const FontFace::Face& font) const {
    const std::optional<GrayImage> sample = renderSample(font);
    return sample ? predict(*sample) : std::nullopt;
}

std::optional<ClassModel::Reading> ClassModel::classifyFont(const FontFace::Face& font) const {
    return Reading::accepted(reading(font));
}
