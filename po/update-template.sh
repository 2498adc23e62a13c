#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the message template of the sources (the messages marked with Tr and TrArgs) to FILE;
# merge it into a catalogue with: msgmerge --update po/zh_CN.po FILE
set -euo pipefail
out="${1:?usage: update-template.sh FILE}"
cd "$(dirname "$0")/.."
mapfile -t sources < <(grep -rlE '\bTr(Args|Later)?\(' src --include='*.cpp' --include='*.h' | sort)
xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=TrArgs:1 --keyword=TrLater --no-wrap \
    --sort-output --package-name=korvel --output="$out" "${sources[@]}"
