# bench_audio: the minutes' echo canceller on a speech-like room fixture, and the realtime pipeline
# (frame sinks, echo canceller, voice gate, WebSocket to the minutes service stand-in) on a
# ten-minute synthetic meeting.
tovra_bench(audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp DEPS minutes_audio minutes_realtime
  testkit_minutes_service)
target_include_directories(bench_audio PRIVATE ${PROJECT_SOURCE_DIR}/minutes/tests)
