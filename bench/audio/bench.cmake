# bench_audio: the minutes' echo canceller on a speech-like room fixture.
tovra_bench(audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp DEPS app_minutes_audio)
target_include_directories(bench_audio PRIVATE ${PROJECT_SOURCE_DIR}/app/tests)
