#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every shell example of the docs given and compares what it prints,
# standard output and standard error together, with the lines shown below
# it. An example is a line "$ command" inside a ```sh block of a Markdown
# file, or inside .EX and .EE of a manual page, as the build made it or as
# it is installed, compressed by gzip (name.1.gz); the lines after it, up
# to the next "$ " line or the block's end, are what it prints. The
# programs are found first on PATH, from bindir, and run under the emulator
# when words follow bindir.
#   examples.sh bindir [emulator...] -- doc...
# Fails when an example prints something else, or when a doc holds none.
set -u
bindir=$1
shift
emulator=""
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  emulator="$emulator '$1'"
  shift
done
shift
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
if [ -n "$emulator" ]; then
  # Each program behind a script that puts the emulator in front of it.
  for p in binomial_paths recursive_paths; do
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$bindir/$p" \
      >"$work/$p"
    chmod +x "$work/$p"
  done
  PATH="$work:$PATH"
else
  PATH="$bindir:$PATH"
fi
export PATH

failed=0
for doc in "$@"; do
  # The examples as records: a line "C command", then "O line" for each
  # line it prints; roff's escapes undone in a page.
  case $doc in
  *.md) start='^```sh$' stop='^```$' roff=0 ;;
  *) start='^\.EX$' stop='^\.EE$' roff=1 ;;
  esac
  case $doc in
  *.gz) gzip -dc -- "$doc" ;;
  *) cat -- "$doc" ;;
  esac >"$work/doc" || exit 1
  awk -v start="$start" -v stop="$stop" -v roff="$roff" '
    $0 ~ start { inside = 1; command = 0; next }
    $0 ~ stop { inside = 0; command = 0; next }
    !inside { next }
    {
      line = $0
      if (roff) {
        gsub(/\\-/, "-", line)
        gsub(/\\&/, "", line)
        gsub(/\\\(aq/, "\047", line)
        gsub(/\\e/, "\\", line)
      }
      if (line ~ /^\$ /) { print "C " substr(line, 3); command = 1 }
      else if (command) print "O " line
    }' "$work/doc" >"$work/examples" || exit 1
  if ! grep -q '^C ' "$work/examples"; then
    echo "$doc: no example" >&2
    failed=1
    continue
  fi
  count=0
  # One example at a time: its command, then the lines it should print.
  while IFS= read -r record; do
    case $record in
    C\ *) ;;
    *) continue ;;
    esac
    count=$((count + 1))
    command=${record#C }
    awk -v n="$count" '/^C / { k++ } k == n && /^O / { print substr($0, 3) }' \
      <"$work/examples" >"$work/expected"
    (cd "$work" && sh -c "$command" </dev/null >"$work/got" 2>&1)
    if ! cmp -s "$work/expected" "$work/got"; then
      printf '%s: $ %s\n' "$doc" "$command" >&2
      diff "$work/expected" "$work/got" | sed 's/^/  /' >&2
      failed=1
    fi
  done <"$work/examples"
  echo "$doc: $count examples run"
done
exit "$failed"
