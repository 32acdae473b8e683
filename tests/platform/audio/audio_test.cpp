// Sounds and channels through OpenAL Soft: its wave-file driver records what the layer
// plays, so the samples show that a sound sounds, that volume and stop act, and that a
// channel nobody holds plays to its end. Without a device everything runs silent.
//
// The audio device opens once per process: ctest runs every test in a process of its own.
#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/system/embedded.h"
#include "tests/support/temp_folder.h"

namespace {

// Tests sounds by rendering them to a WAV file and measuring the result. OggTone encodes a sine in
// memory, the layer plays it through the wave driver, and WavSamples and Bursts turn the recording
// into stretches with a start, length and peak. The environment must be set before the layer first
// opens its device. This function lets just the first test of a process go on; later ones skip
// themselves, because their settings would come too late.
bool ClaimDevice() {
  static bool claimed = false;
  const bool first = !claimed;
  claimed = true;
  return first;
}

// An Ogg Vorbis stream of a sine tone, encoded here.
QByteArray OggTone(double seconds, int rate, int channels, double amplitude, double hz = 440) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // The stream has variable bitrate. Settings that the encoder refuses give an empty array.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) return {};
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  QByteArray out;
  ogg_page og;
  ogg_packet op;
  ogg_packet header, comm, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  // Flushing puts the three headers on pages of their own, so audio starts on a fresh page as
  // Vorbis in Ogg requires.
  while (ogg_stream_flush(&os, &og)) {
    out.append(reinterpret_cast<const char*>(og.header), og.header_len);
    out.append(reinterpret_cast<const char*>(og.body), og.body_len);
  }
  const long total = long(seconds * rate);
  long done = 0;
  bool eos = false;
  while (!eos) {
    // Half a second at 22050 Hz is 11025 frames: ten blocks of 1024, one of 785, and then 0, which
    // leads to the closing branch.
    const long n = std::min(1024L, total - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buf[c][i] = float(amplitude * std::sin(2 * M_PI * hz * double(done + i) / rate));
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    } else {
      // Writing zero samples tells the encoder that the input is over. Without it no page would
      // carry the end mark, and the outer loop wouldn't finish.
      vorbis_analysis_wrote(&vd, 0);
    }
    // One write can complete no block or several, so the encoder is drained before more samples go
    // in.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          out.append(reinterpret_cast<const char*>(og.header), og.header_len);
          out.append(reinterpret_cast<const char*>(og.body), og.body_len);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  // Cleared in reverse order of setup: the block depends on the analysis state, and that state on
  // the info.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Channel 0 of a WAV file as floats from -1 to 1 (16-bit or float samples).
std::vector<float> WavSamples(const QByteArray& wav, int* rate) {
  std::vector<float> out;
  // Twelve bytes hold the RIFF mark, the size and the form name. On this return rate is left as it
  // was, so the caller sets it to 0 first and checks it afterwards.
  if (wav.size() < 12 || !wav.startsWith("RIFF")) return out;
  int channels = 1, bits = 16, format = 1;
  qsizetype pos = 12;
  while (pos + 8 <= wav.size()) {
    const QByteArray id = wav.mid(pos, 4);
    std::uint32_t size;
    std::memcpy(&size, wav.constData() + pos + 4, 4);
    const char* body = wav.constData() + pos + 8;
    if (id == "fmt ") {
      std::uint16_t f, ch, b;
      std::uint32_t r;
      // Within the format chunk the code sits at offset 0, the channel count at 2, the sample rate
      // at 4 and the bits per sample at 14.
      std::memcpy(&f, body, 2), std::memcpy(&ch, body + 2, 2), std::memcpy(&r, body + 4, 4),
          std::memcpy(&b, body + 14, 2);
      format = f, channels = ch, bits = b, *rate = int(r);
      if (format == 0xFFFE) format = bits == 32 ? 3 : 1;  // extensible: the usual sub-formats
    } else if (id == "data") {
      const qsizetype bytes = wav.size() - (pos + 8);  // the size field may not be final
      const int frameBytes = channels * bits / 8;
      // Steps by whole frames and reads the first sample of each, so other channels are passed
      // over. A partial frame at the end is dropped.
      for (qsizetype i = 0; i + frameBytes <= bytes; i += frameBytes) {
        if (format == 3) {
          float v;
          std::memcpy(&v, body + i, 4);
          out.push_back(v);
        } else {
          std::int16_t v;
          std::memcpy(&v, body + i, 2);
          out.push_back(v / 32768.f);
        }
      }
      break;
    }
    // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  return out;
}

struct Burst {
  double start, seconds;
  float peak;
};

// Stretches of sound separated by at least 50 ms of silence.
std::vector<Burst> Bursts(const std::vector<float>& s, int rate) {
  std::vector<Burst> out;
  // One percent of full scale; quieter samples count as silence.
  const float threshold = 0.01f;
  const std::size_t gap = std::size_t(rate / 20);
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::abs(s[i]) < threshold) ++i;
    if (i >= s.size()) break;
    const std::size_t begin = i;
    std::size_t last = i, quiet = 0;
    float peak = 0;
    // A sine falls below the threshold at every zero crossing, so a burst ends only after an
    // unbroken quiet run of gap samples, 1102 at 22050 Hz.
    for (; i < s.size() && quiet < gap; ++i) {
      if (std::abs(s[i]) >= threshold) {
        last = i, quiet = 0;
        peak = std::max(peak, std::abs(s[i]));
      } else {
        ++quiet;
      }
    }
    // The length runs to the last loud sample inclusive, so the quiet run that ended the burst
    // isn't part of it.
    out.push_back({double(begin) / rate, double(last - begin + 1) / rate, peak});
  }
  return out;
}

TEST(Audio, WaveDriverRecordsWhatIsPlayed) {
  if (!ClaimDevice()) GTEST_SKIP() << "the device of this process is already open; run this test alone";
  testing_support::TempFolder folder;
  const QString wav = folder.File("out.wav");
  // Mono at 22050 Hz matches the tone made below, so the recorded lengths and peaks can be
  // compared directly with the input.
  const QByteArray conf =
      "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\nfrequency = 22050\n"
      "[wave]\nfile = " +
      wav.toUtf8() + "\n";
  ASSERT_TRUE(folder.Write("alsoft.conf", conf));
  // This variable would override the driver named in the configuration file.
  unsetenv("ALSOFT_DRIVERS");
  setenv("ALSOFT_CONF", folder.File("alsoft.conf").toUtf8().constData(), 1);

  const plat::SoundRef sound = plat::LoadSoundData(OggTone(0.5, 22050, 1, 0.8));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->SampleRate(), 22050);
  EXPECT_EQ(sound->ChannelCount(), 1);
  EXPECT_NEAR(sound->Seconds(), 0.5, 0.01);

