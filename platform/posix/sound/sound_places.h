// Whether SDL could find any sound output on this machine, judged from
// the places its drivers look (device nodes, sockets, configuration), so
// that a machine with none is known at once: loading SDL and its sound
// libraries to find that out costs a tune about 20 ms.
#pragma once

struct SoundPlaces {
  const char* dev_snd;        // ALSA's device nodes: pcmC<card>D<device>p plays
  const char* dev_dsp;        // OSS
  const char* dev_shm;        // JACK's servers leave jack_* and jack-* entries here
  const char* alsa_system;    // a configuration may route ALSA anywhere
  const char* home;           // ~/.asoundrc, ~/.config/pulse/client.conf
  const char* runtime_dir;    // the sound servers' sockets: pipewire-0, pulse/native
  const char* pulse_system;   // the system-wide server's folder, with its socket native
  const char* pulse_config;   // client.conf, and client.conf.d beside it
};

// The places on this system, from the environment where it names them.
SoundPlaces SystemSoundPlaces();

// True when a PulseAudio server may answer: one is named (PULSE_SERVER,
// default-server in a client.conf), its socket is there, or there is an
// X display, whose root window may name one. Without, libpulse and the
// libraries it loads (about 15 ms) are not loaded at all.
bool PulseMayAnswer(const SoundPlaces& places);

// True when SDL may find an output: the user named one of its drivers
// (SDL_AUDIODRIVER), or one of the places holds something a driver can
// play through: a sound server's socket, a card, a configuration.
bool SdlMayFindAnOutput(const SoundPlaces& places);
