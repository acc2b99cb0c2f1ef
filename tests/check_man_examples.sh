#!/usr/bin/env bash
# Runs the examples of the manual page as they stand: each line of its EXAMPLES section that
# begins with "$ " is run by sh, one after the other in one fresh folder, and what it prints
# (standard error joined to standard output) must be the lines of the example behind it.
#   tests/check_man_examples.sh PAGE                  the velmidor on the PATH, and the files
#                                                     the package installs
#   tests/check_man_examples.sh PAGE PROGRAM DOCS     PROGRAM, and the folder DOCS (the
#                                                     sources) for /usr/share/doc/velmidor
# Exits with 77 where jq, which the examples use, is missing.
set -euo pipefail
page=$1
command -v jq > /dev/null || { echo "jq is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 3 ]; then
    mkdir "$work/bin"
    ln -s "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" "$work/bin/velmidor"
    export PATH="$work/bin:$PATH"
fi
mkdir "$work/run"

# The section's example blocks as plain text, the escapes the page uses undone.
sed -n '/^\.SH EXAMPLES/,/^\.SH [^E]/p' "$page" | sed -n '/^\.EX$/,/^\.EE$/p' | grep -v '^\.E[XE]$' |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' > "$work/lines"
[ $# -ge 3 ] && sed -i "s#/usr/share/doc/velmidor#$3#g" "$work/lines"

commands=0
faults=0
check() {  # runs command $1, whose lines are in $work/expected
    commands=$((commands + 1))
    (cd "$work/run" && sh -c "$1" > "$work/got" 2>&1) || true
    if ! cmp -s "$work/got" "$work/expected"; then
        echo "the example does not print what the page shows: $1"
        diff "$work/expected" "$work/got" || true
        faults=$((faults + 1))
    fi
}
command=""
: > "$work/expected"
while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
        [ -n "$command" ] && check "$command"
        command=${line#\$ }
        : > "$work/expected"
    else
        printf '%s\n' "$line" >> "$work/expected"
    fi
done < "$work/lines"
[ -n "$command" ] && check "$command"

[ "$commands" -ge 5 ] || { echo "only $commands examples found"; exit 1; }
[ "$faults" -eq 0 ] || exit 1
echo "the $commands examples of the manual page print what it shows"
