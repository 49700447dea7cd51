// kestova-class-sample: draws the classifier's input for font faces, exactly
// as the library does before it predicts, so the training script sees what
// the program will see.
//
//   kestova-class-sample OUT [--weights FILE]
//   kestova-class-sample --covers
//
// Reads lines "path<TAB>face index" from standard input. Writes to OUT, for
// each line, the classifier's 360 × 360 gray input (one byte a pixel, rows
// from the top), all zero when the face was not drawn. Prints one line for
// each: "ok", followed by " plain-H" when the face's capital H has two plain
// upright stems of even width (the program makes no Script or Handwritten
// reading of such a face) and by " upright" when the sample leans less than
// ClassModel::scriptLean (no Script reading), "lacks" when the face lacks
// characters of the sample (the
// program does not read such a face), or "failed", followed after "ok" with
// --weights by each label's probability as "label=probability",
// tab-separated.
//
// With --covers it draws nothing and prints for each line "yes" when the face
// has every character of the sample, else "no": the program's own rule, which
// the training script applies before it picks the faces of a family.

#include "classify/ClassModel.h"
#include "classify/ClassNetwork.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: kestova-class-sample OUT [--weights FILE] < faces\n"
                 "       kestova-class-sample --covers < faces\n";
    return 2;
}

// The face of a line "path<TAB>face index"; nothing when the line is not one
// or the face cannot be opened.
std::optional<PreviewFont> faceOf(const std::string& line) {
    const QStringList parts = QString::fromStdString(line).split(QLatin1Char('\t'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    bool number = false;
    const int faceIndex = parts[1].toInt(&number);
    return number ? ClassModel::sampleFont(parts[0], faceIndex) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--covers")}) {
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::optional<PreviewFont> font = faceOf(line);
            std::cout << (font && ClassModel::coversSample(*font) ? "yes" : "no") << '\n';
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    std::optional<ClassNetwork> network;
    if (const qsizetype flag = arguments.indexOf(QStringLiteral("--weights")); flag >= 0) {
        if (flag + 1 >= arguments.size()) {
            return usage();
        }
        QFile weights(arguments[flag + 1]);
        if (!weights.open(QIODevice::ReadOnly) || !(network = ClassNetwork::parse(weights.readAll()))) {
            std::cerr << "kestova-class-sample: the weights file cannot be read\n";
            return 1;
        }
        arguments.remove(flag, 2);
    }
    if (arguments.size() != 1) {
        return usage();
    }
    QFile out(arguments.front());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::cerr << "kestova-class-sample: " << arguments.front().toStdString() << " cannot be written\n";
        return 1;
    }
    const std::size_t side = ClassModel::inputSide;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::optional<ClassModel::Input> input;
        bool lacks = false;
        if (const std::optional<PreviewFont> font = faceOf(line)) {
            lacks = !ClassModel::coversSample(*font);
            if (const auto sample = ClassModel::renderSample(*font)) {
                input = ClassModel::pixelBuffer(*sample);
            }
        }
        QByteArray gray(qsizetype(side * side), '\0');
        if (input) {
            for (std::size_t i = 0; i < side * side; ++i) {
                gray[qsizetype(i)] = char(input->bgra[i * 4]);
            }
        }
        if (out.write(gray) != gray.size()) {
            std::cerr << "kestova-class-sample: writing failed\n";
            return 1;
        }
        std::string report = input ? "ok" : lacks ? "lacks" : "failed";
        if (input && input->textLikeH) {
            report += " plain-H";
        }
        if (input && std::abs(ClassModel::lean(*input)) < ClassModel::scriptLean) {
            report += " upright";
        }
        if (input && network) {
            const std::vector<double> p = network->probabilities(input->bgra.data(), int(side) * 4, 4);
            for (std::size_t i = 0; i < p.size(); ++i) {
                char value[32];
                std::snprintf(value, sizeof value, "%.6f", p[i]);
                report += "\t" + network->labels()[qsizetype(i)].toStdString() + "=" + value;
            }
        }
        std::cout << report << '\n';
    }
    std::cout.flush();
    return out.flush() ? 0 : 1;
}
