#include "calls.h"

#include <allegro.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <sys/file.h>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <thread>

#include "game.h"
#include "harness.h"
#include "probes.h"

extern "C" {
// The linker binds a __real_ name to the wrapped function and sends calls of the plain name to
// __wrap_, so both sets need C linkage for their symbols to match.
int __real_rand();
int __real_play_sample(const SAMPLE* spl, int vol, int pan, int freq, int loop);
int __real_play_midi(MIDI* midi, int loop);
void __real_stop_midi();
void __real_set_volume(int digi, int midi);
int __real_install_int_ex(void (*proc)(), long speed);
int __real_install_sound(int digi, int midi, const char* cfg_path);
DATAFILE* __real_load_datafile(const char* filename);
}

namespace {

struct Call {
    std::string what;
    const void* object = nullptr;  // resolved to an item when read
    std::string rest;
    long frames = 0;  // frames presented before it
};

std::mutex lock;
std::vector<Call> calls;
std::vector<int> draws;
std::vector<harness::Timer> timers;
std::atomic<int> sound_starts_running{0}, loads_running{0}, overlaps{0}, loads{0};

void record(std::string what, const void* object, std::string rest) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back({std::move(what), object, std::move(rest), probes::frames_presented.load()});
}

// Asks for the game only once it exists, as make_game would otherwise build one here. A null
// pointer, or one that main_data does not list, gives -1.
int item_of(const void* object) {
    if (!object || !harness::game_made()) return -1;
    const DATAFILE* data = harness::make_game().gfx->main_data;
    for (int i = 0; data && data[i].type != DAT_END; ++i)
        if (data[i].dat == object) return i;
    return -1;
}

}  // namespace

extern "C" {

int __wrap_rand() {
    const int v = __real_rand();
    std::lock_guard<std::mutex> hold(lock);
    draws.push_back(v);
    return v;
}

int __wrap_play_sample(const SAMPLE* spl, int vol, int pan, int freq, int loop) {
    record("sample", spl,
           std::to_string(vol) + " " + std::to_string(pan) + " " + std::to_string(freq) +
               (loop ? " loop" : " once"));
    return __real_play_sample(spl, vol, pan, freq, loop);
}

int __wrap_play_midi(MIDI* midi, int loop) {
    record("music", midi, loop ? "loop" : "once");
    return __real_play_midi(midi, loop);
}

void __wrap_stop_midi() {
    record("music stop", nullptr, "");
    __real_stop_midi();
}

void __wrap_set_volume(int digi, int midi) {
    record("volume", nullptr, std::to_string(digi) + " " + std::to_string(midi));
    __real_set_volume(digi, midi);
}

int __wrap_install_int_ex(void (*proc)(), long speed) {
    // Held until the real call returns, so another thread's record waits; the entry stays whatever
    // the result.
    std::lock_guard<std::mutex> hold(lock);
    timers.push_back({proc, speed});
    return __real_install_int_ex(proc, speed);
}

int __wrap_install_sound(int digi, int midi, const char* cfg_path) {
    ++sound_starts_running;
    // A sound output that does not answer for 10 s, past the game's wait.
    if (getenv("MRV_TEST_SOUND_START_HELD") && gettid() != getpid()) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A start on a thread of its own before any datafile is read would race
    // the load that follows: it is held until that load begins (a few
    // seconds at most), so the overlap shows every time, not now and then.
    if (loads == 0 && gettid() != getpid()) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (loads == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    }
    if (loads_running) ++overlaps;
    // No thread to be had inside the start: a sound output that needs one
    // of its own cannot start.
    const bool threadless = getenv("MRV_TEST_SOUND_START_WITHOUT_THREADS");
    if (threadless) harness::refuse_threads(true);
    const int result = __real_install_sound(digi, midi, cfg_path);
    if (threadless) harness::refuse_threads(false);
    --sound_starts_running;
    return result;
}

// Allegro's teardown unloads the sound driver a start may still be inside.
void __real_allegro_exit();
void __wrap_allegro_exit() {
    if (sound_starts_running > 0) {
        fprintf(stderr, "Allegro torn down under a sound start\n");
        _exit(3);
    }
    __real_allegro_exit();
}

// The game's sound output calls Allegro's mixer from a thread of its own:
// no call may be under way as the mixer is torn down, nor come after. A
// thread that went on would call again within a period (about 6 ms), so
// the teardown waits a few periods to see it.
void __real__mix_some_samples(uintptr_t buf, unsigned short seg, int issigned);
void __real__mixer_exit();
int __real__mixer_init(int bufsize, int freq, int stereo, int is16bit, int* voices);
std::atomic<int> mixes_running{0};
std::atomic<bool> mixer_gone{false};
std::atomic<unsigned long> mixes_called{0};
std::atomic<long> x_intakes{0};
void mixed_after_teardown() {
    fprintf(stderr, "Allegro's mixer torn down under the sound output's thread\n");
    _exit(3);
}
void __wrap__mix_some_samples(uintptr_t buf, unsigned short seg, int issigned) {
    ++mixes_running;
    if (mixer_gone) mixed_after_teardown();
    if (harness::before_each_mix) harness::before_each_mix(mixes_called);
    ++mixes_called;
    __real__mix_some_samples(buf, seg, issigned);
    --mixes_running;
}
void __wrap__mixer_exit() {
    if (mixes_running) mixed_after_teardown();
    mixer_gone = true;
    __real__mixer_exit();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (mixes_running) mixed_after_teardown();
}
std::function<void()> on_refused_lock;
std::mutex on_refused_lock_held;
int __real_flock(int fd, int operation);
int __wrap_flock(int fd, int operation) {
    const int got = __real_flock(fd, operation);
    if (got != 0 && errno == EWOULDBLOCK && (operation & LOCK_EX)) {
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> hold(on_refused_lock_held);
            then = std::exchange(on_refused_lock, nullptr);
        }
        if (then) {
            then();
            errno = EWOULDBLOCK;
        }
    }
    return got;
}
void __real__xwin_handle_input();
void __wrap__xwin_handle_input() {
    ++x_intakes;
    __real__xwin_handle_input();
}
int __wrap__mixer_init(int bufsize, int freq, int stereo, int is16bit, int* voices) {
    mixer_gone = false;
    mixes_called = 0;
    return __real__mixer_init(bufsize, freq, stereo, is16bit, voices);
}

