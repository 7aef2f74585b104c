# The two everyday commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
FUZZ := build/fuzz
FUZZ_SECONDS ?= 20

.PHONY: setup run build build-all test fuzz fuzz-build bench clean

setup:
	@bash scripts/setup.sh

WERROR ?= OFF
# The system's interpreter when there is one (set-up installs it), not a version manager's shim.
PYTHON ?= $(or $(wildcard /usr/bin/python3),python3)

build: setup
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEK_TESTS=OFF -DZEK_WERROR=$(WERROR)
	cmake --build $(RELEASE) -j $(JOBS)

# The optimised build of everything the options allow (programs, tests, benchmarks) to the link:
# what `build` and `test` leave out, such as a function defined inline in one source and called
# from a test, fails here.
build-all: setup
	cmake -S . -B build/release-all -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEK_TESTS=ON -DZEK_BENCH=ON -DZEK_WERROR=$(WERROR)
	cmake --build build/release-all -j $(JOBS)

# Lays out the sample content with the build's own generator and runs a headless session of the
# game on it, in a working folder of its own; then lists the cars of its results file.
run: build
	bash scripts/make-sample.sh $(RELEASE) $(RELEASE)/run
	cd $(RELEASE)/run && if [ -n "$$DISPLAY" ] && SDL_VIDEODRIVER=$${SDL_VIDEODRIVER:-x11} ../zektool gfx adapters >/dev/null 2>&1; then \
	  echo "Showing the race in a window (OpenGL on $$DISPLAY)"; \
	  SDL_VIDEODRIVER=$${SDL_VIDEODRIVER:-x11} ../ZEK config=Windowed.ini skipoptions noPlayer seed=1 trace=2; \
	else \
	  echo "No display with OpenGL: the race runs headless"; \
	  SDL_VIDEODRIVER=dummy ../ZEK config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2; \
	fi; \
	  status=$$?; echo "ZEK exited with $$status; trace log: $(RELEASE)/run/UserData/Log/trace.txt"; \
	  [ $$status -eq 0 ] && ../zektool results show UserData/Log/Results/raceresults.txt || status=1; exit $$status

# The tests run many to a process (tests/batches.py); CTest runs TEST_JOBS such processes at once.
TEST_JOBS ?= $(JOBS)
test: setup
	cmake -S . -B $(TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEK_SANITIZE=ON
	cmake --build $(TEST) -j $(JOBS)
	rm -f $(TEST)/tests/results/*.xml
	cd $(TEST) && { ctest --output-on-failure -j $(TEST_JOBS) --timeout 300; status=$$?; \
	  $(PYTHON) $(CURDIR)/tests/summary.py tests/results tests/*_batches.cmake || status=1; exit $$status; }

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS over its corpus, one
# target per core side by side (FUZZ_JOBS sets another count).
FUZZ_JOBS ?= $(JOBS)
# The usual flags of a fuzzing build: light optimising, and line tables enough for a sanitizer's
# stack trace to name the file and line.
FUZZ_FLAGS ?= -O1 -gline-tables-only -DNDEBUG
fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh $(FUZZ)

fuzz-build: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEK_FUZZ=ON -DZEK_TESTS=OFF \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(FUZZ_FLAGS)"
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

bench: setup
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEK_TESTS=OFF -DZEK_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@echo "== The race (car-seconds per CPU-second) and the player car's 1/400 s step, side by side =="
	build/bench/bench/bench_headless_race
	build/bench/bench/bench_hdvehicle
	@echo "== The whole program: start-up CPU seconds (1 car, 1 lap), the race's car-seconds per CPU-second, =="
	@echo "== frames per second and CPU per frame in a window on llvmpipe (1280x720, 640x360)                 =="
	build/bench/bench/bench_process
	@echo "== Every other benchmark =="
	for b in build/bench/bench/bench_*; do \
	  case "$$b" in */bench_headless_race|*/bench_hdvehicle|*/bench_process) continue;; esac; \
	  [ -x "$$b" ] && "$$b"; \
	done

clean:
	rm -rf build
