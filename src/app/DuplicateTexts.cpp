/*
 * Turns scan results, the user's keep choices and the removal plan into row states, byte totals
 * and sentences ready to show. The plan is taken as given: rowState() reads a file's fate out of
 * it, stateWord() names that fate and staySentence() explains a file that is left alone.
 * statusLine() combines the group count, the plan's removals and freedBytes() into one line. No
 * state is kept between calls, so a caller asks again whenever the groups, the choices or the plan
 * change.
 */
#include "app/DuplicateTexts.h"

#include "app/AppRules.h"
#include "duplicates/ByteCount.h"
#include "records/Text.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace DuplicateTexts {

namespace {

// The ending for a counted noun: 1 gives "1 file", while 0 and 2 give "0 files" and "2 files".
QString plural(qsizetype count) {
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

QString keptPath(const DuplicateFinder::Group& group, const DuplicateFinder::Keeps& keeps) {
    // The rule for a missing choice lives in DuplicateFinder; this only forwards to it.
    return DuplicateFinder::keptPath(group, keeps);
}

// The tests run in order of precedence: the group's keep, then the plan's removals, then the
// reason for staying. The answer holds for this group only, since the same path can be the keep of
// one group and an ordinary member of another.
RowState rowState(const DuplicateFinder::Group& group, const QString& path, const DuplicateFinder::Keeps& keeps,
                  const DuplicateFinder::Plan& plan) {
    // The qualified name switches off argument-dependent lookup, so DuplicateFinder's function of
    // the same name can't compete with this one.
    if (path == DuplicateTexts::keptPath(group, keeps)) {
        return RowState::keep;
    }
    if (plan.removals.contains(path)) {
        return RowState::trash;
    }
    const auto stay = plan.stays.constFind(path);
    // Only these two reasons count as being kept. A path with another reason, or with no entry in
    // the plan at all, falls through to stays.
    if (stay != plan.stays.constEnd() && (stay->reason == DuplicateFinder::Stay::Reason::otherDesign ||
                                          stay->reason == DuplicateFinder::Stay::Reason::otherGlyphs)) {
        return RowState::alsoKept;
    }
    return RowState::stays;
}

QString stateWord(RowState state) {
    switch (state) {
    case RowState::keep:
    case RowState::alsoKept:
        return QStringLiteral("Keep");
    case RowState::trash:
        return QStringLiteral("Trash");
    case RowState::stays:
        break;
    }
    return QStringLiteral("Stays");
}

// Indexes the new groups by id, then tests each old choice against the files of its group. A
// choice that is dropped leaves the group to its suggested keep. The index points into the
// caller's groups, which outlive it.
DuplicateFinder::Keeps keepsAfterScan(const DuplicateFinder::Keeps& keeps,
                                      const std::vector<DuplicateFinder::Group>& groups) {
    QHash<QString, const DuplicateFinder::Group*> byID;
    for (const DuplicateFinder::Group& group : groups) {
        byID.insert(group.id, &group);
    }
    DuplicateFinder::Keeps kept;
    for (auto it = keeps.constBegin(); it != keeps.constEnd(); ++it) {
        const DuplicateFinder::Group* group = byID.value(it.key());
        if (!group) {
            continue;
        }
        for (const DuplicateFinder::File& file : group->files) {
            if (file.path == it.value()) {
                kept.insert(it.key(), it.value());
                break;
            }
        }
    }
    return kept;
}

std::int64_t freedBytes(const std::vector<DuplicateFinder::Group>& groups, const DuplicateFinder::Plan& plan) {
    const QSet<QString> removals(plan.removals.begin(), plan.removals.end());
    QSet<QString> counted;
    std::int64_t total = 0;
    for (const DuplicateFinder::Group& group : groups) {
        for (const DuplicateFinder::File& file : group.files) {
            // A path can be listed in more than one group. A file of 40,000 bytes that is in two
            // groups and is to be removed adds 40,000 to the total, not 80,000.
            if (removals.contains(file.path) && !counted.contains(file.path)) {
                counted.insert(file.path);
                total += file.size;
            }
        }
    }
    return total;
}

// A message outranks everything else, and the general explanation stands in while a scan runs or
// when no group was found. Otherwise the line is built up: 2 groups and 3 removals give "2 groups.
// 3 files to remove, " followed by the freed size.
StatusLine statusLine(const std::optional<QString>& message, bool scanning,
                      const std::vector<DuplicateFinder::Group>& groups, const DuplicateFinder::Plan& plan) {
    if (message) {
        return {*message, true};
    }
    if (scanning || groups.empty()) {
        return {QStringLiteral("Files with the same bytes or the same PostScript name."), false};
    }
    const qsizetype count = qsizetype(groups.size());
    QString text = QString::number(count) + QStringLiteral(" group") + plural(count) + QLatin1Char('.');
    const qsizetype removals = plan.removals.size();
    if (removals > 0) {
        text += QLatin1Char(' ') + QString::number(removals) + QStringLiteral(" file") + plural(removals) +
                QStringLiteral(" to remove, ") + ByteCount::fileStyle(freedBytes(groups, plan)) +
                QStringLiteral(" once the Trash is emptied.");
    } else {
        text += QStringLiteral(" There are no files to remove.");
    }
    return {text, false};
}

// No entry means that the plan neither removes the file nor gives a reason for it, which is worded
// as being the keep of another group.
QString staySentence(const std::optional<DuplicateFinder::Stay>& stay) {
    if (!stay) {
        return QStringLiteral("It is marked Keep in another group.");
    }
    using Reason = DuplicateFinder::Stay::Reason;
    switch (stay->reason) {
    case Reason::onlyCopy: {
        QString text = QStringLiteral("It holds your library's only copy of ");
        // With three names the first is spelled out and the rest are counted: "only copy of A and
        // 2 more." A single name stands alone, and an empty list becomes "a font".
        text += stay->names.isEmpty() ? QStringLiteral("a font") : stay->names.front();
        if (stay->names.size() >= 2) {
            text += QStringLiteral(" and ") + QString::number(stay->names.size() - 1) + QStringLiteral(" more");
        }
        return text + QLatin1Char('.');
    }
    case Reason::unnamedFace:
        return QStringLiteral("It holds a font with no PostScript name.");
    case Reason::linked:
        return QStringLiteral("A link makes this the same file as another one.");
    case Reason::otherDesign:
        return QStringLiteral("Its family or style differs from the copy you keep, so Kestova keeps it too.");
    case Reason::otherGlyphs:
        return QStringLiteral("It shares only a placeholder name with the copy you keep and draws other glyphs, so "
                              "Kestova keeps it too.");
    // Leaves the switch for the final return, which also gives the function a result on every
    // path.
    case Reason::outsideLibrary:
        break;
    }
    return QStringLiteral("It is outside your library folder, so Kestova leaves it.");
}

QString displayPath(const QString& path, const std::optional<QString>& root, const QString& home) {
    if (root) {
        // The slash keeps a sibling folder from matching: with the root "/lib/fonts",
        // "/lib/fonts/a/b.ttf" becomes "a/b.ttf", but "/lib/fonts-old/b.ttf" doesn't count as
        // inside. The root must come without a slash at its end.
        const QString prefix = *root + QLatin1Char('/');
        if (path.startsWith(prefix)) {
            return path.mid(prefix.size());
        }
    }
    return abbreviateHome(path, home);
}

QString abbreviatedDate(double secondsSince1970) {
    const QLocale locale = Text::userLocale();
    // Milliseconds are what Qt takes, so 1.5 seconds becomes 1500. The day is the one in the local
    // time zone.
    const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000)).date();
    // The locale's long date with the weekday left out and the month's name
    // shortened: "Dec 17, 2026", "17. Dez. 2026".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes a comma or full stop and the spaces after the weekday with it: "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy", then "MMM d, yyyy". Where the weekday comes last, the space before
    // it remains and is trimmed below.
    format.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

QString familyText(const DuplicateFinder::File& file) {
    return file.family.isEmpty() ? QStringLiteral("No family") : file.family;
}

QString details(const DuplicateFinder::File& file) {
    return ByteCount::fileStyle(file.size) + QStringLiteral(", modified ") + abbreviatedDate(file.modified) +
           QStringLiteral(", ") + Text::userLocale().toString(qlonglong(file.glyphCount)) + QStringLiteral(" glyphs");
}

QString moveLabel(qsizetype removals) {
    return QStringLiteral("Move ") + QString::number(removals) + QStringLiteral(" to Trash\u2026");
}

QString confirmTitle(qsizetype removals) {
    return QStringLiteral("Move ") + QString::number(removals) + QStringLiteral(" duplicate") + plural(removals) +
           QStringLiteral(" to the Trash?");
}

// Sentences are joined with their own leading spaces, so the middle one can be left out when
// nothing else stays. One entry reads "1 more file also stays", two read "2 more files also stay".
QString confirmMessage(qsizetype stays) {
    QString text = QStringLiteral("Only the files marked Trash move. The copy marked Keep stays in each group.");
    if (stays > 0) {
        text += QLatin1Char(' ') + QString::number(stays) + QStringLiteral(" more file") +
                (stays == 1 ? QStringLiteral(" also stays, for the reason shown in its row.")
                            : QStringLiteral("s also stay, for the reasons shown in their rows."));
    }
    return text + QStringLiteral(" Files go to the Trash, so you can put them back. A font that is on stays on "
                                 "through a file that stays, and every style in that file turns on.");
}

QString groupKind(const DuplicateFinder::Group& group) {
    return group.isExactCopy ? QStringLiteral("Exact copies") : QStringLiteral("Different versions");
}

QString keepLabel(bool isKeep) {
    return isKeep ? QStringLiteral("Keeping this copy") : QStringLiteral("Keep this copy instead");
}

} // namespace DuplicateTexts