DATAFILE* __wrap_load_datafile(const char* filename) {
    // Raised before the real load, which lets a held sound start go; a load that fails counts too.
    ++loads;
    ++loads_running;
    if (sound_starts_running) ++overlaps;
    DATAFILE* data = __real_load_datafile(filename);
    if (sound_starts_running) ++overlaps;
    --loads_running;
    return data;
}
}

namespace harness {

void (*before_each_mix)(unsigned long call) = nullptr;

long x_event_intakes() { return x_intakes; }

void after_next_refused_lock(std::function<void()> then) {
    std::lock_guard<std::mutex> hold(on_refused_lock_held);
    on_refused_lock = std::move(then);
}

std::vector<std::string> sound_calls() {
    std::vector<Call> copy;
    {
        // Copied under the lock and put into words after it, so recording threads need not wait
        // for the searches. Item 12 played with 255, 128, 1000 and no loop reads "sample 12 255
        // 128 1000 once".
        std::lock_guard<std::mutex> hold(lock);
        copy = calls;
    }
    std::vector<std::string> out;
    for (const Call& c : copy) {
        std::string s = c.what;
        if (c.what == "sample" || c.what == "music") s += " " + std::to_string(item_of(c.object));
        if (!c.rest.empty()) s += " " + c.rest;
        out.push_back(s);
    }
    return out;
}

std::vector<long> sound_call_frames() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<long> out;
    // In the order of sound_calls, so an index means the same call in both, provided nothing was
    // recorded or cleared in between.
    for (const Call& c : calls) out.push_back(c.frames);
    return out;
}

void clear_sound_calls() {
    std::lock_guard<std::mutex> hold(lock);
    calls.clear();
}

std::vector<int> rand_draws() {
    std::lock_guard<std::mutex> hold(lock);
    return draws;
}

void clear_rand_draws() {
    std::lock_guard<std::mutex> hold(lock);
    draws.clear();
}

}  // namespace harness

namespace harness {

std::vector<Timer> timers_installed() {
    std::lock_guard<std::mutex> hold(lock);
    return timers;
}

int sound_starts_beside_loads() { return overlaps; }
int datafile_loads() { return loads; }

}  // namespace harness

// Threads as at the limit on processes and threads: the program's own
// definition stands in for the C library's for every caller, the game's
// code, the C++ library's std::thread and Allegro alike.
namespace {
std::atomic<bool> threads_refused{false};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
    if (threads_refused) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attr, run, arg);
}

namespace harness {
void refuse_threads(bool refused) { threads_refused = refused; }
}  // namespace harness
