// Wall-clock medians of the same pieces (Google Benchmark). A play
// iteration is the whole scene of SCENE_STEPS steps, rebuilt untimed
// before each; start-up runs in a child process per iteration.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "scene.h"

namespace {

const char *run_dir = nullptr;
bool started = false;

// Runs the game's start-up once per process; every benchmark except BM_Startup calls this first,
// because BM_Startup forks and starts the game in each child instead.
void ensure_started() {
  if (!started) {
    start_game_quietly();
    started = true;
  }
}

void play_scene(benchmark::State &state, void (*build)(), void (*step)()) {
  ensure_started();
  for (auto _ : state) {
    // The build resets the world and reseeds, so it stays out of the time; only the SCENE_STEPS
    // steps that follow are measured.
    state.PauseTiming();
    build();
    state.ResumeTiming();
    for (int i = 0; i < SCENE_STEPS; i++) step();
  }
  state.counters["steps"] = SCENE_STEPS;
}

void BM_WorstScene(benchmark::State &state) {
  play_scene(state, build_worst_scene, bench_worst_step);
}
void BM_PlainScene(benchmark::State &state) {
  play_scene(state, build_plain_scene, bench_plain_step);
}

// A fresh process each time: the library starts only once per process.
void BM_Startup(benchmark::State &state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) { state.SkipWithError("pipe"); break; }
    pid_t pid = fork();
    // The child times bench_startup itself and sends the seconds through the pipe, with -1 meaning
    // failure, so the fork and wait costs never enter the time.
    if (pid == 0) {
      close(fds[0]);
      auto t0 = std::chrono::steady_clock::now();
      int ok = bench_startup();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (!ok) s = -1;
      // _exit skips the atexit handlers; exit here would run remove_scratch and delete the scratch
      // folder the parent still uses.
      if (write(fds[1], &s, sizeof s) != sizeof s) _exit(3);
      _exit(0);
    }
    close(fds[1]);
    double s = -1;
    // A child that dies before writing leaves a short read, which is also treated as failure.
    if (read(fds[0], &s, sizeof s) != sizeof s) s = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (s < 0) { state.SkipWithError("start-up failed"); break; }
    state.SetIterationTime(s);
  }
}

void BM_MusicSecond(benchmark::State &state) {
  ensure_started();
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh renderer each iteration, started at the same order, so every timed second renders
    // the same music; music_end frees the last one after the loop.
    music_begin();
    state.ResumeTiming();
    bench_music_second();
  }
  music_end();
}

void BM_FillAccelerated(benchmark::State &state) {
  ensure_started();
  for (auto _ : state) bench_fill_accelerated();
}
void BM_CopyAccelerated(benchmark::State &state) {
  ensure_started();
  for (auto _ : state) bench_copy_accelerated();
}
void BM_FillSoftware(benchmark::State &state) {
  ensure_started();
  for (auto _ : state) bench_fill_software();
}
void BM_CopySoftware(benchmark::State &state) {
  ensure_started();
  for (auto _ : state) bench_copy_software();
}

void BM_LcdLook(benchmark::State &state) {
  ensure_started();
  // Takes the LCD once so each measured look finds no change.
  lcd_begin();
  for (auto _ : state) bench_lcd_look();
}
void BM_LcdPicture(benchmark::State &state) {
  ensure_started();
  lcd_begin();
  for (auto _ : state) bench_lcd_picture();
}

}  // namespace

// One iteration per repetition: each one is a whole child process, timed manually through
// SetIterationTime.
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstScene)->Iterations(4)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScene)->Iterations(4)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicSecond)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAccelerated)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyAccelerated)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillSoftware)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopySoftware)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LcdLook)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LcdPicture)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// qm_bench RUN_DIR [Google Benchmark options]
int main(int argc, char **argv) {
  if (argc < 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: qm_bench RUN_DIR [benchmark options]\n");
    return 2;
  }
  run_dir = argv[1];
  bench_environment(run_dir);
  // Drops RUN_DIR so Initialize sees only the benchmark options; for example, "qm_bench /r --x"
  // becomes "qm_bench --x".
  argv[1] = argv[0];
  ++argv;
  --argc;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
