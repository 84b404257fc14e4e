#pragma once
// SIGINT and SIGTERM caught for as long as a run that polls them lasts: the
// search and the copy run end through their normal end instead of dying
// with their logs half written.

#include "platform/Platform.h"

namespace salvor {

class CaughtStops {
public:
    explicit CaughtStops(StopSignals& stops) : stops_(stops) { stops_.catchSignals(); }
    ~CaughtStops() { stops_.release(); }
    CaughtStops(const CaughtStops&) = delete;
    CaughtStops& operator=(const CaughtStops&) = delete;

private:
    StopSignals& stops_;
};

}  // namespace salvor
