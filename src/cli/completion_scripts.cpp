// The completion scripts. Each one asks the program itself for candidates
// (see completion.hpp) and only ever treats its answer as plain words.
#include <string>

#include "cli/completion.hpp"

namespace cli {

namespace {

// Keeps a completion script template for each shell and fills in the program name and the
// descriptions switch. A script gathers the words up to the cursor, runs the program's __complete
// command with them and turns each output line, a value with an optional tab and description, into
// a candidate. A first line of tab plus ":directories" or ":files" hands over to the shell's own
// path completion, except in PowerShell, which drops it. In bash, trailing white space adds an
// empty word, so "remote " asks for the next argument, and "~/" is expanded by hand because a
// quoted variable gets no tilde expansion.
constexpr std::string_view kBash = R"SCRIPT(# bash completion for @PROG@
#
# Load it into the current shell with
#     source <(@PROG@ completion bash)
# or install it for every session as
#     /usr/share/bash-completion/completions/@PROG@

__@PROG@_complete() {
    local descriptions=@DESC@
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words candidates
    read -r -a words <<< "$line"
    [[ ${#words[@]} -gt 0 ]] || return 0
    [[ $line =~ [[:space:]]$ ]] && words+=("")
    local program=${words[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program:2}

    local out
    out=$(command "$program" __complete "${words[@]:1}" 2>/dev/null) || return 0
    COMPREPLY=()
    [[ -n $out ]] || return 0
    mapfile -t candidates <<< "$out"

    # A path: the shell completes it.
    local current=${words[${#words[@]}-1]}
    case ${candidates[0]} in
        $'\t:directories')
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$current")
            return 0 ;;
        $'\t:files')
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return 0 ;;
    esac

    local c
    # Descriptions only when bash lists the choices (second Tab), never in
    # what it inserts.
    if [[ $descriptions == 1 && ${COMP_TYPE:-0} -eq 63 && ${#candidates[@]} -gt 1 ]]; then
        for c in "${candidates[@]}"; do
            if [[ $c == *$'\t'* ]]; then
                COMPREPLY+=("${c%%$'\t'*}  (${c#*$'\t'})")
            else
                COMPREPLY+=("$c")
            fi
        done
    else
        for c in "${candidates[@]}"; do
            COMPREPLY+=("${c%%$'\t'*}")
        done
    fi
}

complete -o nosort -F __@PROG@_complete @PROG@ 2>/dev/null || complete -F __@PROG@_complete @PROG@
)SCRIPT";

// The quoted (@) slice up to CURRENT passes the word under the cursor even when it is empty.
// Colons in a value are escaped because _describe splits value from description at the first plain
// colon, so "a:b" is handed over as "a\:b". When the script is autoloaded from $fpath, its body is
// the first completion call and must run the function itself; when sourced, it only registers the
// function.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @PROG@
#
# zsh completion for @PROG@. Install it as _@PROG@ in a directory of $fpath, or
# load it into the current shell with
#     source <(@PROG@ completion zsh)

_@PROG@() {
    local descriptions=@DESC@
    local program=${words[1]}
    [[ $program == '~/'* ]] && program=$HOME/${program#\~/}

    local -a lines candidates
    local line value description
    lines=("${(@f)$(command "$program" __complete "${(@)words[2,CURRENT]}" 2>/dev/null)}")
    # A path: the shell completes it.
    case ${lines[1]} in
        $'\t:directories') _files -/; return ;;
        $'\t:files') _files; return ;;
    esac
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        value=${line%%$'\t'*}
        description=
        [[ $line == *$'\t'* ]] && description=${line#*$'\t'}
        value=${value//:/\\:}
        if [[ $descriptions == 1 && -n $description ]]; then
            candidates+=("$value:$description")
        else
            candidates+=("$value")
        fi
    done
    (( ${#candidates} )) || return 1
    _describe '@PROG@' candidates
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    _@PROG@ "$@"
else
    compdef _@PROG@ @PROG@
fi
)SCRIPT";

// The finished words come from -opc and the one under the cursor from -ct, quoted so that an empty
// one still counts as an argument. fish reads the text after a tab as the description, so lines
// pass through unchanged or are cut at the tab. Erasing the old completions first keeps a second
// load from adding duplicates, and -f stops fish from mixing in file names.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @PROG@. Install it as
#     ~/.config/fish/completions/@PROG@.fish
# or load it into the current shell with
#     @PROG@ completion fish | source

function __@PROG@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    if string match -q -- '~/*' $program
        set program $HOME/(string sub -s 3 -- $program)
    end
    set -l lines (command $program __complete $tokens[2..-1] "$current" 2>/dev/null)
    # A path: the shell completes it.
    switch "$lines[1]"
        case \t:directories
            __fish_complete_directories "$current"
            return
        case \t:files
            __fish_complete_path "$current"
            return
    end
    test (count $lines) -gt 0; or return
    if test @DESC@ = 1
        printf '%s\n' $lines
    else
        printf '%s\n' $lines | string replace -r -- '\t.*' ''
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@PROG@_complete)'
)SCRIPT";

// The word count is tested before slicing because 1..0 counts downwards in PowerShell and would
// pick the program name as an argument. The split limit of 2 keeps further tabs inside the
// description. The tip starts out as the value since CompletionResult rejects an empty tooltip.
constexpr std::string_view kPowershell =
    R"SCRIPT(# powershell completion for @PROG@. Load it into the current session with
#     @PROG@ completion powershell | Out-String | Invoke-Expression
# or add that line to your profile.

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $descriptions = $@DESCPS@
    $words = @($commandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $words[0]
    $rest = @()
    if ($words.Count -gt 1) { $rest = @($words[1..($words.Count - 1)]) }
    if ($wordToComplete -eq '') {
        # Before PowerShell 7.3 an empty argument reaches a native program
        # only when written as "".
        $v = $PSVersionTable.PSVersion
        if ($v.Major -gt 7 -or ($v.Major -eq 7 -and $v.Minor -ge 3)) { $rest += '' } else { $rest += '""' }
    }
    # A line naming a kind of path (it starts with a tab) is no candidate.
    & $program __complete @rest 2>$null | Where-Object { -not $_.StartsWith("`t") } | ForEach-Object {
        $parts = $_ -split "`t", 2
        $value = $parts[0]
        $tip = $value
        if ($descriptions -and $parts.Count -gt 1 -and $parts[1]) { $tip = $parts[1] }
        [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $tip)
    }
}
)SCRIPT";

// Replaces in place, from left to right; "from" must not be empty, or the search would match at
// every position and never finish.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the marker is not
  // expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string completionScript(std::string_view shell, std::string_view program, bool descriptions) {
  // Any name other than the first three gets the PowerShell script without an error, so the caller
  // has to check the shell name beforehand.
  std::string script(shell == "bash" ? kBash : shell == "zsh" ? kZsh : shell == "fish" ? kFish : kPowershell);
  replaceAll(script, "@PROG@", program);
  // The template has a "$" before this marker, which makes the result $true or $false.
  replaceAll(script, "@DESCPS@", descriptions ? "true" : "false");
  // The closing "@" keeps this marker from matching inside @DESCPS@, so the two replacements could
  // run in either order.
  replaceAll(script, "@DESC@", descriptions ? "1" : "0");
  return script;
}

}  // namespace cli
