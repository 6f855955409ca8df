# CI's fresh machines, as a graph of make targets, each a step of
# .ci/fresh-machine, which runs it as root:
#
#   make -f .ci/machines.mk -j 4 ROOTS=DIR CI_SUITE=SUITE STABLE_SUITE=SUITE [STEP...]
#
# Three minimal Debians are made side by side in DIR, each in DIR/NAME:
#   CI_SUITE (Debian 12): the quick start, then every check of CI, once,
#     which build the release that the others try;
#   package, another CI_SUITE, as it came: the release's package;
#   STABLE_SUITE (Debian 13): the quick start, beside the checks, then the
#     release's source archive, once the checks have made the release.
# A step's output goes to build/fresh-machine/STEP.log, and the end of it to
# the console when the step fails; the checks' goes to the console too, as
# they run. Every step runs anew each time.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
logs := build/fresh-machine
# Root's clone in CI's machine, where the checks build the release.
clone = $(ROOTS)/$(CI_SUITE)/root/dump_resources
release = $(clone)/build/release
# The suite of machine $*: the package's is CI's.
suite = $(if $(filter package,$*),$(CI_SUITE),$*)

all: $(CI_SUITE)-ci package $(STABLE_SUITE)-source-archive
# The steps are no files: none is left for make to remove.
.SECONDARY:

# $(call step,COMMAND[,tee]): runs COMMAND as the step that the target names.
step = @start=$$SECONDS status=0; echo "fresh-machine: === $@ ($$(date +%T))"; \
	$(1) </dev/null 2>&1 | $(if $(2),tee,cat >) $(logs)/$@.log || status=$$?; \
	echo "fresh-machine: $@: $$([ $$status = 0 ] && echo passed || echo FAILED) after $$((SECONDS - start)) s"; \
	[ $$status = 0 ] || tail -n 40 $(logs)/$@.log | sed 's/^/  | /'; \
	touch $(logs)/$@.ended; exit $$status

%-mmdebstrap:
	$(call step,mkdir -m 755 $(ROOTS)/$* && scripts/debian-root $(suite) $(ROOTS)/$*)
%-clones: %-mmdebstrap
	$(call step,.ci/fresh-clones $(ROOTS)/$*)
%-quick-start: %-clones
	$(call step,.ci/quick-start $(ROOTS)/$*)
$(CI_SUITE)-ci: $(CI_SUITE)-quick-start
	$(call step,.ci/checks-in $(ROOTS)/$(CI_SUITE),tee)
# The release, as soon as the checks' release has passed (.ci/checks.mk),
# for the last machines to try beside the other checks; or a failure, once
# the checks end without it.
released = $(clone)/build/ci/release.passed
$(CI_SUITE)-release: $(CI_SUITE)-quick-start
	@until [ -f $(released) ] || [ -f $(logs)/$(CI_SUITE)-ci.ended ]; do sleep 1; done; \
	[ -f $(released) ] || { echo "fresh-machine: the checks made no release"; exit 1; }
package: package-clones $(CI_SUITE)-release
	$(call step,.ci/try-package $(ROOTS)/package $(release))
$(STABLE_SUITE)-source-archive: $(STABLE_SUITE)-quick-start $(CI_SUITE)-release
	$(call step,.ci/try-source-archive $(ROOTS)/$(STABLE_SUITE) $(release))
