/*
 * Decodes Ogg Vorbis data to 16-bit samples and plays them through OpenAL on one process-wide
 * device, opened on first use. A loaded sound owns an OpenAL buffer, and each cue or play makes a
 * channel with its own source on that buffer. Active() keeps channels alive while AllSounds() only
 * watches sounds, which lets Sweep drop finished ones and CloseAudio free what is left. Without a
 * device the same calls still return objects, which stay silent. A timer pauses the device when
 * nothing plays, and starting a channel wakes it.
 */
#include "platform/audio/audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <vorbis/vorbisfile.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/embedded.h"
#include "platform/system/files.h"

namespace plat {

namespace {

// At 44100 Hz this allows 79,380,000 frames per channel.
constexpr long long kMaxSeconds = 30 * 60;

// device and context are either both set or both null once AudioReady has run. tried prevents a
// second attempt at opening, and closed is final.
struct Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  bool tried = false;
  bool closed = false;
  // The device mixes (silence too) all the time it runs; while no channel plays it rests,
  // and it is woken before any channel starts.
  LPALCDEVICEPAUSESOFT pause = nullptr;
  // Set together with pause or not at all, so testing pause alone tells whether resting is
  // supported.
  LPALCDEVICERESUMESOFT resume = nullptr;
  bool resting = false;
  // The timer is a child of the application object and dies with it; the QPointer then reads null
  // instead of dangling.
  QPointer<QTimer> restTimer;  // asks, on the event loop, whether the device may rest
};

Device& Dev() {
  // AudioReady constructs this before it registers CloseAudio with atexit, so at exit CloseAudio
  // runs while the object still exists.
  static Device d;
  return d;
}

void ScheduleRestCheck(double seconds);

// Opens the device on first use; false while running silent.
bool AudioReady() {
  Device& d = Dev();
  if (d.closed) return false;
  if (!d.tried) {
    // Set before the attempt, so a machine without a sound device is asked once and not on each
    // call.
    d.tried = true;
    d.device = alcOpenDevice(nullptr);
    if (d.device) {
      d.context = alcCreateContext(d.device, nullptr);
      if (!d.context || !alcMakeContextCurrent(d.context)) {
        if (d.context) alcDestroyContext(d.context);
        alcCloseDevice(d.device);
        d.context = nullptr;
        d.device = nullptr;
      }
    }
    if (!d.context) {
      std::fprintf(stderr, "audio: no sound device, running silent\n");
    } else {
      std::atexit(CloseAudio);  // a device left open makes OpenAL complain at exit
      if (alcIsExtensionPresent(d.device, "ALC_SOFT_pause_device") == ALC_TRUE) {
        d.pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(d.device, "alcDevicePauseSOFT"));
        d.resume = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(d.device, "alcDeviceResumeSOFT"));
        if (!d.pause || !d.resume) d.pause = nullptr, d.resume = nullptr;
      }
      // Nothing plays yet, so the freshly opened device may rest about 100 ms from now unless a
      // channel starts.
      ScheduleRestCheck(0);
    }
  }
  return d.context != nullptr;
}

// Before a channel starts: a resting device mixes again from now on.
void Wake() {
  Device& d = Dev();
  if (!d.resting || !d.device) return;
  d.resume(d.device);
  d.resting = false;
}

class SoundImpl : public Sound {
 public:
  int SampleRate() const override { return rate; }
  int ChannelCount() const override { return channels; }
  long long FrameCount() const override { return frames; }
  ~SoundImpl() override {
    // CloseAudio zeroes the buffer of sounds that outlive the device, so nothing is freed twice.
    if (buffer && AudioReady()) alDeleteBuffers(1, &buffer);
  }
  int rate = 0, channels = 0;
  long long frames = 0;
  ALuint buffer = 0;
};

// One OpenAL source playing one sound. source_ is 0 when there is no device, no buffer or no free
// source; the calls then do nothing and Playing is false, though the volume is still remembered.
class ChannelImpl : public Channel {
 public:
  explicit ChannelImpl(std::shared_ptr<SoundImpl> s) : sound_(std::move(s)) {
    if (!AudioReady() || !sound_ || !sound_->buffer) return;
    // Clears any earlier error, so that the check below speaks only for alGenSources.
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
      source_ = 0;
      return;
    }
    alSourcei(source_, AL_BUFFER, ALint(sound_->buffer));
    alSourcef(source_, AL_GAIN, volume_);
  }
  ~ChannelImpl() override { Release(); }
  // Shared by the destructor and CloseAudio; zeroing source_ makes a repeated call do nothing. In
  // the destructor it runs before sound_ lets go, because OpenAL refuses to delete a buffer still
  // attached to a source.
  void Release() {
    if (source_ && AudioReady()) {
      alSourceStop(source_);
      alDeleteSources(1, &source_);
    }
    source_ = 0;
  }
  void Resume() override {
    if (!source_ || !AudioReady()) return;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // Only a cued or paused source starts. A playing one is not rewound, and one that ended or was
    // stopped is not started again.
    if (state == AL_INITIAL || state == AL_PAUSED) Start();
  }
  void Stop() override {
    if (source_ && AudioReady()) alSourceStop(source_);
  }
  void SetVolume(float volume) override {
    volume_ = std::clamp(volume, 0.f, 1.f);
    if (source_ && AudioReady()) alSourcef(source_, AL_GAIN, volume_);
  }
  float Volume() const override { return volume_; }
  bool Playing() const override {
    if (!source_ || !AudioReady()) return false;
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }
  void Play() {
    if (source_ && AudioReady()) Start();
  }
  // Seconds of the sound still to come while the channel plays, else 0.
  double Remaining() const {
    if (!source_ || !sound_ || !AudioReady()) return 0;
    ALfloat at = 0;
    alGetSourcef(source_, AL_SEC_OFFSET, &at);
    return std::max(0.0, sound_->Seconds() - double(at));
  }

 private:
  std::shared_ptr<SoundImpl> sound_;  // its buffer must outlive the source
  ALuint source_ = 0;
  float volume_ = 1;

  void Start() {
    Wake();
    alSourcePlay(source_);
    ScheduleRestCheck(sound_->Seconds());
  }
};

