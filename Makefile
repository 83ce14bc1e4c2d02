# The two commands of the README: `make run` starts the program, `make test` passes the tests.
# Both install missing Debian packages first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export CCACHE_BASEDIR := $(CURDIR)
# With debug information ccache hashes the build folder too; without this a
# clone in another folder never hits the cache.
export CCACHE_NOHASHDIR := 1

FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_TARGETS := jobfile json post asciistl projectfile dxf svg binaryfile geometry binarystl relief \
                reliefimage postfile toollibrary machine preferences feedspaste drawingextrusion updatereply step chord
FUZZ ?= jobfile
FUZZ_TIME ?= 600

.PHONY: all deps configure build test run clean fuzz-build fuzz-seeds fuzz-check fuzz

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-check

# The readers' libFuzzer targets: clang, AddressSanitizer and UBSan, own build folder.
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DTV_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)

fuzz-seeds: fuzz-build
	@rm -rf $(FUZZ_BUILD_DIR)/seeds
	@$(FUZZ_BUILD_DIR)/fuzz/fuzz_seeds $(FUZZ_BUILD_DIR)/seeds

# Each target once over its seeds: what CI runs.
fuzz-check: fuzz-seeds
	@mkdir -p $(FUZZ_BUILD_DIR)/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  $(FUZZ_BUILD_DIR)/fuzz/fuzz_$$t -runs=0 -artifact_prefix=$(FUZZ_BUILD_DIR)/artifacts/$$t- \
	    $(FUZZ_BUILD_DIR)/seeds/$$t >$(FUZZ_BUILD_DIR)/fuzz_$$t.log 2>&1 || \
	    { cat $(FUZZ_BUILD_DIR)/fuzz_$$t.log; echo "fuzz target $$t failed on its seeds"; exit 1; }; \
	done
	@echo "Fuzz targets: each passed over its seeds."

# Fuzzes one target: make fuzz FUZZ=jobfile FUZZ_TIME=600 (the readers' own
# output is dropped; libFuzzer reports on standard error).
fuzz: fuzz-seeds
	@mkdir -p $(FUZZ_BUILD_DIR)/corpus/$(FUZZ) $(FUZZ_BUILD_DIR)/artifacts
	@cp -n $(FUZZ_BUILD_DIR)/seeds/$(FUZZ)/* $(FUZZ_BUILD_DIR)/corpus/$(FUZZ)/
	$(FUZZ_BUILD_DIR)/fuzz/fuzz_$(FUZZ) -max_total_time=$(FUZZ_TIME) -rss_limit_mb=2048 \
	  -artifact_prefix=$(FUZZ_BUILD_DIR)/artifacts/$(FUZZ)- $(FUZZ_BUILD_DIR)/corpus/$(FUZZ) >/dev/null

run: build
	@$(BUILD_DIR)/apps/tolvane/tolvane

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR)
