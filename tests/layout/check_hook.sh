#!/usr/bin/env bash
# The formatting hook that configuring installs (cmake/precommithook.cmake), in clones of a
# scratch repository: installed into a clone that has none and working from there; left as it
# is when there already is one (the developer's own, or a link of an earlier run); nothing
# written for a linked worktree (its hooks are the main clone's), for a source tree inside
# somebody else's repository, or for a tree that is no git work tree at all.
# Usage: check_hook.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
module="$source_dir/cmake/precommithook.cmake"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GIT_CEILING_DIRECTORIES="$scratch" GIT_CONFIG_NOSYSTEM=1 HOME="$scratch" GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t \
    GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
configure() { cmake -DLUMRA_HOOK_SOURCE_DIR="$1" -P "$module" >/dev/null; }

clone="$scratch/clone"
git init -q "$clone"
mkdir "$clone/scripts"
cp "$source_dir/scripts/pre-commit" "$clone/scripts/"
git -C "$clone" add scripts
git -C "$clone" commit -qm start

configure "$clone"
hook="$clone/.git/hooks/pre-commit"
[ -L "$hook" ] || fail "no hook installed in a clone without one"
[ "$(readlink -f "$hook")" = "$(readlink -f "$clone/scripts/pre-commit")" ] ||
    fail "the hook leads to $(readlink -f "$hook")"
# The hook runs: a badly formatted file is committed formatted.
if command -v clang-format >/dev/null || command -v clang-format-14 >/dev/null; then
    printf 'int  main( ){return 0;}\n' >"$clone/a.cpp"
    git -C "$clone" add a.cpp
    git -C "$clone" commit -qm a
    [ "$(git -C "$clone" show HEAD:a.cpp | head -1)" != 'int  main( ){return 0;}' ] ||
        fail "the installed hook did not format the commit"
fi
configure "$clone"
[ "$(readlink "$hook")" = ../../scripts/pre-commit ] || fail "a second run changed the link"

own="$scratch/own"
git clone -q "$clone" "$own"
rm -f "$own/.git/hooks/pre-commit"
printf '#!/bin/sh\nexit 0\n' >"$own/.git/hooks/pre-commit"
configure "$own"
[ ! -L "$own/.git/hooks/pre-commit" ] && grep -q 'exit 0' "$own/.git/hooks/pre-commit" ||
    fail "the developer's own hook was replaced"

bare="$scratch/fresh"
git clone -q "$clone" "$bare"
rm -f "$bare/.git/hooks/pre-commit"
git -C "$bare" worktree add -q "$scratch/linked"
configure "$scratch/linked"
[ ! -e "$bare/.git/hooks/pre-commit" ] && [ ! -L "$bare/.git/hooks/pre-commit" ] ||
    fail "a linked worktree wrote into its main clone's hooks"

mkdir "$bare/inner" && mkdir "$bare/inner/scripts" && cp "$source_dir/scripts/pre-commit" "$bare/inner/scripts/"
configure "$bare/inner"
[ ! -e "$bare/.git/hooks/pre-commit" ] || fail "a tree inside another repository wrote its hooks"

plain="$scratch/plain"
mkdir -p "$plain/scripts" && cp "$source_dir/scripts/pre-commit" "$plain/scripts/"
configure "$plain"
[ ! -e "$plain/.git" ] || fail "a tree that is no git work tree got a .git"
echo "PASS"
