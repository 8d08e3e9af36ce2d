#pragma once

#include <cstdint>

// Routes the application-wide play, pause and navigation requests, and
// keeps the free-streaming counters in the user defaults.
//
// The counters are what the streamer drives; the router itself (its
// notification handlers) comes with the tab interface.
class VTOAdScheduler {
public:
    static constexpr const char* kRemainingPushFreeStreamStartsKey = "VTORemainingPushFreeStreamStarts";
    static constexpr const char* kRemainingPushFreeStreamingSecondsKey = "VTORemainingPushFreeStreamingSeconds";
    static constexpr const char* kRemainingAdFreeStreamStartsKey = "VTORemainingAdFreeStreamStarts";
    static constexpr const char* kRemainingAdFreeStreamingSecondsKey = "VTORemainingAdFreeStreamingSeconds";
    static constexpr const char* kStreamStartTimeKey = "VTOStreamStartTime";

    // One stream start less for each counter that is 1 or more.
    static void decreaseNumberOfFreeStreamStarts();
    // Remembers now as the start of streaming while a seconds counter is 1
    // or more.
    static void startCountingFreeStreamingTime();
    // Takes the streamed seconds since the remembered start off each seconds
    // counter that is 1 or more, and forgets the start.
    static void stopCountingFreeStreamingTime();
    static void setNumberOfAdFreeStreamStartsToAtLeast(std::int64_t starts);
    static void setSecondsOfAdFreeStreamingToAtLeast(std::int64_t seconds);
    // At least one stream start and 120 seconds.
    static void grantAdFreeBonusForPushUser();
};
