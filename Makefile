# The two commands of the README: `make run` starts the program, `make test` passes the tests.
# Both install missing Debian packages first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build test run clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/apps/tolvane/tolvane ]; then \
	  $(BUILD_DIR)/apps/tolvane/tolvane; \
	else \
	  echo "The application window is not built yet; running the library self-checks and tests."; \
	  $(BUILD_DIR)/libs/tv/tv_tests; \
	fi

clean:
	rm -rf $(BUILD_DIR)
