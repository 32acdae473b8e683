#include "platform/audio/audio.h"

namespace plat {
namespace {
class SilentChannel : public Channel {
 public:
  void Resume() override {}
  void Stop() override {}
  void SetVolume(float v) override { volume_ = v; }
  float Volume() const override { return volume_; }
  bool Playing() const override { return false; }
 private:
  float volume_ = 1;
};
}  // namespace
SoundRef LoadSound(const QString&, int) { return nullptr; }
SoundRef LoadSoundData(const QByteArray&) { return nullptr; }
ChannelRef CueSound(const SoundRef&) { return std::make_shared<SilentChannel>(); }
ChannelRef PlaySound(const SoundRef&) { return std::make_shared<SilentChannel>(); }
void CloseAudio() {}
}  // namespace plat
