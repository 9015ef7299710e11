# bash completion for tidewell-archive                             -*- shell-script -*-

_tidewell_archive() {
    local cur prev command i options
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --option=value: bash splits the "=" off as a word of its own.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            list | export | render)
                command=${COMP_WORDS[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'list export render reindex --help --version' -- "$cur")
        return
    fi

    case $prev in
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'jsonl csv xlsx' -- "$cur")
            return
            ;;
        --encoding)
            mapfile -t COMPREPLY < <(compgen -W 'utf-8 gb18030' -- "$cur")
            return
            ;;
        --output)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --save-dir | --package)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --run | --newsid | --search | --template | --min | --max | --per-file | --pages)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        case $command in
            list) options='--json' ;;
            export) options='--format --output --package --run --newsid --search --bom --force' ;;
            render) options='--save-dir --run --template --min --max --per-file --pages --encoding --utf8' ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi
    # Archives: the archive file itself or the save folder that holds it.
    mapfile -t COMPREPLY < <(
        compgen -f -X '!*.sqlite' -- "$cur"
        compgen -d -- "$cur"
    )
}
complete -o filenames -F _tidewell_archive tidewell-archive