// Channels are kept here while they play, so that a channel whose holder let go still sounds.
std::vector<std::shared_ptr<ChannelImpl>>& Active() {
  // Allocated once and never destroyed, so the list is still usable when CloseAudio runs at exit.
  static auto* a = new std::vector<std::shared_ptr<ChannelImpl>>;
  return *a;
}
// Weak references let a sound die with its last user, while CloseAudio can still reach the buffers
// of the living ones.
std::vector<std::weak_ptr<SoundImpl>>& AllSounds() {
  static auto* s = new std::vector<std::weak_ptr<SoundImpl>>;
  return *s;
}

// A use count of 1 means only the list holds the channel. Channels go first: dropping one may
// release the last reference to its sound, whose entry then expires in time for the second pass.
void Sweep() {
  auto& a = Active();
  a.erase(std::remove_if(a.begin(), a.end(),
                         [](const std::shared_ptr<ChannelImpl>& c) { return c.use_count() == 1 && !c->Playing(); }),
          a.end());
  auto& s = AllSounds();
  s.erase(std::remove_if(s.begin(), s.end(), [](const std::weak_ptr<SoundImpl>& w) { return w.expired(); }), s.end());
}

// Lets the device rest once no channel plays. Asked on the GUI thread's event loop, shortly
// after the last sound that was started should have ended; without an event loop (a program
// without the toolkit) the device just keeps running.
void RestCheck() {
  Device& d = Dev();
  if (!d.pause || d.resting || !d.context) return;
  // The sources' own states decide: one at its last sample still plays, and on a device at
  // rest it would play for ever.
  bool playing = false;
  double remaining = 0;
  for (const auto& c : Active()) {
    if (!c->Playing()) continue;
    playing = true;
    remaining = std::max(remaining, c->Remaining());
  }
  // Ask again when the longest-running channel should be done.
  if (playing) {
    ScheduleRestCheck(remaining);
    return;
  }
  d.pause(d.device);
  d.resting = true;
}

void ScheduleRestCheck(double seconds) {
  Device& d = Dev();
  if (!d.pause || !QCoreApplication::instance()) return;
  if (!d.restTimer) {
    d.restTimer = new QTimer(QCoreApplication::instance());
    d.restTimer->setSingleShot(true);
    QObject::connect(d.restTimer, &QTimer::timeout, RestCheck);
  }
  // The latest end of what plays decides; a margin covers the device's own buffering.
  const int ms = int(seconds * 1000.0) + 100;
  // A later check already pending is kept. For 2.5 seconds ms is 2600: a timer with 5000 ms left
  // stays, one with 1000 ms left is restarted.
  if (d.restTimer->isActive() && d.restTimer->remainingTime() >= ms) return;
  d.restTimer->start(ms);
}

// A read position over bytes owned by someone else, who must keep them until ov_clear. pos never
// exceeds size.
struct MemoryFile {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

std::size_t MemRead(void* ptr, std::size_t size, std::size_t count, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  // Whole items only, as fread counts them: with 10 bytes left and items of 4, two are read and
  // pos moves by 8.
  const std::size_t n = std::min(count, (f->size - f->pos) / size);
  std::memcpy(ptr, f->data + f->pos, n * size);
  f->pos += n * size;
  return n;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  ogg_int64_t base = whence == SEEK_CUR ? ogg_int64_t(f->pos) : whence == SEEK_END ? ogg_int64_t(f->size) : 0;
  const ogg_int64_t to = base + offset;
  // The very end is a valid position; a refused seek leaves pos unchanged.
  if (to < 0 || to > ogg_int64_t(f->size)) return -1;
  f->pos = std::size_t(to);
  return 0;
}

long MemTell(void* source) { return long(static_cast<MemoryFile*>(source)->pos); }

}  // namespace

