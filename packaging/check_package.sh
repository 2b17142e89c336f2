#!/usr/bin/env bash
# Builds the .deb, the .tar.gz and the source archive from the default build
# and checks what a user gets: the manual page renders without a warning,
# lintian accepts the .deb, the packages hold the program, its page and every
# sample file under the names they are published with, the program unpacked
# from the .deb converts the bundled samples and names its version, and the
# source archive builds the program without GoogleTest. Run after
# `cmake --workflow --preset default`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check_package: $*" >&2
  exit 1
}

echo "-- manual pages"
# -k runs the page through preconv, which the Japanese texts in UTF-8 need, and
# -Tutf8 is the device that has their glyphs; man -l does the same. groff exits
# with 0 after a warning, so its messages are what counts.
for page in doc/ruzuda.1 doc/ja/ruzuda.1; do
  groff -k -Tutf8 -ww -z -man "$page" 2> "$work/groff.txt"
  [ ! -s "$work/groff.txt" ] || fail "groff warns about $page: $(cat "$work/groff.txt")"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
    > /dev/null 2> "$work/man.txt"
  [ ! -s "$work/man.txt" ] || fail "man -l warns about $page: $(cat "$work/man.txt")"
done

echo "-- packages"
# The package names whoever makes it as its maintainer (cmake/package_maintainer.cmake).
# A package made only to be checked here names a check address under .invalid,
# the name kept for what never exists, unless the one who runs it gave their own.
if [ -z "${DEBEMAIL:-}" ]; then
  export DEBFULLNAME="ruzuda package check" DEBEMAIL="package-check@ruzuda.invalid"
fi
rm -f "$build"/ruzuda_*.deb "$build"/ruzuda-*.tar.gz
cpack --preset deb > /dev/null
cpack --preset tgz > /dev/null
cpack --preset source > /dev/null
debs=("$build"/ruzuda_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
# The binary archive is named for its system and processor, the source archive
# for the version alone; nothing else is left beside them.
tarball=$build/ruzuda-$version-linux-$(uname -m | tr '[:upper:]' '[:lower:]').tar.gz
source_archive=$build/ruzuda-$version.tar.gz
made=$(cd "$build" && ls ruzuda-*.tar.gz | LC_ALL=C sort)
wanted=$(basename -a "$tarball" "$source_archive" | LC_ALL=C sort)
[ "$made" = "$wanted" ] || fail "cpack made the archives" $made", not" $wanted
echo "$deb ($(stat -c %s "$deb") bytes), $tarball ($(stat -c %s "$tarball") bytes)," \
  "$source_archive ($(stat -c %s "$source_archive") bytes), version $version"

maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$DEBEMAIL" in
  *"<"*) wanted=$DEBEMAIL ;;
  *) wanted="${DEBFULLNAME:+$DEBFULLNAME <}$DEBEMAIL${DEBFULLNAME:+>}" ;;
esac
[ "$maintainer" = "$wanted" ] || fail "the .deb names '$maintainer' as its maintainer, not '$wanted'"
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the .deb names a homepage the project does not have"

echo "-- lintian"
# Fails on errors and on warnings; there are none to override today. Left as
# they are, and reported only as information: the .comment section that
# CPack's plain strip keeps, and no bindnow or fortified functions, which
# Debian's own build flags would add (the build takes no flags from dpkg).
lintian --fail-on error,warning "$deb"

echo "-- contents"
# Both binary packages hold the same tree: the program, its page, the
# documents and the example with every sample file.
installed=(bin/ruzuda share/man/man1/ruzuda.1.gz share/man/ja/man1/ruzuda.1.gz
           share/doc/ruzuda/copyright share/doc/ruzuda/changelog.gz share/doc/ruzuda/README.md.gz
           share/doc/ruzuda/README.ja.md.gz share/doc/ruzuda/at-the-shell.md.gz
           share/doc/ruzuda/examples/convert_samples.sh)
