/*
 * Turns raw reply data into values the client can use: a batch's status, an error body, a retry
 * delay, the results of a batch, and a check that an address shares the base's origin. The
 * functions keep no state between calls and none calls another. Missing or mistyped input ends in
 * an unset field, an empty string, nullopt or a skipped entry.
 */
#include "vision/ClaudeClient.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

// What the service sends besides answers, read without trusting it. Kept
// apart from the requests so that every check of the sanitizers covers it.

// ----- Batch status -----

ClaudeClient::BatchStatus ClaudeClient::BatchStatus::fromJson(const QJsonObject& json) {
    BatchStatus status;
    if (const QJsonValue id = json.value(QStringLiteral("id")); id.isString()) {
        status.id = id.toString();
    }
    if (const QJsonValue processing = json.value(QStringLiteral("processing_status")); processing.isString()) {
        status.processingStatus = processing.toString();
    }
    if (const QJsonValue results = json.value(QStringLiteral("results_url")); results.isString()) {
        // Strict parsing refuses a malformed address instead of repairing it into a different one;
        // resultsURL then keeps its default.
        const QUrl url(results.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty()) {
            status.resultsURL = url;
        }
    }
    const QJsonObject counts = json.value(QStringLiteral("request_counts")).toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // toInteger returns this marker for anything that is not a whole number, such as 1.5 or a
        // string.
        constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
        const qint64 count = it.value().toInteger(notWhole);
        if (count == notWhole) {
            // Only an object of integers counts.
            status.counts.clear();
            break;
        }
        status.counts.insert(it.key(), count);
    }
    return status;
}

// On a body that is not JSON each step of the lookup yields an empty object or an undefined value,
// so the raw text below takes over.
QString ClaudeClient::errorMessage(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue message = document.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (message.isString()) {
        return message.toString();
    }
    const QByteArray head = body.left(300);
    const QString text = QString::fromUtf8(head);
    // A character cut in two at the 300th byte, or bytes that are no UTF-8
    // at all, do not survive the round trip.
    return text.toUtf8() == head ? text : QString();
}

std::optional<double> ClaudeClient::retryAfterSeconds(const QByteArray& value) {
    // Only a plain decimal passes, so an HTTP date, "inf" or "nan" gives nullopt; a NaN would go
    // through the clamp unchanged.
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\z)"));
    const QString text = QString::fromLatin1(value);
    if (!decimal.match(text).hasMatch()) {
        return std::nullopt;
    }
    const double seconds = text.toDouble();
    // "-5" becomes 0 and "600" becomes 120.
    return std::clamp(seconds, 0.0, 120.0);
}

QHash<QString, QJsonObject> ClaudeClient::parseResults(const QByteArray& lines) {
    QHash<QString, QJsonObject> results;
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QJsonValue customID = entry.value(QStringLiteral("custom_id"));
        const QJsonValue result = entry.value(QStringLiteral("result"));
        // A line that is not a JSON object fails this test and is skipped; a repeated custom_id
        // replaces the earlier result.
        if (customID.isString() && result.isObject()) {
            results.insert(customID.toString(), result.toObject());
        }
    }
    return results;
}

bool ClaudeClient::sameOrigin(const QUrl& address, const QUrl& base) {
    return address.isValid() && address.scheme() == QStringLiteral("https") && base.scheme() == QStringLiteral("https") &&
           address.host().compare(base.host(), Qt::CaseInsensitive) == 0 && address.port(443) == base.port(443) &&
           address.userInfo().isEmpty();
}
