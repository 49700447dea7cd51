#include "app/ProblemReport.h"

#include "app/CrashLog.h"
#include "kestova/config.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace ProblemReport {

QString supportAddress() {
    return QStringLiteral(KESTOVA_SUPPORT_ADDRESS);
}

std::optional<QString> newestCrashReport() {
    return newestCrashReportIn(CrashLog::folder());
}

std::optional<QString> newestCrashReportIn(const QString& folder) {
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<QFileInfo> newest;
    QDateTime newestTime;
    for (const QFileInfo& item : items) {
        const QDateTime modified = item.lastModified();
        if (!newest || (modified.isValid() && (!newestTime.isValid() || modified > newestTime))) {
            newest = item;
            newestTime = modified;
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    return newest->fileName();
}

QString details(const std::optional<QString>& latestCrash) {
    const CrashLog::BuildInfo info = CrashLog::buildInfo();
    const QString unknown = QStringLiteral("unknown");
    return QStringLiteral("Kestova: ") + info.version.value_or(unknown) + QStringLiteral(" (build ") +
           info.build.value_or(unknown) + QStringLiteral(")\nLinux: ") + CrashLog::systemVersion() +
           QStringLiteral("\nComputer: ") + CrashLog::hardwareModel() + QStringLiteral("\nLatest crash report: ") +
           latestCrash.value_or(QStringLiteral("none"));
}

QString body(const std::optional<QString>& latestCrash) {
    return QStringLiteral("## What happened\n\n(Describe what you did and what you expected.)\n\n"
                          "## Steps to reproduce\n\n1.\n2.\n\n## Details\n\n") +
           details(latestCrash) +
           QStringLiteral("\n\nIf Kestova crashed, attach the newest file from Help > Show Crash Reports.\n"
                          "Crash reports hold your computer model and the app's file paths. "
                          "Delete any line you do not want to send.");
}

QUrl mailURL(const std::optional<QString>& latestCrash) {
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(QString::fromUtf8(subject)) +
                             "&body=" + QUrl::toPercentEncoding(body(latestCrash));
    return QUrl::fromEncoded("mailto:" + QUrl::toPercentEncoding(supportAddress(), "@") + '?' + query,
                             QUrl::StrictMode);
}

} // namespace ProblemReport
