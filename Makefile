# The two commands of the README. Both install what is missing first.
#   make run   - builds the game and starts it on the demo data
#   make test  - builds everything with sanitizers and runs every test
# and for developers:
#   make fuzz  - builds the libFuzzer programs with clang and runs each for
#                FUZZ_SECONDS, FUZZ_PARALLEL at a time (see scripts/run-fuzzers.sh)
#   make intro-clip - renders the credits clip from the game's intro flight
#   make soak  - ten minutes of unattended battle in the sanitizer build, its
#                memory read at minute two and ten (SOAK_SECONDS shortens it)
#   make sweep - every registered script function called with each kind of
#                bad argument in the sanitizer build, one headless run each,
#                SWEEP_PARALLEL at a time; fails on a crash, report or hang

JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 3
FUZZ_TARGETS ?=
SWEEP_PARALLEL ?= 3

.PHONY: run test deps build-release build-test bench fuzz clean intro-clip soak sweep

deps:
	@bash scripts/install-deps.sh

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build-release
	@bash scripts/run-game.sh $(RELEASE_DIR)/game

# The credits clip, rendered from the game's own frames of its intro flight
# (under Xvfb) and encoded by vesk-clip: data/cinematics/intro.avi.
intro-clip: build-release
	bash scripts/make-intro-clip.sh $(RELEASE_DIR)/game data/cinematics/intro.avi

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BUILD_BENCH=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

# -noreset: Xvfb resets when its last client goes, and a test that shuts its
# video down and opens it again would find no display during the reset.
# The ten slowest entries follow, pass or fail.
test: build-test
	cd $(TEST_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
		ctest --output-on-failure -j $(JOBS) --timeout 300 --output-junit $(CURDIR)/$(TEST_DIR)/ctest-junit.xml; \
		status=$$?; bash $(CURDIR)/scripts/slowest-tests.sh $(CURDIR)/$(TEST_DIR)/ctest-junit.xml; exit $$status

soak: build-test
	bash scripts/soak.sh $(TEST_DIR)/game

sweep: build-test
	$(TEST_DIR)/game/vesk-sweep --parallel $(SWEEP_PARALLEL) $(TEST_DIR)/game

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/game/vesk_bench

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_LIBFUZZER=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	bash scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_PARALLEL) $(FUZZ_TARGETS)

clean:
	rm -rf build
