#pragma once

namespace vantuo {

// An accumulating stop watch over the monotonic clock (seconds), so that a
// wall-clock change never bends a measured wait or play time.
class VTOStopWatch {
public:
    // A running watch keeps its start time.
    void start();
    // Adds the run since the last start; a stopped watch stays as it is.
    void pause();
    // Zero and stopped.
    void reset();

    // Now minus the last start while running, else 0.
    double timeSinceLastStart() const;
    // The collected time plus, while running, the time since the last start.
    double elapsedTime() const;

    double lastStartTime() const { return lastStartTime_; }
    bool isRunning() const { return isRunning_; }
    double accumulatedTime() const { return accumulatedTime_; }

private:
    double lastStartTime_ = 0;
    bool isRunning_ = false;
    double accumulatedTime_ = 0;
};

}  // namespace vantuo
