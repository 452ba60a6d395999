# Velmo Chat. `make run` and `make test` are all a fresh machine needs.
SHELL := /bin/bash
.DEFAULT_GOAL := run
NPM_BIN := $(CURDIR)/node_modules/.bin
export PATH := $(NPM_BIN):$(PATH)
BUILD_TYPE ?= Release

.PHONY: run test web demo build web-build shell install deps clean bench bench-ui

deps:
	scripts/ensure-deps.sh

web-build:
	scripts/ensure-deps.sh web
	npm run build --silent

## Build the desktop app (front end embedded) and open it.
run:
	scripts/ensure-deps.sh web shell
	npm run build --silent
	scripts/build-shell.sh $(BUILD_TYPE)
	build/shell/velmo-chat

## Everything: lint, types, unit, integration (real Synapse), browser and shell tests.
test:
	scripts/test.sh

## Serve the hosted web build on loopback.
web: web-build
	@echo "Velmo Chat (web) on http://127.0.0.1:4173"
	npm run preview --silent

## A local homeserver with demo accounts and rooms, and the app opened on it.
demo:
	scripts/ensure-deps.sh
	scripts/demo.sh

shell:
	scripts/ensure-deps.sh web shell
	npm run build --silent
	scripts/build-shell.sh $(BUILD_TYPE)

install: shell
	cmake --install build/shell

bench:
	scripts/ensure-deps.sh web shell
	bench/shell/run.sh

## The main screen on large accounts, in Chromium and in the desktop app (real Synapse).
bench-ui:
	scripts/ensure-deps.sh
	npm run build --silent
	bench/ui/run.sh

clean:
	rm -rf dist build
