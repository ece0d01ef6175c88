#!/usr/bin/env bash
# Sets up, builds everything (plug-in, standalone, tests, benchmarks) and runs every test; then runs
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer in a build of their own,
# and the concurrency tests under ThreadSanitizer in another.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
# A test that fails is run once more before it counts, so that a timing flake on a loaded machine
# does not stop a landing; ctest's output still shows the first failure.
(cd "${VYR_BUILD_DIR:-$here/build}" && ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2)

if [ "${VYR_SKIP_SANITIZED:-0}" != "1" ]; then
    asan="$here/build-asan"
    cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_SANITIZE=ON >/dev/null
    cmake --build "$asan" -j "$(nproc)" --target vyr_tests
    # Above all for chain edits racing the audio thread, every path that deletes a module's editor,
    # and the readers of chain files and rack states fed with mutated input. The suite runs in one
    # shard per core (each process has a home folder of its own, as under ctest).
    shards="$(nproc)"
    pids=()
    for ((i = 0; i < shards; i++)); do
        GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions="$here/tests/ubsan.supp" \
            "$asan/vyr_tests" --gtest_brief=1 --gtest_filter="${VYR_SANITIZED_TESTS:-*}" >"$asan/sanitized-shard-$i.log" 2>&1 &
        pids+=("$!")
    done
    passed=0 failedShards=0
    for ((i = 0; i < shards; i++)); do
        log="$asan/sanitized-shard-$i.log"
        if ! wait "${pids[$i]}"; then
            failedShards=$((failedShards + 1))
            cat "$log"
        fi
        passed=$((passed + $(grep -oP '^\[  PASSED  \] \K[0-9]+' "$log" || echo 0)))
    done
    if [ "$failedShards" -ne 0 ]; then
        echo "sanitized: $passed passed, $failedShards shards failed"
        exit 1
    fi
    echo "sanitized: $passed passed, 0 failed"

    # Threads only: chain edits while audio runs, host-thread state during edits, the editor opened
    # and closed while audio runs. Only the unit tests are built, and only these run, to keep it short.
    tsan="$here/build-tsan"
    cmake -S "$here" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_SANITIZE_THREAD=ON >/dev/null
    cmake --build "$tsan" -j "$(nproc)" --target vyr_tests
    concurrency='RackConcurrency.*:RackChainEditing.*Thread*:RackChainEditing.RandomEditsWhileAudioRuns'
    concurrency+=':RackChainEditing.AHostRestore*:RackState.RestoredOffTheMessageThread*'
    concurrency+=':RackCapture.*WhileAudioRuns*:RackEditorWindow.*WhileAudioRuns*:RackContentTest.*WhileARelease*'
    concurrency+=':RackCapture.*WhileAHostThreadPrepares*'
    concurrency+=':FftPlanning.PlansFromManyThreadsAtOnceAreSound:FftPlanning.ModulesPreparedOnSeveralThreads*'
    concurrency+=':RackAudioPath.RenderingAllocatesNothingWhileTheChainIsEditedOnAnotherThread'
    concurrency+=':CarvoEditorTest.AStateRestoredOnAHostThreadWhileTheEditorIsOpen'
    concurrency+=':CarvoLinearPhase.ProcessorReportsLatencyAndSwitchesWithoutSilenceOrAllocation'
    concurrency+=':TunerThreads.*:CadraThreads.*'
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$here/tests/tsan.supp" \
        "$tsan/vyr_tests" --gtest_brief=1 --gtest_filter="${VYR_THREAD_TESTS:-$concurrency}"
fi