std::optional<DecodedSound> DecodeSoundData(const QByteArray& ogg) {
  MemoryFile file{reinterpret_cast<const unsigned char*>(ogg.constData()), std::size_t(ogg.size()), 0};
  // With no close callback, ov_clear leaves the bytes to the caller.
  const ov_callbacks callbacks{MemRead, MemSeek, nullptr, MemTell};
  OggVorbis_File vf;
  if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) return std::nullopt;
  const vorbis_info* info = ov_info(&vf, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > 192000) {
    ov_clear(&vf);
    return std::nullopt;
  }
  // Copied out because info belongs to vf and both values are needed after ov_clear.
  const int channels = info->channels;
  const long rate = info->rate;
  const long long maxFrames = kMaxSeconds * rate;
  std::vector<std::int16_t> pcm;
  const ogg_int64_t total = ov_pcm_total(&vf, -1);
  // Only a total within the limit is believed for the reservation; a wrong one costs nothing but
  // reallocations.
  if (total > 0 && total <= maxFrames) pcm.reserve(std::size_t(total) * channels);
  char chunk[16384];
  int section = 0;
  bool failed = false;
  for (;;) {
    // Asks for signed 16-bit little-endian samples. n counts bytes, so a full stereo chunk would
    // be 4096 frames.
    const long n = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &section);
    if (n == 0) break;
    // A gap in the data is skipped and decoding goes on; other negative results discard the whole
    // sound.
    if (n == OV_HOLE) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    // A chained stream may change its layout; only the first layout is kept.
    const vorbis_info* now = ov_info(&vf, section);
    if (!now || now->channels != channels) continue;
    const std::size_t samples = std::size_t(n) / 2;
    const std::size_t at = pcm.size();
    pcm.resize(at + samples);
    std::memcpy(pcm.data() + at, chunk, samples * 2);
    // Checked against what was really decoded, whatever total said. A sound that is too long is
    // refused, not cut.
    if ((long long)(pcm.size() / std::size_t(channels)) > maxFrames) {
      failed = true;
      break;
    }
  }
  ov_clear(&vf);
  if (failed || pcm.empty()) return std::nullopt;
  return DecodedSound{int(rate), channels, std::move(pcm)};
}

// Null only for a bad layout or no samples. If the device or buffer fails, the sound still comes
// back with its rate and length, and buffer 0 makes its channels silent.
SoundRef SoundFromDecoded(const DecodedSound& decoded) {
  const int channels = decoded.channels;
  const int rate = decoded.rate;
  const std::vector<std::int16_t>& pcm = decoded.samples;
  if (channels < 1 || channels > 2 || rate < 1 || pcm.empty()) return nullptr;
  auto s = std::make_shared<SoundImpl>();
  s->rate = rate;
  s->channels = channels;
  // A frame is one sample per channel: 88200 stereo samples are 44100 frames.
  s->frames = (long long)(pcm.size() / std::size_t(channels));
  if (AudioReady()) {
    alGetError();
    alGenBuffers(1, &s->buffer);
    if (alGetError() == AL_NO_ERROR) {
      // OpenAL copies the samples, so decoded need not outlive this call. The size is in bytes,
      // hence the doubling.
      alBufferData(s->buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                   ALsizei(pcm.size() * 2), ALsizei(rate));
      if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &s->buffer);
        s->buffer = 0;
      }
    } else {
      s->buffer = 0;
    }
  }
  Sweep();
  AllSounds().push_back(s);
  return s;
}

SoundRef LoadSoundData(const QByteArray& ogg) {
  std::optional<DecodedSound> decoded = DecodeSoundData(ogg);
  return decoded ? SoundFromDecoded(*decoded) : nullptr;
}

SoundRef LoadSound(const QString& name, int /*flags*/) {
  // Embedded data wins over a file of the same name; if it does not decode, the result is null and
  // the disk is not tried.
  if (auto bytes = EmbeddedFile(name)) return LoadSoundData(*bytes);
  if (auto bytes = ReadWholeFile(name, qint64(256) << 20)) return LoadSoundData(*bytes);
  return nullptr;
}

// The channel stays in OpenAL's initial state, from which Resume starts it. The caller must hold
// it until then, or the next Sweep drops it.
ChannelRef CueSound(const SoundRef& sound) {
  Sweep();
  auto c = std::make_shared<ChannelImpl>(std::static_pointer_cast<SoundImpl>(sound));
  Active().push_back(c);
  return c;
}

ChannelRef PlaySound(const SoundRef& sound) {
  Sweep();
  auto c = std::make_shared<ChannelImpl>(std::static_pointer_cast<SoundImpl>(sound));
  c->Play();
  Active().push_back(c);
  return c;
}

// The order matters: sources, then buffers, then the context. The flags change last because
// Release needs AudioReady to be true. Channels and sounds still held elsewhere remain valid but
// silent, and a second call finds no context and frees nothing.
void CloseAudio() {
  Device& d = Dev();
  if (d.context) {
    for (auto& c : Active()) c->Release();
    for (auto& w : AllSounds())
      if (auto s = w.lock(); s && s->buffer) {
        alDeleteBuffers(1, &s->buffer);
        s->buffer = 0;
      }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(d.context);
    alcCloseDevice(d.device);
  }
  Active().clear();
  d.context = nullptr;
  d.device = nullptr;
  d.resting = false;
  d.tried = true;
  d.closed = true;
}

}  // namespace plat
