# The project's commands. The build itself is CMake and Ninja: see CMakePresets.json.
#   JOBS=n limits parallel work; ONLY=name picks the tests of a label, or one benchmark.
#   DUMP=folder makes `play` build your own dump in place of the sample game; SETUP=... adds options
#   of `ksbuild setup`.
#   PRESET=windows cross-builds for Windows; its tests run under wine (`make windows` first).
JOBS ?= $(shell nproc)
PRESET ?= release

.PHONY: programs everything configure windows windows-release play launcher test bench format clean

programs: configure
	@cmake --build out/$(PRESET) -j $(JOBS) --target programs

everything: configure
	@cmake --build out/$(PRESET) -j $(JOBS)

# What scripts/deps installs: the tests and benchmarks need their oracles, which playing does not.
goals_without_tests = programs play launcher configure format clean
deps_tier = $(if $(filter-out $(goals_without_tests),$(or $(MAKECMDGOALS),programs)),test,play)

configure:
	@scripts/deps $(deps_tier)
	@$(if $(filter windows,$(PRESET)),JOBS=$(JOBS) scripts/deps-windows)
	@test -f out/$(PRESET)/build.ninja || cmake --preset $(PRESET)

# A sanitizer build plays in a folder of its own: the game there is linked with that build's host.
PLAY_FOLDER = $(if $(filter release,$(PRESET)),play,play/$(PRESET))

# The Windows programs, and the Linux programs that their tests compare them with or drive.
windows:
	@$(MAKE) --no-print-directory configure PRESET=release
	@cmake --build out/release -j $(JOBS) --target spirv-of ksbuild sample-elf2nso sample-game-assets \
		host guest_os_tests guest_cxx_tests guest_libc_tests guest_fs_tests host_tests ui-shaders \
		kestrel-launcher
	@$(MAKE) --no-print-directory everything PRESET=windows

# The Windows release as the launcher's updater takes it: out/windows/release/ holds the folder and
# its zip archive with the archive's digest.
windows-release: windows
	@cmake --build out/windows --target release-archive

play: programs
	@KESTREL_BUILD=out/$(PRESET) KESTREL_PLAY=$${KESTREL_PLAY:-$(PLAY_FOLDER)} \
		scripts/play $(if $(DUMP),--dump "$(DUMP)") $(SETUP)

launcher: programs
	@KESTREL_BUILD=out/$(PRESET) scripts/launcher

test: everything
	@ctest --preset $(PRESET) -j $(JOBS) $(if $(ONLY),-L '^$(ONLY)$$')

bench: everything
	@scripts/bench $(ONLY)

format:
	@scripts/deps build
	@scripts/format

clean:
	rm -rf out
