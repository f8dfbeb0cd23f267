#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer: the main-thread dispatcher with
# producer threads of its own, the scheduler and worker pool, the engine's main
# queue, and the resource module with its downloader (transfer lanes, file and
# commit threads). tests/tsan.supp silences only a library built without it.
# (A JVM does not run under ThreadSanitizer; the JNI paths are covered by the
# checked-JNI tests and the AddressSanitizer run.)
set -euo pipefail
cd "$(dirname "$0")/.."
export JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
targets=(bridge_loom_tests platform_tasks_tests platform_threads_tests platform_engine_tests platform_framework_tests
  assets_transfer_tests assets_cache_tests assets_module_tests)
cmake --preset tsan -DMANNA_WARNINGS_AS_ERRORS="${MANNA_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build build/tsan --target "${targets[@]}" -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
for t in "${targets[@]}"; do
  binary=$(find build/tsan/tests -name "$t" -type f -perm -u+x | head -n 1)
  if [ -z "$binary" ]; then
    echo "tsan-tests: $t was not built" >&2
    exit 1
  fi
  echo "== $t"
  # Without address-space randomisation: with it, the sanitizer now and then
  # fails to map shadow memory for a new mapping (seen in the web-mode tests).
  setarch "$(uname -m)" -R "$binary" --gtest_brief=1
done
