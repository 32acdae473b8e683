#pragma once
// Sounds and channels on OpenAL Soft; Ogg Vorbis decoded from memory with vorbisfile.
//
// The device opens on first use. Without a device (or with OpenAL failing) the layer runs
// silent: every call succeeds, nothing plays, channels report not playing, and one warning
// line goes to standard error once per run. GUI thread only.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

// Decoded samples held by the audio device; shared by every channel that plays them.
class Sound {
 public:
  virtual ~Sound() = default;
  virtual int SampleRate() const = 0;
  virtual int ChannelCount() const = 0;      // 1 mono, 2 stereo
  virtual long long FrameCount() const = 0;  // samples per speaker
  double Seconds() const { return SampleRate() > 0 ? double(FrameCount()) / SampleRate() : 0.0; }
};
using SoundRef = std::shared_ptr<Sound>;

// One playing (or cued) instance of a sound. A channel that is playing keeps playing when
// the caller drops its last reference; the layer releases it once it has ended.
class Channel {
 public:
  virtual ~Channel() = default;
  // Starts a cued (paused) channel, or continues a paused one; an ended or stopped channel
  // stays silent.
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  // Gain 0 to 1 (a new channel has 1).
  virtual void SetVolume(float volume) = 0;
  virtual float Volume() const = 0;
  virtual bool Playing() const = 0;
};
using ChannelRef = std::shared_ptr<Channel>;

// A sound from an Ogg Vorbis file: an embedded file of that name first, else a path.
// Null when the bytes are no Ogg Vorbis stream or decode to more than 30 minutes.
// `flags` is accepted for completeness and not used (no looping).
SoundRef LoadSound(const QString& name, int flags = 0);
SoundRef LoadSoundData(const QByteArray& ogg);

// LoadSoundData in two halves: the samples decoded from the stream, on any thread (nothing
// when LoadSoundData would give null), and then, on the GUI thread, the sound holding them.
struct DecodedSound {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
};
std::optional<DecodedSound> DecodeSoundData(const QByteArray& ogg);
SoundRef SoundFromDecoded(const DecodedSound& decoded);

// A new channel holding the sound, paused before its first sample. Never null.
ChannelRef CueSound(const SoundRef& sound);
// A new channel playing the sound from the start. Never null.
ChannelRef PlaySound(const SoundRef& sound);

// Closes the device, flushing its output; later calls run silent. For program end and tests.
void CloseAudio();

}  // namespace plat
