#!/usr/bin/env bash
# Lints the manual pages with groff and checks that they document what users rely on: every
# command, option, exit status, environment variable and file. With a camflash executable, also
# checks that every option its --help names is in camflash(1) and in the bash completion.
# Usage: man-pages-test.sh MAN_DIR COMPLETION_FILE [CAMFLASH]
set -uo pipefail
man_dir=$1 completion=$2 camflash=${3:-}
failures=0
fail() { echo "FAIL: $*"; ((failures++)); }

# Plain text on very long lines without hyphenation, so phrases can be searched for.
render() { groff -man -Tascii -rHY=0 -rLL=1000n -P-cbou "$1" 2>/dev/null; }

for page in "$man_dir"/*.1; do
    out=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [[ -z $out ]] || fail "groff warns about $(basename "$page"): $out"
done

# As man shows the pages on terminals of several widths (man sets LL and LT to the width): no
# warning of any kind, and no word cut by hyphenation (a JSON key shown as "re-" "sult"): a line
# may end in a hyphen only where the word has one.
for page in "$man_dir"/*.1; do
    whole=$(render "$page")
    for width in 60 64 66 70 72 74 76 78 79 80 84 90 100 120 132 160; do
        errors=$(mktemp)
        text=$(groff -man -ww -Tascii -rLL=${width}n -rLT=${width}n -P-cbou "$page" 2>"$errors")
        [[ -s $errors ]] && fail "$(basename "$page") at $width columns: $(cat "$errors")"
        rm -f "$errors"
        while read -r joined; do
            grep -qF -- "$joined" <<<"$whole" ||
                fail "$(basename "$page") at $width columns hyphenates '${joined//-/}'"
        done < <(awk 'prev != "" { if (match($0, /^ *[A-Za-z]+/)) { w = substr($0, RSTART, RLENGTH)
                                                                 gsub(/ /, "", w); print prev w }
                                    prev = "" }
                      match($0, /[A-Za-z]+-$/) { prev = substr($0, RSTART, RLENGTH) }' <<<"$text")
    done
done

# require PAGE TEXT...: each TEXT must appear in the rendered PAGE.
require() {
    local page=$man_dir/$1 text
    shift
    [[ -e $page ]] || { fail "$page is missing"; return; }
    local rendered
    rendered=$(render "$page")
    for text in "$@"; do
        grep -qF -- "$text" <<<"$rendered" || fail "$(basename "$page") does not mention '$text'"
    done
}

common=(CAMFLASH_BACKEND CAMFLASH_SIM configure.ini '[Settings]' 'Chinese' 'English'
        XDG_CONFIG_HOME '~/.config/CamFlashAgent/configure.ini' 'group video'
        'usermod -aG video' 'systemd-logind' /dev/video)
require camflash.1 "${common[@]}" \
    'camflash [--backend backend] [--json] [-v|--verbose] command [options]' \
    'list ' 'info [-d dev]' \
    'flash [-d dev] [--protocol eeprom|packet|block] [--yes] [--force] [--wait[=seconds]] [--expect-version version [--reinstall]] file' \
    'inspect file' 'names [-d dev] [--uvc name] [--uac name] [--yes]' \
    'reboot [-d dev] [--yes]' 'factory-reset [-d dev] [--yes]' '--help' '--version' \
    'EXIT STATUS' '"error":{"code":N,"message":"..."}' 'LC_MESSAGES'
# Each exit status has its own entry.
rendered=$(render "$man_dir/camflash.1")
exits=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$rendered" | grep -cE '^ +[0-4] ')
[[ $exits == 5 ]] || fail "camflash.1 documents $exits exit statuses, expected 0 to 4"
if [[ -e $man_dir/CamFlashAgent.1 ]]; then
    require CamFlashAgent.1 "${common[@]}" 'camflash(1)'
fi

if [[ -n $camflash ]]; then
    help=$("$camflash" --help 2>&1) || fail "camflash --help failed"
    mapfile -t options < <(grep -oE -- '(^|[^[:alnum:]-])--?[a-z][a-z-]*' <<<"$help" |
        sed 's/^[^-]*//' | sort -u)
    ((${#options[@]} >= 10)) || fail "camflash --help names only ${#options[@]} options: $help"
    camflash_text=$(render "$man_dir/camflash.1")
    for option in "${options[@]}"; do
        grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$camflash_text" ||
            fail "camflash.1 does not document $option from --help"
        grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" "$completion" ||
            fail "the completion does not offer $option from --help"
    done
fi

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "manual pages: all checks passed"