  Sleep(0.2);
  // 1: played on a channel that nobody keeps.
  plat::PlaySound(sound);
  // The tone lasts 0.5 s, so this leaves about 0.3 s of silence, enough for Bursts to separate it
  // from the next.
  Sleep(0.8);
  // 2: a quarter of the volume.
  plat::ChannelRef quiet = plat::PlaySound(sound);
  quiet->SetVolume(0.25f);
  EXPECT_TRUE(quiet->Playing());
  Sleep(0.8);
  EXPECT_FALSE(quiet->Playing());
  // 3: cued, resumed, then stopped early.
  plat::ChannelRef cued = plat::CueSound(sound);
  EXPECT_FALSE(cued->Playing());
  // With the silence left from the second sound, the pause before the third grows to about 0.5 s.
  // A cue that sounded at once would shorten it below the limit checked at the end.
  Sleep(0.2);
  cued->Resume();
  EXPECT_TRUE(cued->Playing());
  Sleep(0.12);
  cued->Stop();
  EXPECT_FALSE(cued->Playing());
  cued->Resume();  // a stopped channel stays silent
  EXPECT_FALSE(cued->Playing());
  Sleep(0.5);
  // Closes the device before the file is read, so the recording has ended.
  plat::CloseAudio();

  QFile f(wav);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  int rate = 0;
  const std::vector<float> samples = WavSamples(f.readAll(), &rate);
  ASSERT_GT(rate, 0);
  const std::vector<Burst> bursts = Bursts(samples, rate);
  // Also proves that resuming the stopped channel added no fourth burst.
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_NEAR(bursts[0].seconds, 0.5, 0.03);
  EXPECT_NEAR(bursts[0].peak, 0.8, 0.1);
  EXPECT_NEAR(bursts[1].seconds, 0.5, 0.03);
  // A ratio of the two peaks tests the volume independently of the overall output level.
  EXPECT_NEAR(bursts[1].peak / bursts[0].peak, 0.25, 0.03);
  EXPECT_GT(bursts[2].seconds, 0.05);
  // The sound was stopped after about 0.12 s; the wide limits leave room for buffering, yet stay
  // well below the full 0.5 s.
  EXPECT_LT(bursts[2].seconds, 0.3);
  // The cued sound started only when resumed, 0.2 s after the cue.
  EXPECT_GT(bursts[2].start - (bursts[1].start + bursts[1].seconds), 0.45);
}

