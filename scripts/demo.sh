#!/usr/bin/env bash
# The demo: parse and build a few disk names, and create a folder chain under
# a temporary folder.
set -euo pipefail
build=${1:-build/default}
"$build/bin/zeravure_demo"
