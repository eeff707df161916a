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
            # Offer the capture nodes (recover: the USB nodes); a list index is typed by hand.
            local nodes=(/dev/video*)
            [[ " ${COMP_WORDS[*]} " == *" recover "* ]] && nodes=(/dev/bus/usb/*/*)
            [[ -e ${nodes[0]} ]] || nodes=()
            mapfile -t COMPREPLY < <(compgen -W "${nodes[*]}" -- "$cur")
            return
            ;;
        --uvc | --uac)
            return # free text
            ;;
    esac

    # The command is the first word that is neither an option nor an option's argument.
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --backend) ((i++)) ;;
            -*) ;;
            *)
                command=${COMP_WORDS[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--backend --json -v --verbose -h --help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "list info flash inspect names reboot factory-reset recover" -- "$cur")
        fi
        return
    fi

    local options= wants_image=
    case $command in
        info) options="-d --device" ;;
        flash)
            options="-d --device --all --protocol -y --yes --force --wait"
            wants_image=1
            ;;
        inspect) wants_image=1 ;;
        recover)
            options="-d --device -y --yes --ram-only --wait"
            wants_image=1
            ;;
        names) options="-d --device --uvc --uac -y --yes" ;;
        reboot | factory-reset) options="-d --device -y --yes" ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -n $wants_image ]]; then
        # Boot images, and folders to reach them.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[iI][mM][gG]' -- "$cur"; compgen -d -- "$cur")
    fi
}
complete -F _camflash camflash
