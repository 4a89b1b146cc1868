# Every third-party library the C++ targets use, found once here.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
include(GoogleTest)

# Standalone Asio is header-only.
add_library(tovra_asio INTERFACE)
target_compile_definitions(tovra_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(tovra_asio INTERFACE Threads::Threads)

# Boost.Beast (header-only) for the realtime transcription WebSocket client and its stand-in.
find_package(Boost 1.74 REQUIRED)

# cpp-httplib: Debian ships it as a compiled library with OpenSSL support.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(tovra_httplib INTERFACE)
target_compile_definitions(tovra_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(tovra_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# The echo canceller of the minutes' microphone: the WebRTC audio processing library (0.3).
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)

# Meeting capture of the microphone and the system audio through the sound server's client API.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# The recording pen's Opus audio.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)

# The minutes service stand-in encodes its MP3 exports with LAME (Debian ships no pkg-config file).
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
add_library(mp3lame::mp3lame UNKNOWN IMPORTED)
set_target_properties(mp3lame::mp3lame PROPERTIES IMPORTED_LOCATION "${MP3LAME_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${MP3LAME_INCLUDE_DIR}")
