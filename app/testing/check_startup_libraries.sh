#!/bin/sh
# Fails when the program loads one of the named libraries as it starts (directly or
# through another library) rather than when it first needs it.
#   check_startup_libraries.sh PROGRAM LIBRARY...
set -u
program=$1
shift
loaded=$(ldd "$program") || { echo "startup libraries: ldd cannot read $program"; exit 1; }
bad=0
for library in "$@"; do
  if printf '%s\n' "$loaded" | awk '{ print $1 }' | grep -q "^$library\.so"; then
    echo "startup libraries: $program loads $library at start"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "startup libraries: ok"
exit $bad
