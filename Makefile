# The project's commands. The build itself is CMake and Ninja: see CMakePresets.json.
#   JOBS=n limits parallel work; ONLY=name picks the tests of a label, or one benchmark.
JOBS ?= $(shell nproc)
PRESET ?= release

.PHONY: programs everything configure test bench format clean

programs: configure
	@cmake --build out/$(PRESET) -j $(JOBS) --target programs

everything: configure
	@cmake --build out/$(PRESET) -j $(JOBS)

configure:
	@scripts/deps
	@test -f out/$(PRESET)/build.ninja || cmake --preset $(PRESET)

test: everything
	@ctest --preset $(PRESET) -j $(JOBS) $(if $(ONLY),-L '^$(ONLY)$$')

bench: everything
	@scripts/bench $(ONLY)

format:
	@scripts/deps
	@scripts/format

clean:
	rm -rf out
