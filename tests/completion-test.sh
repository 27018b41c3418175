#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the bash completion of orvanta-extract as bash does, for the given
# program: it offers the sixteen plugins, a plugin's outputs, options,
# presets, a plugin's parameters and the result formats. The expected names
# are the plugins' own.
#
#   completion-test.sh COMPLETION_FILE ORVANTA_EXTRACT
set -eu
completion=$1
program=$2
source /usr/share/bash-completion/bash_completion
source "$completion"

# The completions offered for the last word of a command line.
complete_line() {
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _orvanta_extract "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

fail=0
expect() {
    local name=$1 expected=$2 got
    shift 2
    got=$(complete_line "$@" | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "$name: '$*' offered '$got', expected '$expected'"
        fail=1
    fi
}

plugins="ovchronogram ovharmonicspectrum ovonsettimes ovpitchpower ovpitchpower2 ovpitchtrack ovpowercurve ovpowerscape ovpowerspectrum \
ovsilencefinder ovspectralflatness ovspectralflux ovspectralreflux ovspectrogramclient ovspectrogramfftw \
ovspectrogramhost ovsummation ruzazizovev "
offered=$(complete_line -t "" | grep -v : | grep -E '^(ov|ruz)' | tr '\n' ' ')
[[ $offered == "$plugins" ]] || { echo "-t offered plugins '$offered'"; fail=1; }
# Bash replaces what follows the last colon: the offers start there.
expect "library key" "ovpowercurve ovpowercurve:powerslopeproduct ovpowercurve:rawpower ovpowercurve:smoothpower \
ovpowercurve:smoothpowerslope ovpowerscape ovpowerscape:powerscape ovpowerspectrum ovpowerspectrum:spectrogram " \
    -t orvanta-plugins:ovpower
expect "outputs" "powerslopeproduct rawpower smoothpower smoothpowerslope " -t ovpowercurve:
expect "outputs after a library" "rawpower " -t orvanta-plugins:ovpowercurve:r
expect "options" "--segments --segments-every --segments-from " --seg
expect "second of a pair" "--step " --ste
expect "presets" "onsets-fast onsets-old-recordings onsets-percussive onsets-soft-attacks " -T onsets-
expect "parameters" "delta= " -t ovspectralflux:spectralfluxonsets -p de
expect "formats" "csv,jams csv,json " --formats csv,j
expect "non-finite" "refuse zero " --nonfinite ""
expect "--list" "ovspectrogramclient ovspectrogramfftw ovspectrogramhost " --list ovspectrog
expect "--list output" "rawpower " --list ovpowercurve:r
expect "parameters after a library" "delta= " -t orvanta-plugins:ovspectralflux:spectralfluxonsets -p de
[[ $fail -eq 0 ]] || exit 1
echo "completion: 16 plugins, outputs, options, presets, parameters, formats"
