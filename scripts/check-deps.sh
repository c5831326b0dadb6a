#!/usr/bin/env bash
# Checks a configured build tree (default build/ or $PAVIX_BUILD):
# - every target includes from src/ only its own folder and the folders of
#   the libraries it links (their public links included);
# - no source file is compiled by more than one target.
# Lists, per target, the src/ folders it includes. Reads pavix-deps.txt
# (written at configure by cmake/PavixDeps.cmake) and compile_commands.json.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PAVIX_BUILD:-$top/build}}
manifest=$build/pavix-deps.txt
[[ -f $manifest ]] || { echo "check-deps: $manifest missing; configure first" >&2; exit 2; }

declare -A kind dir srcs links iface
names=()
while IFS='|' read -r name type folder sources direct public; do
    names+=("$name")
    kind[$name]=$type dir[$name]=$folder srcs[$name]=$sources
    links[$name]=$direct iface[$name]=$public
done <"$manifest"

# The src/ folder a target's own sources live in, if any.
declare -A own
for t in "${names[@]}"; do
    d=${dir[$t]}
    own[$t]=""
    [[ $d == "$top"/src/* ]] && own[$t]=${d#"$top"/src/}
done

# Folders a target hands on to whatever links it: its own and those of its
# public links, not those it links privately ($<LINK_ONLY:...>).
declare -A handed
handed_folders() {
    local t=$1
    [[ -v handed[$t] ]] && return
    handed[$t]=""
    local out=${own[$t]} l
    IFS=';' read -ra ls <<<"${iface[$t]}"
    for l in "${ls[@]}"; do
        [[ -z $l || $l == '$<LINK_ONLY:'* || -z ${kind[$l]+x} ]] && continue
        handed_folders "$l"
        out+=" ${handed[$l]}"
    done
    handed[$t]=$out
}

# Includes of one file, cached: src/ folders it names, and the test-side
# headers it pulls in (followed, so a shared helper counts for its user).
declare -A file_folders file_locals
scan_file() {
    local f=$1
    [[ -v file_folders[$f] ]] && return
    local folders="" locals="" inc here=${f%/*}
    while read -r inc; do
        if [[ $inc == */* && $inc != ../* && -f $top/src/$inc ]]; then
            folders+=" ${inc%/*}"
        elif [[ $f == "$top"/tests/* && -f $here/$inc ]]; then
            locals+=" $here/$inc"
        elif [[ $f == "$top"/tests/* && -f $top/tests/$inc ]]; then
            locals+=" $top/tests/$inc"
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
    file_folders[$f]=$folders
    file_locals[$f]=$locals
}

failed=0
for t in "${names[@]}"; do
    [[ ${kind[$t]} == INTERFACE_LIBRARY ]] && continue
    allowed=" ${own[$t]} "
    IFS=';' read -ra ls <<<"${links[$t]}"
    for l in "${ls[@]}"; do
        l=${l#'$<LINK_ONLY:'}
        l=${l%'>'}
        [[ -z $l || -z ${kind[$l]+x} ]] && continue
        handed_folders "$l"
        allowed+="${handed[$l]} "
    done

    # The target's sources and the test headers they reach.
    declare -A seen=()
    queue=()
    IFS=';' read -ra ss <<<"${srcs[$t]}"
    for s in "${ss[@]}"; do
        [[ $s == /* ]] || s=${dir[$t]}/$s
        [[ $s == *.cpp || $s == *.h ]] && [[ -f $s ]] && queue+=("$s")
    done
    used=""
    while ((${#queue[@]})); do
        f=${queue[0]}
        queue=("${queue[@]:1}")
        [[ -v seen[$f] ]] && continue
        seen[$f]=1
        scan_file "$f"
        for folder in ${file_folders[$f]}; do
            [[ " $used " == *" $folder "* ]] && continue
            used+=" $folder"
            if [[ " $allowed " != *" $folder "* ]]; then
                echo "check-deps: $t includes $folder/ (${f#"$top"/}) but does not link it" >&2
                failed=1
            fi
        done
        for l in ${file_locals[$f]}; do queue+=("$l"); done
    done
    unset seen
    if [[ -n $used ]]; then
        echo "$t: $(tr ' ' '\n' <<<"$used" | sort | xargs)"
    fi
done

# One build of each source: a file compiled by two targets is a second copy.
if [[ -f $build/compile_commands.json ]]; then
    twice=$(sed -n 's/^[[:space:]]*"file": "\(.*\)".*/\1/p' "$build/compile_commands.json" |
        sort | uniq -d)
    if [[ -n $twice ]]; then
        sed 's/^/check-deps: compiled more than once: /' <<<"$twice" >&2
        failed=1
    fi
fi

exit $failed
