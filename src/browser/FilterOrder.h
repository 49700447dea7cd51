#pragma once

#include <QObject>
#include <QString>

#include <set>

class UserDefaults;

// The stored order of the sidebar's filter sections, which the detail pane's
// tag groups follow too. Moves go through the one notifier of the process,
// which names the settings it changed, so every view showing the order
// (of the same settings) updates at once. Main thread only.
class FilterOrder final : public QObject {
    Q_OBJECT
public:
    static inline const QString key = QStringLiteral("sidebarFilterOrder");

    static FilterOrder& shared();

    // The order as stored (raw; empty when never moved).
    static QString stored(const UserDefaults& defaults);
    // Moves the sections at `offsets` of the shown order before `destination`,
    // stores the new order and tells the listeners.
    void move(UserDefaults& defaults, const std::set<int>& offsets, int destination);

signals:
    void changed(const UserDefaults* defaults);
};
