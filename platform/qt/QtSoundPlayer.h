#pragma once

#include <memory>

#include "platform/SoundPlayer.h"

// The player for this session's default audio output: QtMultimedia's QAudioSink, fed from our
// own copy of the samples, so a sound never waits for the device and nothing is read from disk
// while it plays. Without an output device it stays silent but keeps time as the silent player
// does. Create and use it on the user-interface thread (a Qt application must exist).
std::unique_ptr<TSoundPlayer> CreateSoundPlayer();
