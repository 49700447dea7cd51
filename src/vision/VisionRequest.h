#pragma once

#include "platform/Failure.h"
#include "records/Vocabulary.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

// One font family as one request to the vision model, and the model's reply
// as a class and tags the program trusts. Everything the model may answer
// comes from the tag vocabulary, so the prompt, the schema and the
// validation change together with it. Pure functions: callable from any
// thread.
namespace VisionRequest {

// Names this version of the prompt, schema and validation; stored with every
// answer, pilot report and queued classification.
inline constexpr int promptVersion = 3;

// One model of the service.
struct Model {
    QString id;
    QString label;
    // Dollars per million tokens.
    double inputPrice = 0;
    double outputPrice = 0;
    // The request may ask the service for its fallback models.
    bool supportsFallback = false;

    bool operator==(const Model&) const = default;

    static const Model& opus();
    static const Model& haiku();
    // The built-in models; there are no others. The first is the default.
    static const std::vector<Model>& all();
    // The built-in model of that id, if any.
    static std::optional<Model> withID(const QString& id);
};

// What the program knows of a family besides its image.
struct Facts {
    QString family;
    QString foundry;
    int styleCount = 0;
    QStringList weightRanges;
    bool hasItalic = false;
    bool isMonospaced = false;
    int glyphCount = 0;
    std::optional<double> shapeRatio;

    bool operator==(const Facts&) const = default;
};

// A validated answer: one class, and the Style, Use and Tone tags without
// repeats in ascending code-point order.
struct Result {
    QString familyClass;
    QStringList tags;

    bool operator==(const Result&) const = default;
};

// The tokens of one reply; 0 where the reply does not say.
struct Usage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;

    bool operator==(const Usage&) const = default;
};

// The error of every call to the vision model service.
class Failure final : public ::Failure {
public:
    enum class Kind { refusal, badOutput, http, truncated };

    // The refusal's category.
    static Failure refusal(const QString& category);
    // What was wrong with the answer.
    static Failure badOutput(const QString& text);
    static Failure http(int status, const QString& message);
    static Failure truncated();

    Kind kind() const { return kind_; }
    // The category, the bad-output text or the HTTP message.
    const QString& text() const { return text_; }
    // The HTTP status; 0 for the other kinds.
    int status() const { return status_; }

    // HTTP 429 or any status from 500 up: worth trying again.
    bool isRetryable() const;
    // HTTP 401 or 403: the service refused the API key.
    bool isKeyRefused() const;

    bool operator==(const Failure& other) const;

    // The failure that an error is, if it is one.
    static std::optional<Failure> of(const std::exception_ptr& error);

private:
    Failure(Kind kind, QString text, int status, QString description);
    Kind kind_;
    QString text_;
    int status_;
};

using Outcome = std::variant<Result, Failure>;

// What one Messages reply gave: the outcome, its tokens and the model that
// served it (none when the reply names none). Usage and model come with
// failures too.
struct Reply {
    Outcome outcome;
    Usage usage;
    std::optional<QString> model;
};

// The class names in table order.
QStringList classNames();
QString systemPrompt();
QJsonObject schema();
// The schema property of one tag group: an array of its names.
QJsonObject tagProperty(TagGroup group);
QString factsText(const Facts& facts);
// The Messages request body. fallback: the request may ask for the
// service's fallback models (single requests; never batches).
QJsonObject body(const Model& model, const QByteArray& png, const Facts& facts, bool fallback);
// Reads a Messages reply (or the message inside a batch result).
Reply reply(const QJsonObject& message);
// Checks the answer text against the vocabulary.
Outcome validate(const QString& answer);
// The price of one reply in dollars; batch requests cost half.
double cost(const Model& model, bool batch, const Usage& usage);

} // namespace VisionRequest
