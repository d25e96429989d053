#!/usr/bin/env bash
# Looks for secrets in clear where the program's side of the tests wrote: the preferences,
# log databases, crash reports and console logs the journeys left (each beside the list of its
# run's tokens and passwords), and the console logs of every test ctest ran.
#   secrets_audit.sh BUILD_DIR AUDIT_DIR BUILD_CONFIG_HEADER
# (the API key is read from the generated header: on the command line it would be in the log.)
set -uo pipefail
build=$1 audit=$2
api_key=$(sed -n 's/.*kApiKey = "\(.*\)";.*/\1/p' "$3")
secrets=$(mktemp)
trap 'rm -f "$secrets"' EXIT
{
  printf '%s\n' "$api_key"
  cat "$audit"/*/secrets.txt 2>/dev/null
} | grep -v '^$' | sort -u >"$secrets"

files=()
if [ -d "$audit" ]; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$audit" -type f ! -name secrets.txt -print0)
fi
for f in "$build"/Testing/Temporary/LastTest*.log*; do
  [ -f "$f" ] && files+=("$f")
done
echo "Looking for $(wc -l <"$secrets") secrets in ${#files[@]} files"

found=0
for f in "${files[@]}"; do
  # SQLite keeps text as it is: a binary-safe fixed-string search finds it in the database too.
  if grep -a -q -F -f "$secrets" "$f"; then
    found=1
    # Named by their first characters only: this output lands in a console log as well.
    echo "In clear in $f:"
    grep -a -o -F -f "$secrets" "$f" | sort -u | cut -c1-4 | sed 's/$/.../; s/^/  /'
  fi
done
exit "$found"
