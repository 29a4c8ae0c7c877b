#!/bin/sh
# Writes a gzipped manual page from a program's --help and a hand-written tail.
# make-manpage.sh PROGRAM VERSION TAIL OUTPUT.gz SCRATCH
# The program runs with its home, settings and program folder inside SCRATCH (the build
# tree), so making the page writes nothing elsewhere.
set -eu
prog=$1 version=$2 tail=$3 out=$4 scratch=$5
name=$(basename "$prog")
mkdir -p "$scratch"
help=$(env HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_RUNTIME_DIR="$scratch" TYRMO_PROGRAM_DIR="$scratch" TYRMO_REGISTER_DIR="$scratch/registers" \
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$prog" --help)
# roff: a backslash is \e, a line may not start with a dot or quote, a minus sign is \-.
esc() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'; }
synopsis=$(printf '%s\n' "$help" | sed -n '1s/^Usage: [^ ]* *//p' | esc)
summary=$(printf '%s\n' "$help" | sed -n '2p' | esc)
{
    printf '.TH %s 1 "2026-12-13" "tyrmo-kontrol %s" "User Commands"\n' \
        "$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]' | esc)" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$(printf '%s' "$name" | esc)" "$summary"
    printf '.SH SYNOPSIS\n.B %s\n%s\n' "$(printf '%s' "$name" | esc)" "$synopsis"
    printf '.SH DESCRIPTION\n.nf\n'
    printf '%s\n' "$help" | sed '1,2d' | sed '/./,$!d' | esc
    printf '.fi\n'
    cat "$tail"
} | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