// Runs the toolkit's event loop, as the program's does between its frames.
void RunEvents(double seconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < qint64(seconds * 1000)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int ThreadCount() {
  return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Seconds until the channel stops playing, as the event loop sees it; -1 after `limit`.
double PlayedFor(const plat::ChannelRef& channel, double limit) {
  QElapsedTimer t;
  t.start();
  while (channel->Playing()) {
    if (double(t.elapsed()) / 1000.0 > limit) return -1;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return double(t.elapsed()) / 1000.0;
}

// The null driver mixes in real time on a thread of its own, as a sound card's driver does,
// but writes nowhere. (The wave-file writer of this OpenAL cannot rest: when stopped, it
// writes its header's sizes and goes on from there, over its own header.)
TEST(Audio, TheDeviceRestsWhileNothingPlaysAndWakesForEverySound) {
  if (!ClaimDevice()) GTEST_SKIP() << "the device of this process is already open; run this test alone";
  static int argc = 1;
  static char name[] = "audio_test";
  static char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  setenv("ALSOFT_DRIVERS", "null", 1);
  unsetenv("ALSOFT_CONF");
  const plat::SoundRef sound = plat::LoadSoundData(OggTone(0.4, 22050, 1, 0.8));
  ASSERT_TRUE(sound);

  plat::ChannelRef first = plat::PlaySound(sound);
  ASSERT_TRUE(first->Playing());
  const int mixing = ThreadCount();
  const double firstFor = PlayedFor(first, 3.0);
  EXPECT_GT(firstFor, 0.35);
  EXPECT_LT(firstFor, 1.5);
  RunEvents(0.3);
  EXPECT_LT(ThreadCount(), mixing) << "the device's mixer stops while nothing plays";

  // Started while the device rests: it plays, at its pace, to its end.
  plat::ChannelRef cued = plat::CueSound(sound);
  RunEvents(0.3);
  EXPECT_LT(ThreadCount(), mixing) << "a cued channel plays nothing yet";
  cued->Resume();
  EXPECT_TRUE(cued->Playing());
  EXPECT_EQ(ThreadCount(), mixing) << "the device mixes again";
  const double cuedFor = PlayedFor(cued, 3.0);
  EXPECT_GT(cuedFor, 0.35) << "a resumed cue plays from its first sample";
  EXPECT_LT(cuedFor, 1.5) << "and to its end";
  RunEvents(0.3);
  EXPECT_LT(ThreadCount(), mixing);

  plat::ChannelRef again = plat::PlaySound(sound);
  EXPECT_TRUE(again->Playing());
  // A channel that starts while another plays keeps the device awake until both are over.
  RunEvents(0.2);
  plat::ChannelRef overlap = plat::PlaySound(sound);
  const double againFor = PlayedFor(again, 3.0);
  EXPECT_GT(againFor, 0.15);
  EXPECT_LT(againFor, 1.3);
  EXPECT_TRUE(overlap->Playing());
  const double overlapFor = PlayedFor(overlap, 3.0);
  EXPECT_GT(againFor + overlapFor, 0.35) << "the later sound is not cut short when the earlier one ends";
  EXPECT_LT(overlapFor, 1.5);
  RunEvents(0.3);
  EXPECT_LT(ThreadCount(), mixing);
  plat::CloseAudio();
}

TEST(Audio, WithoutADeviceEverythingRunsSilent) {
  if (!ClaimDevice()) GTEST_SKIP() << "the device of this process is already open; run this test alone";
  // A driver name that doesn't exist leaves OpenAL Soft with no device to open.
  setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
  unsetenv("ALSOFT_CONF");
  ::testing::internal::CaptureStderr();
  // Static, because the registration is given a pointer to these bytes and the sound is loaded by
  // name more than once.
  static const QByteArray ogg = OggTone(0.2, 11025, 2, 0.5);
  plat::RegisterEmbeddedFile("media/sound/test.ogg", reinterpret_cast<const unsigned char*>(ogg.constData()),
                             std::size_t(ogg.size()));
  const plat::SoundRef sound = plat::LoadSound("media/sound/test.ogg");
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->ChannelCount(), 2);
  plat::ChannelRef a = plat::PlaySound(sound);
  ASSERT_TRUE(a);
  // Without a device a channel is still handed out, but it doesn't report playing.
  EXPECT_FALSE(a->Playing());
  plat::ChannelRef b = plat::CueSound(sound);
  b->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(b->Volume(), 0.5f);
  b->Resume();
  b->Stop();
  EXPECT_FALSE(b->Playing());
  // Even a null sound yields a channel, so callers can use the result without a check.
  EXPECT_TRUE(plat::PlaySound(nullptr));
  EXPECT_TRUE(plat::LoadSound("media/sound/test.ogg"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // One line for the whole test: the missing device is reported once and not again for each sound.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(Audio, DamagedStreamsGiveNoSound) {
  if (!ClaimDevice()) GTEST_SKIP() << "the device of this process is already open; run this test alone";
  EXPECT_FALSE(plat::LoadSoundData(QByteArray()));
  EXPECT_FALSE(plat::LoadSoundData(QByteArray("OggS but not really")));
  EXPECT_FALSE(plat::LoadSound("media/sound/none.ogg"));
  const QByteArray good = OggTone(0.3, 8000, 1, 0.5);
  ASSERT_TRUE(plat::LoadSoundData(good));
  // Cut inside the headers: nothing; cut inside the audio: at most the part before the cut.
  EXPECT_FALSE(plat::LoadSoundData(good.left(40)));
  if (const plat::SoundRef half = plat::LoadSoundData(good.left(good.size() / 2))) {
    // The whole tone has 3 * 8000 / 10 = 2400 frames. Refusing the half stream is accepted as
    // well.
    EXPECT_LT(half->FrameCount(), 3 * 8000 / 10);
  }
  QByteArray flipped = good;
  // Changes every seventh byte of the second half; the first half stays intact.
  for (qsizetype i = good.size() / 2; i < good.size(); i += 7) flipped[i] = char(flipped[i] ^ 0x5A);
  if (const plat::SoundRef bad = plat::LoadSoundData(flipped)) {
    // Damaged data may still decode in part, but must not grow beyond 2400 frames plus a margin of
    // 1024.
    EXPECT_LE(bad->FrameCount(), 3 * 8000 / 10 + 1024);
  }
  // Three speakers are more than the layer plays.
  EXPECT_FALSE(plat::LoadSoundData(OggTone(0.1, 8000, 3, 0.5)));
}

TEST(Audio, DecodedOnAnotherThreadGivesTheSameSound) {
  if (!ClaimDevice()) GTEST_SKIP() << "the device of this process is already open; run this test alone";
  struct Case {
    QByteArray ogg;
    bool sounds;
  };
  const QByteArray stereo = OggTone(0.4, 22050, 2, 0.6);
  for (const Case& c : {Case{OggTone(0.3, 8000, 1, 0.5), true}, Case{stereo, true}, Case{stereo.left(40), false},
                        Case{QByteArray("OggS but not really"), false}, Case{OggTone(0.1, 8000, 3, 0.5), false}}) {
    std::optional<plat::DecodedSound> decoded;
    std::thread([&] { decoded = plat::DecodeSoundData(c.ogg); }).join();
    const plat::SoundRef whole = plat::LoadSoundData(c.ogg);
    ASSERT_EQ(decoded.has_value(), c.sounds);
    ASSERT_EQ(whole != nullptr, c.sounds);
    if (!c.sounds) continue;
    const std::vector<std::int16_t> samples = decoded->samples;
    const plat::SoundRef halves = plat::SoundFromDecoded(*decoded);
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->SampleRate(), whole->SampleRate());
    EXPECT_EQ(halves->ChannelCount(), whole->ChannelCount());
    EXPECT_EQ(halves->FrameCount(), whole->FrameCount());
    EXPECT_EQ(std::int64_t(samples.size()), whole->FrameCount() * whole->ChannelCount());
    EXPECT_TRUE(plat::CueSound(halves));
  }
  EXPECT_FALSE(plat::SoundFromDecoded(plat::DecodedSound{}));
}

}  // namespace
