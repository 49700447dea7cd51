#pragma once

// The peak resident memory of the test process, from /proc/self, so a test
// can show that a large body passes through in pieces.

#include <QByteArray>
#include <QFile>

namespace testsupport {

// Starts the peak over from what is resident now.
inline void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status in bytes; -1 when absent.
inline qint64 procStatusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Runs the work and gives how far the peak resident memory rose above what
// was resident before it.
template <typename Work> qint64 peakRise(Work&& work) {
    resetPeakMemory();
    const qint64 before = procStatusBytes("VmRSS:");
    work();
    return procStatusBytes("VmHWM:") - before;
}

} // namespace testsupport
