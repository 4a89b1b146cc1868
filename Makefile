# The two commands of the README:
#   make run   installs what is missing, builds, and starts the application
#   make test  installs what is missing, builds, and runs every test suite
.PHONY: deps configure build build-asan build-release run install test test-native-lane test-side-lane test-cpp test-asan test-release test-frontend test-fuzz bench fuzz homeserver services clean

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

deps:
	@bash scripts/install-deps.sh

# The Debug build folder, configured; each target below builds what it needs of it.
configure: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

# BUILD_NICE runs the compilers at a lower priority (make test's C++ lane sets it, so the suites
# that run beside the builds keep their pace).
BUILD_NICE ?=

build: configure
	$(BUILD_NICE) cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRA_SANITIZE=ON $(CMAKE_FLAGS)
	$(BUILD_NICE) cmake --build build-asan -j $(JOBS)

# The optimised build: what `make bench` measures, and the one that finds the warnings only the
# optimiser sees (an overlapping copy, a read past the end), so `make test` makes it too.
build-release: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	$(BUILD_NICE) cmake --build build-release -j $(JOBS)

# The application alone (with the embedded front end), none of the tests; it becomes the handler
# of tamsi.messenger links (scripts/desktop-entry.sh) and starts.
run: configure
	cmake --build build -j $(JOBS) --target tovra
	@bash scripts/run-app.sh build

# The optimised application with its desktop entry, icons and AppStream metadata under PREFIX
# (`make install PREFIX=~/.local` needs no root).
PREFIX ?= /usr/local
install: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS) --target tovra
	cmake --install build-release --prefix $(PREFIX)

# With PRUNE_BUILDS=1 (CI sets it) a build folder is removed once its tests have passed, so the
# disk holds one of the three large builds at a time; a folder whose tests fail stays to be read.
PRUNE_BUILDS ?=
prune = $(if $(filter 1,$(PRUNE_BUILDS)),rm -rf $(1))

test-cpp: build
	bash scripts/run-ctest.sh build
	$(call prune,build)

test-asan: build-asan
	bash scripts/run-ctest.sh build-asan
	$(call prune,build-asan)

# After the Release build's suites, the benchmarks' smoke run: each benchmark once at a small size,
# so that one broken by a change of the app fails here, not at the next `make bench`.
test-release: build-release
	bash scripts/run-ctest.sh build-release
	JOBS=$(JOBS) BUILD_NICE="$(BUILD_NICE)" bash scripts/bench.sh --smoke
	$(call prune,build-release)

test-frontend: deps
	@bash scripts/test-frontend.sh

test-fuzz: deps
	@JOBS=$(JOBS) FUZZ_SECONDS=$${FUZZ_SECONDS:-30} bash scripts/fuzz.sh short

# Every suite, in two lanes side by side: the three C++ builds one after another (with
# PRUNE_BUILDS=1 only one of them is on the disk at a time), and beside them the front end's suites
# and the fuzz run, which need none of them. Their lines interleave as they come; a failing suite
# stops its lane and fails the command once the other lane has ended.
test: deps
	@$(MAKE) --no-print-directory -j2 test-native-lane test-side-lane
	@echo "make test: every suite passed"

test-native-lane:
	@$(MAKE) --no-print-directory test-cpp BUILD_NICE="nice -n 10"
	@$(MAKE) --no-print-directory test-asan BUILD_NICE="nice -n 10"
	@$(MAKE) --no-print-directory test-release BUILD_NICE="nice -n 10"

test-side-lane:
	@$(MAKE) --no-print-directory test-frontend
	@$(MAKE) --no-print-directory test-fuzz

bench: deps
	@bash scripts/bench.sh

fuzz: deps
	@bash scripts/fuzz.sh long

# The test homeserver on 127.0.0.1:$(HOMESERVER_PORT) with two users, for trying the app locally;
# `make homeserver HOMESERVER_PORT=8009` when another program holds 8008.
HOMESERVER_PORT ?= 8008
HOMESERVER_ARGS ?= --port $(HOMESERVER_PORT) --data build/homeserver-data --user alice:alice-password --user bob:bob-password
homeserver: configure
	cmake --build build -j $(JOBS) --target testkit-homeserver
	build/testkit/testkit-homeserver $(HOMESERVER_ARGS)

# Every loopback double the app talks to, seeded (see docs/testkit.md): the homeserver on
# 127.0.0.1:$(SERVICES_PORT) with alice and bob, the work platform, an agent and a bot answering in
# rooms and threads, the meeting and minutes services and the update feed. It writes the settings
# that point the app at the homeserver and the update feed, and name the certificate the app
# trusts for them on loopback, into the app's app-settings.json ($(SERVICES_SETTINGS)), so that
# `make run` in another terminal reaches every subsystem; Ctrl-C stops everything.
SERVICES_PORT ?= 8008
SERVICES_SETTINGS ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/tamsi.messenger/app-settings.json
SERVICES_ARGS ?= --port $(SERVICES_PORT) --data build/services-data --settings $(SERVICES_SETTINGS)
services: configure
	cmake --build build -j $(JOBS) --target testkit-services
	build/testkit/testkit-services $(SERVICES_ARGS)

clean:
	rm -rf build build-asan build-release build-fuzz
