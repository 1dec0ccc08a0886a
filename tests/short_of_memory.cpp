// The game as built for one test: with MRV_SHORT_OF=allegro or =datafile in
// its environment, Allegro's start or the asset file's load fails as it does
// where memory runs out (errno ENOMEM, no message of Allegro's), so the test
// sees what the player is told then without starving a real process. With
// MRV_SHORT_OF=threads, the game's own threads cannot be made, as where the
// limit on processes and threads is reached (EAGAIN, memory to spare); with
// MRV_SHORT_OF=stacks, as where no memory is left for their stacks (EAGAIN
// too, and no memory to map).
#include <allegro.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
bool short_of(const char* what) {
    const char* s = getenv("MRV_SHORT_OF");
    return s && strcmp(s, what) == 0;
}
}  // namespace

extern "C" {
// What allegro_init() calls.
int __real__install_allegro_version_check(int system_id, int* errno_ptr, int (*atexit_ptr)(void (*)()),
                                          int version);
int __wrap__install_allegro_version_check(int system_id, int* errno_ptr, int (*atexit_ptr)(void (*)()),
                                          int version) {
    if (!short_of("allegro"))
        return __real__install_allegro_version_check(system_id, errno_ptr, atexit_ptr, version);
    allegro_error[0] = '\0';
    errno = ENOMEM;
    return -1;
}

DATAFILE* __real_load_datafile(const char* filename);
DATAFILE* __wrap_load_datafile(const char* filename) {
    if (!short_of("datafile")) return __real_load_datafile(filename);
    *allegro_errno = ENOMEM;
    return nullptr;
}

int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg);
int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
    if (short_of("threads") || short_of("stacks")) return EAGAIN;
    return __real_pthread_create(thread, attr, run, arg);
}

void* __real_mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset);
void* __wrap_mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
    if (short_of("stacks")) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return __real_mmap(at, length, protection, flags, fd, offset);
}
}
