#!/usr/bin/env bash
# The rooms of the sources include only rooms below them: system/ at the bottom, then fff/,
# writer/, dump/, and at the top, side by side, cli/, the command line, and web/, the page. A
# file of a room may include its own room's files and those of the rooms below, never one above
# or one beside it; system/ includes none of the others.
set -euo pipefail
root=$1
rank() {
    case $1 in
        system) echo 0 ;;
        fff) echo 1 ;;
        writer) echo 2 ;;
        dump) echo 3 ;;
        cli | web) echo 4 ;;
        *) echo -1 ;;
    esac
}
faults=0
for room in system fff writer dump cli web; do
    mine=$(rank "$room")
    for file in "$root/$room"/*.hpp "$root/$room"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS= read -r included; do
            other=${included#../}
            other=${other%%/*}
            [ "$other" = "$included" ] && continue  # a file of its own room
            theirs=$(rank "$other")
            if [ "$theirs" -lt 0 ] || [ "$theirs" -gt "$mine" ] || { [ "$theirs" -eq "$mine" ] && [ "$other" != "$room" ]; }; then
                echo "$room/$(basename "$file") includes $included, of a room above it or beside it"
                faults=$((faults + 1))
            fi
        done < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$file")
    done
done
[ "$faults" -eq 0 ] || exit 1
echo "every room includes only itself and the rooms below it"
