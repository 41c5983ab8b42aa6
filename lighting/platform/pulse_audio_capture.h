#pragma once
// Sound capture from a PulseAudio server (PipeWire's Pulse server too): the
// monitor of the default sink, or a chosen monitor source, in short
// fragments. A missing or restarting server is retried quietly.
#include <functional>
#include <memory>
#include <string>

#include "lighting/audio_capture.h"

namespace brumkey {

struct PulseCaptureOptions {
  std::string server;  // empty: the usual lookup ($PULSE_SERVER, the runtime folder)
  int fragmentMs = 10;
  int sampleRate = 48000;
  int retryMs = 2000;
};

// Never null: without a server it keeps trying every `retryMs`. `onPacket`
// and `onSourcesChanged` run on the capture's own thread and must not call
// back into it.
std::unique_ptr<AudioCapture> OpenPulseAudioCapture(PulseCaptureOptions options, AudioPacketFn onPacket,
                                                    std::function<void()> onSourcesChanged = {});

}  // namespace brumkey
