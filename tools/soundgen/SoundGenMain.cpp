// Writes the demo's sounds, all synthesised here: the menu's and the battle's
// music loops and an ambience as Ogg Vorbis, interface and space effects as WAVE or Ogg Vorbis.
// Usage: vesk-soundgen <data folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/PL_Files.h"
#include "platform/dsound/PL_Vorbis.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Sound {
  int channels;
  long rate;
  std::vector<float> samples;  // interleaved, -1..1
  size_t frames() const { return samples.size() / channels; }
};

Sound silence(int channels, long rate, double seconds) {
  return Sound{channels, rate, std::vector<float>(size_t(seconds * rate) * channels, 0.0f)};
}

void addTone(Sound& sound, double start, double length, double hz, double gain, double attack, double release,
             double pan = 0.0, double vibrato = 0.0) {
  size_t first = size_t(start * sound.rate);
  size_t count = size_t(length * sound.rate);
  double phase = 0;
  for (size_t i = 0; i < count && first + i < sound.frames(); ++i) {
    double t = double(i) / sound.rate;
    double envelope = std::min({1.0, t / attack, (length - t) / release});
    if (envelope < 0) envelope = 0;
    phase += 2 * kPi * hz * (1.0 + vibrato * std::sin(2 * kPi * 5.0 * t)) / sound.rate;
    // A soft tone: the fundamental with two quiet overtones.
    double value = (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)) * gain * envelope;
    if (sound.channels == 1) {
      sound.samples[first + i] += float(value);
    } else {
      sound.samples[2 * (first + i)] += float(value * (1.0 - pan) * 0.5 * 1.4);
      sound.samples[2 * (first + i) + 1] += float(value * (1.0 + pan) * 0.5 * 1.4);
    }
  }
}

double noteHz(int semitonesFromA4) {
  return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

std::vector<int16_t> toPcm(const Sound& sound) {
  float peak = 1e-6f;
  for (float s : sound.samples) peak = std::max(peak, std::fabs(s));
  float scale = peak > 0.9f ? 0.9f / peak : 1.0f;
  std::vector<int16_t> pcm(sound.samples.size());
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(sound.samples[i] * scale * 32767.0f));
  return pcm;
}

bool writeWave(const std::string& path, const Sound& sound) {
  std::vector<int16_t> pcm = toPcm(sound);
  auto put32 = [](std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
  };
  auto put16 = [](std::string& out, uint16_t v) {
    out.push_back(char(v));
    out.push_back(char(v >> 8));
  };
  uint32_t dataBytes = uint32_t(pcm.size() * 2);
  std::string out = "RIFF";
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, uint16_t(sound.channels));
  put32(out, uint32_t(sound.rate));
  put32(out, uint32_t(sound.rate * sound.channels * 2));
  put16(out, uint16_t(sound.channels * 2));
  put16(out, 16);
  out += "data";
  put32(out, dataBytes);
  out.append(reinterpret_cast<const char*>(pcm.data()), dataBytes);
  std::ofstream file(path, std::ios::binary);
  file << out;
  return bool(file);
}

bool writeOgg(const std::string& path, const Sound& sound, float quality) {
  std::vector<int16_t> pcm = toPcm(sound);
  return platform::EncodeOggVorbis(path, pcm.data(), int64_t(sound.frames()), sound.channels, sound.rate, quality);
}

// 24 s of slow chords with an arpeggio above, made to loop.
Sound music() {
  Sound sound = silence(2, 44100, 24.0);
  const int chords[4][3] = {{-9, -5, -2}, {-12, -8, -5}, {-7, -3, 0}, {-10, -5, -1}};  // Am F C G-ish
  for (int bar = 0; bar < 8; ++bar) {
    const int* chord = chords[bar % 4];
    double start = bar * 3.0;
    for (int n = 0; n < 3; ++n) addTone(sound, start, 3.2, noteHz(chord[n] - 12), 0.12, 0.6, 1.0, (n - 1) * 0.4);
    for (int step = 0; step < 6; ++step)
      addTone(sound, start + step * 0.5, 0.45, noteHz(chord[step % 3] + (step >= 3 ? 12 : 0)), 0.08, 0.02, 0.3,
              step % 2 ? 0.5 : -0.5);
  }
  return sound;
}

// 16 s of battle theme, made to loop: a driving bass in eighths under minor
// stabs and a short rising figure every second bar.
Sound battle() {
  Sound sound = silence(2, 44100, 16.0);
  const int roots[4] = {-21, -21, -16, -19};  // A, A, D, B-flat-ish under the stabs
  const double beat = 0.5;                    // 120 beats a minute, four beats a bar
  for (int bar = 0; bar < 8; ++bar) {
    const double start = bar * 4 * beat;
    const int root = roots[bar % 4];
    for (int eighth = 0; eighth < 8; ++eighth)
      addTone(sound, start + eighth * beat / 2, beat / 2 * 0.9, noteHz(root - 12 + (eighth % 4 == 3 ? 12 : 0)), 0.2,
              0.005, 0.08);
    for (int stab : {0, 3})
      for (int interval : {0, 3, 7})
        addTone(sound, start + stab * beat, beat * 0.6, noteHz(root + 12 + interval), 0.06, 0.01, 0.2,
                (interval - 3) * 0.15);
    if (bar % 2 == 1)
      for (int step = 0; step < 4; ++step)
        addTone(sound, start + 2 * beat + step * beat / 2, beat / 2 * 0.8, noteHz(root + 24 + step * 2), 0.05, 0.01,
                0.1, step % 2 ? 0.4 : -0.4);
  }
  return sound;
}

