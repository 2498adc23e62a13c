#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# korvel-daily as a person meets it in a terminal: its messages in the reader's language (Chinese
# under zh_CN, English under C), and bash completion of its options, task names and saved
# accounts, which must offer exactly the options --help lists.
#
#   command-line-test.sh KORVEL-DAILY COMPLETION-FILE
set -uo pipefail
program="$(realpath "${1:?usage: command-line-test.sh KORVEL-DAILY COMPLETION-FILE}")"
completion="$(realpath "${2:?usage: command-line-test.sh KORVEL-DAILY COMPLETION-FILE}")"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Messages: the help, a usage error and a configuration error, in both languages.
english=$(env -u LC_ALL -u LANGUAGE LANG=C "$program" --help) || fail "--help under C"
grep -q '^usage: korvel-daily' <<<"$english" || fail "English help: $english"
chinese=$(env -u LC_ALL -u LANGUAGE LANG=zh_CN.UTF-8 "$program" --help) || fail "--help under zh_CN"
grep -q '^用法：korvel-daily' <<<"$chinese" || fail "Chinese help: $(head -n 3 <<<"$chinese")"
grep -q '^  --tasks LIST    本次只执行这些任务' <<<"$chinese" || fail "Chinese help options"
if grep -qE '^Runs |^Options:|^Exit status' <<<"$chinese"; then
    fail "English lines in the Chinese help"
fi

error=$(env -u LC_ALL -u LANGUAGE LANG=zh_CN.UTF-8 "$program" --bogus 2>&1 >/dev/null)
status=$?
[ "$status" = 2 ] || fail "an unknown option ends with status $status"
[ "$error" = "korvel-daily：未知选项 --bogus；参见 korvel-daily --help" ] || fail "Chinese error: $error"
error=$(env -u LC_ALL -u LANGUAGE LANG=C "$program" --bogus 2>&1 >/dev/null)
[ "$error" = "korvel-daily: unknown option --bogus; see korvel-daily --help" ] ||
    fail "English error: $error"
error=$(env -u LC_ALL -u LANGUAGE LANG=zh_CN.UTF-8 "$program" --config missing.xml 2>&1 >/dev/null)
grep -q '^korvel-daily：没有帐号文件 missing.xml' <<<"$error" || fail "Chinese configuration error: $error"
version=$("$program" --version) || fail "--version"
grep -qE '^korvel-daily [0-9]+(\.[0-9]+){3}$' <<<"$version" || fail "--version says: $version"

# Completion.
# shellcheck disable=SC1090
source "$completion"
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _korvel_daily
    printf '%s\n' "${COMPREPLY[@]}"
}
compopt() { :; } # only bash's own completion may call it
listed=$(grep -oE '^  --[a-z-]+' <<<"$english" | tr -d ' ' | sort)
offered=$(complete_words korvel-daily -- | sort)
[ "$listed" = "$offered" ] || fail "completion offers $(echo $offered), --help lists $(echo $listed)"
[ "$(complete_words korvel-daily --ta)" = "--tasks" ] || fail "completion of --ta"
[ "$(complete_words korvel-daily --tasks gift,fi)" = "gift,fight" ] || fail "completion after a comma"
[ "$(complete_words korvel-daily --notify-add pu)" = "pushplus" ] || fail "completion of a kind"
[ "$(complete_words korvel-daily --notify-add bark --level s)" = "summary" ] ||
    fail "completion of a level"
mkdir Config
cat >Config/main.xml <<'XML'
<?xml version="1.0"?>
<Config><LLI QQ="10001" PSD=""/><UPS><User QQ="10001" PSD=""/><User QQ="10002" PSD="x"/><User QQ="$(touch pwned)" PSD=""/></UPS></Config>
XML
numbers=$(complete_words korvel-daily --account "" | sort | tr '\n' ' ')
[ "$numbers" = "10001 10002 " ] || fail "saved numbers offered: $numbers"
[ ! -e pwned ] || fail "a number in the account file ran a command"

[ "$failures" = 0 ] && echo "korvel-daily's command line: all checks passed"
exit $((failures > 0))
