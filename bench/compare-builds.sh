#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark of two builds in turns (before, after, before, after), so that load on
# the machine falls on both alike, and prints each figure of both side by side: the median
# ratios ours/bare of the interleaved benchmarks, and the real time of the others.
#   bash bench/compare-builds.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ROUNDS]
# Both builds need -DKORVEL_BUILD_BENCH=ON and the build type RelWithDebInfo.
set -euo pipefail
before="$1"
after="$2"
rounds="${3:-2}"
benches=(bench/entities_bench bench/net/net_bench bench/session/fight_bench
    bench/app/main_form_bench bench/update/update_check_bench bench/daily/daily_bench)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((round = 1; round <= rounds; ++round)); do
    for bench in "${benches[@]}"; do
        for side in before after; do
            dir=$before
            [ "$side" = after ] && dir=$after
            QT_QPA_PLATFORM=offscreen "$dir/$bench" --benchmark_format=json \
                >"$out/$(basename "$bench").$side.$round.json" 2>/dev/null
        done
    done
done
python3 - "$out" "$rounds" <<'PY'
import json, os, sys, statistics
out, rounds = sys.argv[1], int(sys.argv[2])
figures = {}
for name in sorted(os.listdir(out)):
    bench, side, _, _ = name.split('.')
    for row in json.load(open(os.path.join(out, name)))['benchmarks']:
        key = (bench, row['name'])
        value = row.get('median_ratio')
        unit = 'ratio'
        if value is None:
            value, unit = row['real_time'], row.get('time_unit', '')
        figures.setdefault(key, {'unit': unit, 'before': [], 'after': []})[side].append(value)
print(f"{'benchmark':58} {'unit':6} {'before':>10} {'after':>10} {'after/before':>12}")
def shown(values):
    return f"{statistics.median(values):10.3f}" if values else f"{'-':>10}"
for (bench, name), f in figures.items():
    # A benchmark that only one of the builds has shows "-" on the other side.
    ratio = '-'
    if f['before'] and f['after'] and statistics.median(f['before']):
        ratio = f"{statistics.median(f['after']) / statistics.median(f['before']):.3f}"
    print(f"{bench + ' ' + name:58} {f['unit']:6} {shown(f['before'])} {shown(f['after'])} {ratio:>12}")
PY
