// A first run of the handheld's runtime, under qemu as an ARMv4T core:
// threads (LinuxThreads), the atomics library under contention, a mutex
// and a condition variable, exceptions through libgcc's unwinder, a static
// guard, a time of day, the C library's formatted output, and an exit with
// threads still running (they all end, and the buffered output is written).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

static std::atomic<int> counter{0};
static std::atomic<long long> wide{0};
static int plain = 0;
static std::mutex lock;

static int fail(const char *what)
{
    std::printf("runtime check failed: %s\n", what);
    return 1;
}

static const std::string &greeting()
{
    static const std::string text = "ready";  // a guarded static
    return text;
}

static void *bump(void *)
{
    for (int i = 0; i < 20000; ++i) {
        counter.fetch_add(1);
        wide += 3;
        std::lock_guard<std::mutex> hold(lock);
        ++plain;
    }
    return nullptr;
}

// Threads that never end by themselves, waiting or sleeping.
static pthread_mutex_t idle_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t never = PTHREAD_COND_INITIALIZER;
static void *waiting(void *)
{
    pthread_mutex_lock(&idle_lock);
    for (;;)
        pthread_cond_wait(&never, &idle_lock);
}
static void *sleeping(void *)
{
    for (;;)
        usleep(1000);
}

int main()
{
    pthread_t threads[3];
    for (pthread_t &t : threads)
        if (pthread_create(&t, nullptr, bump, nullptr) != 0)
            return fail("pthread_create");
    bump(nullptr);
    for (pthread_t &t : threads)
        pthread_join(t, nullptr);
    if (counter.load() != 80000 || wide.load() != 240000 || plain != 80000)
        return fail("atomic counts");

    int expected = 80000;
    if (!counter.compare_exchange_strong(expected, 5) || counter.load() != 5)
        return fail("compare_exchange");

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread worker([&] {
        std::lock_guard<std::mutex> hold(m);
        done = true;
        cv.notify_one();
    });
    {
        std::unique_lock<std::mutex> wait(m);
        cv.wait(wait, [&] { return done; });
    }
    worker.join();

    try {
        throw std::runtime_error("thrown");
    } catch (const std::exception &e) {
        if (std::strcmp(e.what(), "thrown") != 0)
            return fail("exception text");
    }

    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec == 0)
        return fail("clock_gettime");
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(15))
        return fail("sleep_for");

    for (int i = 0; i < 3; ++i) {
        pthread_t t;
        if (pthread_create(&t, nullptr, waiting, nullptr) != 0 ||
            pthread_create(&t, nullptr, sleeping, nullptr) != 0)
            return fail("pthread_create (idle)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stays in the buffer until exit() (standard output is a pipe here).
    std::printf("%s %d %.2f\n", greeting().c_str(), counter.load(), 2.5);
    return 0;
}
