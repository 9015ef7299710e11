# bash completion for tidewell-collect                             -*- shell-script -*-

_tidewell_collect() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
        --save-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --settings | --report | --archive)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --jobs)
            COMPREPLY=($(compgen -W '1 2 4 8 16' -- "$cur"))
            return
            ;;
        --template | --pages | --delay | --min | --max | --per-file | --comment-host | \
            --max-rate | --shard)
            return
            ;;
        --help | -h | --version)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--template --pages --delay --min --max --per-file --save-dir
            --settings --preview --utf8 --comment-host --report --archive --no-archive --resume
            --jobs --max-rate --shard --quiet --help --version' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _tidewell_collect tidewell-collect
