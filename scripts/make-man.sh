#!/usr/bin/env bash
# Makes the manual page docs/man/kwfs.1 from its Markdown source
# docs/man/kwfs.1.md with pandoc. The page is kept in the tree, so that a
# build needs no pandoc; its first line names the source's SHA-256, which the
# tests compare with the source, so a change to the source without a new
# page fails them.
#
#   scripts/make-man.sh           write docs/man/kwfs.1
#   scripts/make-man.sh --check   only say whether docs/man/kwfs.1 is current
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
md=$src/docs/man/kwfs.1.md
page=$src/docs/man/kwfs.1
version=$(sed -n 's/^project(zeravure VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[[ -n "$version" ]] || { echo "make-man: no project version in CMakeLists.txt" >&2; exit 1; }
command -v pandoc >/dev/null || { echo "make-man: pandoc is missing (scripts/deps.sh package)" >&2; exit 1; }

tmp=$(mktemp "$page.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  echo ".\\\" Made by scripts/make-man.sh from docs/man/kwfs.1.md (sha256 $(sha256sum "$md" | cut -d' ' -f1)); edit that."
  pandoc --standalone --from markdown-smart --to man -M footer="kwfs $version" "$md"
} >"$tmp"

if [[ "${1:-}" == --check ]]; then
  if cmp -s "$tmp" "$page"; then exit 0; fi
  echo "make-man: docs/man/kwfs.1 is not the page of docs/man/kwfs.1.md; run scripts/make-man.sh" >&2
  exit 1
fi
chmod 644 "$tmp"
mv "$tmp" "$page"
trap - EXIT
