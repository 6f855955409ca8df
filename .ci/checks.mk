# CI's checks, side by side, as a graph of make targets: each check is a
# target, and the checks whose results it needs are its prerequisites, so
# that a failed check stops its dependents, and only those. .ci/run runs it
# from the top of the tree, after the README's test command:
#
#   make -f .ci/checks.mk -k -j JOBS --output-sync=target \
#       LANES='LANE...' CI_SUITE=SUITE STABLE_SUITE=SUITE
#
#   make -s -f .ci/checks.mk checks LANES=...   prints the checks' names
#
# Each check's output goes to build/ci/CHECK.log, which is printed whole,
# with the check's time, when it ends; build/ci/CHECK.passed marks one that
# passed. Every check runs anew each time.
SHELL := /bin/bash
logs := build/ci
npm := build/npm
gdb_root := $(logs)/gdb-root

# The suite's program, which the README's test command built before these,
# for the lanes that build their tool with a toolchain of their own, and for
# the fuzzer's seeds.
suite := $(CURDIR)/build/tests/dump_resources_test

# In the order they start in: npm's tools, which several need, then the
# release, which several more need, then the longest.
lanes := $(addprefix lane-,$(LANES))
piuparts := piuparts-$(CI_SUITE) piuparts-$(STABLE_SUITE)
checks := npm-tools release reproducible vscode-server $(lanes) check-install lint fuzz gdb-root \
	$(piuparts) vscode-extension dap-printers dap-watch gdb-exit vsix-recipe

all: $(checks)
checks:
	@echo $(checks)
.PHONY: all checks $(checks)

# $(call check,COMMAND): runs COMMAND as the check that the target names.
# Its own builds run their own jobs, as they do outside CI: it is given no
# share of this make's.
check = @start=$$SECONDS status=0; \
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL $(1) </dev/null >$(logs)/$@.log 2>&1 || status=$$?; \
	echo "=== $@: $$([ $$status = 0 ] && echo passed || echo FAILED) after $$((SECONDS - start)) s: $(1)"; \
	[ $$status != 0 ] || touch $(logs)/$@.passed; \
	sed 's/^/  | /' $(logs)/$@.log; \
	exit $$status

npm-tools:
	$(call check,scripts/npm-tools $(npm))
vscode-server: npm-tools
	$(call check,scripts/npm-tools --server $(npm))
lint: npm-tools
	$(call check,scripts/lint $(npm))
release: npm-tools
	$(call check,tests/release_out --build)
check-install: release
	$(call check,scripts/check-install build build/release)
# Debian's piuparts, as Debian checks each package of its archive: in a
# fresh chroot of the suite (from DEBIAN_MIRROR, when set) the package
# installed, removed and purged, anything left behind or broken failing it,
# which it then says (errors alone). Debian 13's debconf leaves tmp.ci/
# whatever is installed, as Debian 12's piuparts runs it; the package has
# no debconf use.
$(piuparts): piuparts-%: release
	$(call check,piuparts --distribution=$* --log-level=error $(if $(DEBIAN_MIRROR),--mirror=$(DEBIAN_MIRROR)) \
		$(if $(filter-out $(CI_SUITE),$*),--ignore=/var/cache/debconf/tmp.ci/) build/release/dump-resources_*.deb)
reproducible: npm-tools
	$(call check,DUMP_RESOURCES_NPM_TOOLS=$(CURDIR)/$(npm) scripts/reproducible)
fuzz:
	$(call check,DUMP_RESOURCES_TEST_SUITE=$(suite) fuzz/run 60)
gdb-root:
	$(call check,scripts/debian-root $(STABLE_SUITE) $(gdb_root) gdb gdb-multiarch)
vscode-extension: release vscode-server gdb-root
	$(call check,tests/vscode_extension --gdb-root $(gdb_root) $(npm) build/release $(logs)/vscode)
dap-printers: vscode-server gdb-root
	$(call check,/usr/bin/python3 tests/dap_printers.py --gdb-root $(gdb_root) $(npm) build)
# The watch typed in the Debug Console through CDT's adapter and gdb 16's DAP.
dap-watch: vscode-server gdb-root
	$(call check,/usr/bin/python3 tests/dap_watch.py --gdb-root $(gdb_root) $(npm) build)
# CONTRIBUTING.md's recipe for a .vsix alone, as it stands.
vsix-recipe: npm-tools
	$(call check,tests/manual vsix build/dump_resources)
# gdb's exit with the reads set, in gdb 13 and in Debian 13's gdb 16.
gdb-exit: gdb-root
	$(call check,/usr/bin/python3 tests/gdb_live.py exit --gdb-root $(gdb_root) gdb/dump-resources.py \
		build/tests/target_memory build/dump_resources)
$(lanes): lane-%:
	$(call check,DUMP_RESOURCES_TEST_SUITE=$(suite) tests/run_lanes --all $*)
