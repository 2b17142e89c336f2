#!/bin/sh
# Converts the sample VELM file to a QUON file and back again in a scratch
# directory, and shows that the round trip gives the same bytes.
#
#     sh convert_samples.sh            (uses the ruzuda on PATH)
#     RUZUDA=/path/to/ruzuda sh convert_samples.sh
set -eu
samples=$(cd "$(dirname "$0")" && pwd)
ruzuda=${RUZUDA:-ruzuda}
case $ruzuda in
*/*) ruzuda=$(cd "$(dirname "$ruzuda")" && pwd)/$(basename "$ruzuda") ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$samples/VELM01.DAT" "$samples/VELM@MRK.DAT" "$work"
cd "$work"

# The console texts are Shift_JIS; show them in UTF-8.
show() { iconv -f CP932 -t UTF-8 console.txt; echo; }

# VELM to QUON: /A comes before /P. /X loads the comment data file
# VELM@MRK.DAT and /C converts the mark letters into their mark texts.
"$ruzuda" /AVELM01.DAT /Pcontacts.txt /X /C > console.txt
show

# QUON to VELM: /P comes before /A. The output file holds data after a first
# run, so the program asks whether to append (Y) or overwrite (N); the answer
# comes through the pipe.
"$ruzuda" /Pcontacts.txt /Aback.dat /X /C > console.txt
printf N | "$ruzuda" /Pcontacts.txt /Aback.dat /X /C > console.txt
show

cmp VELM01.DAT back.dat && echo "back.dat holds the same bytes as VELM01.DAT"
