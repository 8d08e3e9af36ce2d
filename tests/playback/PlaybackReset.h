#pragma once

#include "media/NowPlayingInfoCenter.h"
#include "playback/VTOStreamerSession.h"
#include "playback/engine/QZAudioSession.h"
#include "ui/AlertPresenter.h"

namespace vantuo::test {

// The process-wide playback state a test must not pass on to the next one:
// the session's radio, the audio session, presented alerts and the lock
// screen's now-playing information.
inline void resetPlaybackSingletons() {
    VTOStreamerSession::resetSharedInstanceForTesting();
    QZAudioSession::resetForTesting();
    ui::AlertPresenter::resetForTesting();
    media::NowPlayingInfoCenter::resetForTesting();
}

}  // namespace vantuo::test
