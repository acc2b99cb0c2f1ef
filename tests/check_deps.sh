#!/usr/bin/env bash
# README's table of purposes, .ci/run and debian/control agree with tools/deps, the one place
# that names the packages:   check_deps.sh SOURCE_DIR
set -euo pipefail
root=$1
fail=0
deps() { "$root/tools/deps" --list "$@" | sort -u; }
differ() {
    echo "$1 does not agree with tools/deps:"
    diff <(echo "$2") <(echo "$3") || true
    fail=1
}

# Each row of README's table names the purpose whose packages it takes, and those it adds.
for purpose in build test python package bench web ci; do
    row=$(grep "^| $purpose |" "$root/README.md" || true)
    [[ -n $row ]] || { echo "README has no row for $purpose"; fail=1; continue; }
    cell=${row#"| $purpose | "}
    listed=$(grep -o '`[^`]*`' <<<"$cell" | tr -d '`' || true)
    base=$(sed -n "s/^the \([a-z]*\)'s .*/\1/p" <<<"$cell")
    named=$({ [[ -z $base ]] || deps "$base"; echo "$listed"; } | grep . | sort -u)
    [[ $named == "$(deps "$purpose")" ]] || differ "README's row for $purpose" "$named" "$(deps "$purpose")"
done

# .ci/run installs through tools/deps and names no package of its own.
grep -q '^tools/deps ci$' "$root/.ci/run" || { echo ".ci/run does not install through tools/deps ci"; fail=1; }
if grep -q 'apt-get install' "$root/.ci/run"; then echo ".ci/run installs packages of its own"; fail=1; fi

# debian/control builds and tests with the Python module's packages, but for make and g++, which
# every Debian build has (build-essential), and with debhelper, through debhelper-compat, and
# dh-python.
built=$(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/p' "$root/debian/control" | sed -e 's/^Build-Depends://' -e '/^[A-Z][A-Za-z-]*:/d' |
        tr ',' '\n' | sed -e 's/[(<].*//' -e 's/ //g' | grep . | sed 's/^debhelper-compat$/debhelper/' | sort -u)
wanted=$({ deps python | grep -vx -e make -e g++; echo debhelper; echo dh-python; } | sort -u)
[[ $built == "$wanted" ]] || differ "debian/control's Build-Depends" "$built" "$wanted"

exit $fail