for sample in examples/*.DAT; do
  installed+=("share/doc/ruzuda/$sample")
done
dpkg-deb -c "$deb" > "$work/deb-contents.txt"
tar -tzf "$tarball" > "$work/tar-contents.txt"
folder=$(basename "$tarball" .tar.gz)
for path in "${installed[@]}"; do
  grep -q " ./usr/$path\$" "$work/deb-contents.txt" || fail "the .deb does not hold /usr/$path"
  grep -qx "$folder/$path" "$work/tar-contents.txt" || fail "the .tar.gz does not hold $folder/$path"
done
grep -q ' ./usr/share/lintian/overrides/ruzuda$' "$work/deb-contents.txt" ||
  fail "the .deb does not hold its lintian overrides"
! grep -q lintian "$work/tar-contents.txt" || fail "the .tar.gz holds the .deb's lintian overrides"
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/ruzuda/changelog.gz | gzip -dc)
changelog_version=$(sed -n '1s/^ruzuda (\([^)]*\)).*/\1/p' <<< "$changelog")
grep -q "^ -- $maintainer  " <<< "$changelog" || fail "the changelog's entry does not name $maintainer"
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog.in begins with version '$changelog_version', the package is $version"

echo "-- the unpacked program"
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/ruzuda
file "$program" | grep -q ', stripped' || fail "the packaged program is not stripped"
RUZUDA=$program sh "$work/root/usr/share/doc/ruzuda/examples/convert_samples.sh" > "$work/samples.txt" ||
  fail "the packaged example failed: $(cat "$work/samples.txt")"
grep -q 'back.dat holds the same bytes as VELM01.DAT' "$work/samples.txt" ||
  fail "the packaged example did not convert the samples back to the same bytes"
answer=$("$program" --version) || fail "ruzuda --version ended with status $?"
[ "$answer" = "ruzuda $version" ] || fail "ruzuda --version says '$answer', the package is $version"
man -l "$work/root/usr/share/man/man1/ruzuda.1.gz" > /dev/null
# man -L ja finds the Japanese page where man looks for it under a Japanese locale.
MANPATH="$work/root/usr/share/man" MANWIDTH=80 man -L ja ruzuda 2> /dev/null |
  grep -q 'ＶＥＬＭファイルとＱＵＯＮファイルの間で連絡先の一覧を変換する' ||
  fail "man -L ja ruzuda does not show the Japanese page of the package"

echo "-- the source archive"
# Every file Git keeps, and nothing else, in a folder named as the archive.
tar -tzf "$source_archive" | grep -v '/$' | sort > "$work/source-contents.txt"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files | sed "s,^,ruzuda-$version/," | sort > "$work/tracked.txt"
  diff "$work/tracked.txt" "$work/source-contents.txt" > "$work/source-diff.txt" ||
    fail "the source archive differs from the files Git keeps (< only kept, > only packed):
$(cat "$work/source-diff.txt")"
fi
# The program alone builds from it where GoogleTest and Google Benchmark are
# not to be found, and converts the samples it carries.
mkdir "$work/source"
tar -xzf "$source_archive" -C "$work/source"
tree=$work/source/ruzuda-$version
(cd "$tree" && cmake --preset program -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > "$work/source-build.txt" 2>&1 &&
  cmake --build --preset program >> "$work/source-build.txt" 2>&1) ||
  fail "the program does not build from the source archive without GoogleTest:
$(tail -20 "$work/source-build.txt")"
RUZUDA=$tree/build/program/src/ruzuda sh "$tree/examples/convert_samples.sh" > "$work/source-samples.txt" ||
  fail "the program built from the source archive did not convert the samples: $(cat "$work/source-samples.txt")"

echo "-- cmake --install"
cmake --install "$build" --prefix "$work/prefix" > /dev/null
file "$work/prefix/bin/ruzuda" | grep -q ', stripped' || fail "cmake --install left the program unstripped"
(cd "$work/prefix" && find . -type f | sort)
echo "packaging checks passed"
