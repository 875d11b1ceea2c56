#!/usr/bin/env bash
# Takes the user guides' pictures (docs/images/): the window check takes them from the built
# programs on a virtual display while it opens every window.
#   scripts/screenshots.sh [build folder]      (default: build)
exec "$(dirname "$0")/window-check.sh" "$@"
