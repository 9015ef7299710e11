# bash completion for tidewell-collect                             -*- shell-script -*-

_tidewell_collect() {
    local cur prev i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --option=value: bash splits the "=" off as a word of its own.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # After "--" every word is the list file.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
        fi
    done

    case $prev in
        --save-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --settings | --report | --archive)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --jobs | -j)
            mapfile -t COMPREPLY < <(compgen -W '1 2 4 8 16' -- "$cur")
            return
            ;;
        --encoding)
            mapfile -t COMPREPLY < <(compgen -W 'utf-8 gb18030' -- "$cur")
            return
            ;;
        --template | --pages | --delay | --min | --max | --per-file | --comment-host | \
            --max-rate | --shard | --every | --idle | --recheck-every)
            return
            ;;
        --help | -h | --version)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--template --pages --delay --min --max --per-file
            --save-dir --settings --preview --encoding --utf8 --comment-host --report --force --archive
            --no-archive --resume --jobs --max-rate --shard --update --recheck --watch --every
            --idle --recheck-every --quiet --help --version -j -q -h
            --' -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _tidewell_collect tidewell-collect
