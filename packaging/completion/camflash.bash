# bash completion for camflash                                        -*- shell-script -*-

_camflash() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # Arguments of options.
    case $prev in
        --backend)
            mapfile -t COMPREPLY < <(compgen -W "linux sim" -- "$cur")
            return
            ;;
        --protocol)
            mapfile -t COMPREPLY < <(compgen -W "eeprom packet block" -- "$cur")
            return
            ;;
        -d | --device)
            # The cameras as `camflash list` prints them (index and node), from the backend
            # that the line names; the capture nodes when it lists none or cannot run.
            local j backend=() words
            for ((j = 1; j < COMP_CWORD; j++)); do
                case ${COMP_WORDS[j]} in
                    --backend) backend=(--backend "${COMP_WORDS[j + 1]}") ;;
                    --backend=*) backend=("${COMP_WORDS[j]}") ;;
                esac
            done
            words=$(timeout 2 "${COMP_WORDS[0]}" "${backend[@]}" list 2>/dev/null |
                awk 'NF >= 2 && $1 ~ /^[0-9]+$/ { print $1; print $2 }')
            if [[ -z $words ]]; then
                local nodes=(/dev/video*)
                [[ -e ${nodes[0]} ]] && words=${nodes[*]}
            fi
            mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
            return
            ;;
        --uvc | --uac | -n | --count | -j | --jobs | --expect-version | --wait-idle)
            return # free text
            ;;
        --version | --model | --requires | --id | --name | --description)
            return # pack's release, models and manifest texts
            ;;
        -o | --output | --sign)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's argument (options
    # may stand before the command: "camflash -d 0 reboot").
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --backend | --protocol | -d | --device | --uvc | --uac | -n | --count | -j | --jobs | --expect-version | --wait-idle | -o | --output | --version | --model | --requires | --id | --name | --description | --sign) ((i++)) ;;
            -*) ;;
            *)
                command=${COMP_WORDS[i]}
                break
                ;;
        esac
    done

    local commands="list info flash inspect pack keygen names reboot factory-reset check history report recover help"
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--backend --json -v --verbose -h --help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi

    local options= wants_image=
    case $command in
        info) options="-d --device" ;;
        flash)
            options="-d --device --all --protocol -y --yes --force --wait --expect-version --reinstall --allow-older -j --jobs --wait-idle --ignore-in-use"
            wants_image=1
            ;;
        inspect) wants_image=1 ;;
        pack)
            options="--version --model --requires --id --name --description --sign -o --output"
            wants_image=1
            ;;
        keygen) options="-o --output" ;;
        check) options="-d --device --all --expect-version" ;;
        recover)
            options="-d --device -y --yes --ram-only --wait"
            wants_image=1
            ;;
        names) options="-d --device --uvc --uac -y --yes" ;;
        reboot | factory-reset) options="-d --device -y --yes" ;;
        help)
            [[ $cur == -* ]] || mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
            return
            ;;
        history) options="-d --device -n --count" ;;
        report) options="-o --output" ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -n $wants_image ]]; then
        # Boot images, firmware packages (pack takes an image only), and folders to reach them.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(
            compgen -f -X '!*.[iI][mM][gG]' -- "$cur"
            [[ $command == pack ]] || compgen -f -X '!*.[cC][aA][bB]' -- "$cur"
            compgen -d -- "$cur"
        )
    fi
}
complete -F _camflash camflash
