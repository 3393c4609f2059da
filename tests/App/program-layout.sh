#!/usr/bin/env bash
# The program's start-up code lies together: the functions startup-sections.txt lists are laid side
# by side in the program (the link follows the list; a few local functions of the same name as a
# listed one go with it, so the span measured leaves out the farthest 5 % at each end), and most of
# them are still there (the list is not stale: scripts/startup-order writes it afresh). Nor does it
# export its own inline statics, the compiled QML's among them, for the loader to look up.
#   program-layout.sh <kestrune> <startup-sections.txt>
set -euo pipefail
program=$1
sections=$2
exported=$(nm -D --defined-only "$program" | grep -c QmlCacheGeneratedCode || true)
if ((exported > 0)); then
  echo "the program exports $exported statics of its compiled QML"
  exit 1
fi
listed=$(grep -cE '^\.text\.' "$sections" | tr -d ' ')
nm -t d -S --defined-only "$program" | awk -v listFile="$sections" '
  BEGIN {
    while ((getline line < listFile) > 0)
      if (line ~ /^\.text\./) listed[substr(line, 7)] = 1
  }
  NF == 4 && $3 ~ /^[tTwW]$/ && ($4 in listed) { print $1 + 0, $2 + 0, $4 }' | sort -n -k1,1 |
  awk -v listed="$listed" '
    !($3 in seen) { seen[$3] = 1; found++ }
    { start[NR] = $1; total += $2 }
    END {
      low = start[int(NR * 0.05) + 1]; high = start[int(NR * 0.95)]
      printf "%d of %d listed functions in the program, %d KiB of code, 90 %% of them over %d KiB\n",
        found, listed, total / 1024, (high - low) / 1024
      if (found * 2 < listed) { print "the start-up list is stale: run scripts/startup-order"; exit 1 }
      if (high - low > total * 1.5) { print "the start-up code is not laid side by side"; exit 1 }
    }'
