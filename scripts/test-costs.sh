#!/usr/bin/env bash
# Prints tests/test-costs.cmake anew from what the build folders' last ctest
# runs took: every test of 10 s or more, the longest first. Run it after
# scripts/test.sh on a small machine (taskset -c 0,1), where the order
# matters most, when the long tests have changed.
set -euo pipefail
cd "$(dirname "$0")/.."
cat <<'HEAD'
# What the tests that take longest took in a whole run on 2 cores, written by
# scripts/test-costs.sh. ctest starts the tests of highest COST first; without
# these, a fresh build folder starts them in the order they are defined, and
# the longest end-to-end runs, defined last, would run on their own at the
# end. ctest's own record of costs (Testing/Temporary/CTestCostData.txt)
# cannot stand in for this file: it reads no test name that holds a space,
# as the parameterized ones do. Names of another folder's tests are ignored.
HEAD
for folder in build/test build/sanitize build/windows-test; do
  costs="$folder/Testing/Temporary/CTestCostData.txt"
  if [ -f "$costs" ]; then sed '/^---$/,$d' "$costs"; fi
done | awk 'NF >= 3 && $NF >= 10 && !/-byte object </ && !/^(settings_reader_fuzz|storage_servers\.)/ {
    name = $0
    sub(/ [^ ]+ [^ ]+$/, "", name)
    if (!(name in cost) || $NF > cost[name]) cost[name] = $NF
  }
  # A parameter printed as its bytes names its test anew in every build; the
  # tests that add_test defines carry their COST where they are defined.
  END { for (name in cost) printf "%d\t%s\n", cost[name] + 0.5, name }' |
  sort -k1,1nr -k2 |
  while IFS=$'\t' read -r cost name; do
    printf 'set_tests_properties([=[%s]=] PROPERTIES COST %s)\n' "$name" "$cost"
  done