// A low drone with slow beating, for the ambience channel.
Sound ambience() {
  Sound sound = silence(2, 22050, 12.0);
  addTone(sound, 0, 12.0, 55.0, 0.3, 2.0, 2.0, -0.3, 0.002);
  addTone(sound, 0, 12.0, 55.4, 0.3, 2.0, 2.0, 0.3, 0.002);
  addTone(sound, 0, 12.0, 110.7, 0.08, 3.0, 3.0, 0.0);
  return sound;
}

Sound click() {
  Sound sound = silence(1, 22050, 0.06);
  addTone(sound, 0, 0.06, 1800, 0.5, 0.002, 0.05);
  return sound;
}

Sound confirm() {
  Sound sound = silence(1, 22050, 0.25);
  addTone(sound, 0, 0.1, 880, 0.4, 0.005, 0.05);
  addTone(sound, 0.1, 0.15, 1320, 0.4, 0.005, 0.1);
  return sound;
}

// The HUD's weapon selection: a short rising blip.
Sound select() {
  Sound sound = silence(1, 22050, 0.12);
  addTone(sound, 0, 0.05, 1200, 0.35, 0.002, 0.03);
  addTone(sound, 0.05, 0.07, 1600, 0.35, 0.002, 0.05);
  return sound;
}

// The HUD's warning (collision, mines, aimed at): two low beeps.
Sound warning() {
  Sound sound = silence(1, 22050, 0.5);
  addTone(sound, 0, 0.15, 660, 0.45, 0.005, 0.03);
  addTone(sound, 0.25, 0.15, 660, 0.45, 0.005, 0.03);
  return sound;
}

// The HUD's alarm (incoming rocket, critical damage): a fast two-tone warble.
Sound alarm() {
  Sound sound = silence(1, 22050, 0.8);
  for (int step = 0; step < 4; ++step) addTone(sound, step * 0.2, 0.18, step % 2 ? 740 : 990, 0.45, 0.005, 0.02);
  return sound;
}

// The target lock: three quick rising pips, the last held, sharper than the
// menu's two-note confirm so a lock is told apart in a fight.
Sound targetLock() {
  Sound sound = silence(1, 22050, 0.32);
  addTone(sound, 0.0, 0.05, 1320, 0.35, 0.003, 0.02);
  addTone(sound, 0.07, 0.05, 1760, 0.35, 0.003, 0.02);
  addTone(sound, 0.14, 0.16, 2350, 0.4, 0.003, 0.1, 0.0, 0.01);
  return sound;
}

// A falling zap.
Sound laser() {
  Sound sound = silence(1, 22050, 0.35);
  double phase = 0;
  for (size_t i = 0; i < sound.frames(); ++i) {
    double t = double(i) / sound.rate;
    phase += 2 * kPi * (2400.0 * std::exp(-t * 9.0) + 200.0) / sound.rate;
    sound.samples[i] = float((std::sin(phase) > 0 ? 0.5 : -0.5) * std::exp(-t * 8.0));
  }
  return sound;
}

// A gun shot: a sharp crack of noise over a falling thump.
Sound gun() {
  Sound sound = silence(1, 22050, 0.25);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  double phase = 0;
  for (size_t i = 0; i < sound.frames(); ++i) {
    double t = double(i) / sound.rate;
    phase += 2 * kPi * (180.0 * std::exp(-t * 12.0) + 60.0) / sound.rate;
    sound.samples[i] = float(noise(random) * 0.6 * std::exp(-t * 40.0) + std::sin(phase) * 0.5 * std::exp(-t * 14.0));
  }
  return sound;
}

// Filtered noise that swells and dies away.
Sound explosion() {
  Sound sound = silence(1, 22050, 2.0);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  double low = 0, lower = 0;
  for (size_t i = 0; i < sound.frames(); ++i) {
    double t = double(i) / sound.rate;
    low += (noise(random) - low) * 0.08;
    lower += (low - lower) * 0.05;
    double envelope = std::min(1.0, t / 0.01) * std::exp(-t * 2.2);
    sound.samples[i] = float((low * 0.6 + lower * 2.5) * envelope);
  }
  return sound;
}

// A ship's engine: a hum that loops seamlessly (whole periods in 1 s).
Sound engineHum() {
  Sound sound = silence(1, 22050, 1.0);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  double low = 0;
  for (size_t i = 0; i < sound.frames(); ++i) {
    double t = double(i) / sound.rate;
    low += (noise(random) - low) * 0.02;
    sound.samples[i] = float(0.35 * std::sin(2 * kPi * 60 * t) + 0.15 * std::sin(2 * kPi * 120 * t) + 0.4 * low);
  }
  return sound;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
    return 2;
  }
  std::string data = std::string(argv[1]) + "/";
  platform::CreateDirectories(data + "music");
  platform::CreateDirectories(data + "sounds");
  bool ok =
      writeOgg(data + "music/theme.ogg", music(), -0.1f) && writeOgg(data + "music/battle.ogg", battle(), -0.1f) &&
      writeOgg(data + "music/ambience.ogg", ambience(), -0.1f) && writeWave(data + "sounds/click.wav", click()) &&
      writeWave(data + "sounds/confirm.wav", confirm()) && writeWave(data + "sounds/target_lock.wav", targetLock()) &&
      writeWave(data + "sounds/laser.wav", laser()) && writeOgg(data + "sounds/explosion.ogg", explosion(), 0.0f) &&
      writeWave(data + "sounds/engine.wav", engineHum()) && writeWave(data + "sounds/gun.wav", gun()) &&
      writeWave(data + "sounds/select.wav", select()) && writeWave(data + "sounds/warning.wav", warning()) &&
      writeWave(data + "sounds/alarm.wav", alarm());
  if (!ok) std::fprintf(stderr, "could not write the sounds under %s\n", data.c_str());
  return ok ? 0 : 1;
}
