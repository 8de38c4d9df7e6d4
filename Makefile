# Thin front over the CMake presets. `make demo` and `make test` are the two entry points.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
# Continuous integration (CI=true) builds with warnings as errors.
WERROR := -DKXV_WERROR=$(if $(filter true,$(CI)),ON,OFF)

.PHONY: all deps build demo test test-sanitize test-tsan bench bench-accuracy fuzz install format clean

all: build

deps:
	@sh scripts/deps.sh

build/release/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset release $(WERROR)

build: deps
	cmake --preset release $(WERROR)
	cmake --build --preset release -j $(JOBS)

demo: build
	./build/release/tools/kxvideo/kxvideo demo

test: build
	ctest --preset release -j $(JOBS)

test-sanitize: deps
	cmake --preset sanitize $(WERROR)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

test-tsan: deps
	cmake --preset tsan $(WERROR)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@echo "benchmarks built in build/bench/bench; run them or bench/compare/*.sh"

# Accuracy of the qc events on real footage with planted defects, beside ffmpeg's detectors
# (bench/accuracy/README.md). The corpus is cached in build/accuracy.
bench-accuracy: build
	/usr/bin/python3 bench/accuracy/accuracy.py --jobs $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	sh fuzz/run.sh build/fuzz/fuzz $(FUZZ_SECONDS)

install: build
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX),)

format:
	find include src tools tests bench fuzz -name '*.h' -o -name '*.cpp' -o -name '*.c' | xargs clang-format -i

clean:
	rm -rf build
