/*
 * Trackers on a thread form a stack linked through outer_, and a property read goes into the
 * innermost one only.
 */
#include "model/Observation.h"

namespace {
thread_local ObservationTracker* activeTracker = nullptr;
}

void ObservableObject::access(ModelProperty property) const {
    if (activeTracker) {
        activeTracker->read_.insert(property);
    }
}

ObservationTracker::ObservationTracker() : outer_(activeTracker) {
    activeTracker = this;
}

ObservationTracker::~ObservationTracker() {
    // Trackers must end in reverse order of creation, or activeTracker would point to a dead one.
    activeTracker = outer_;
}

std::set<ModelProperty> ObservationTracker::track(const std::function<void()>& body) {
    ObservationTracker tracker;
    body();
    return tracker.read();
}
