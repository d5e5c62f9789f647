#!/usr/bin/env bash
# The Debian package as a user gets it: built by `make package` from the Release build that is
# there, checked by lintian, installed with apt, found where hosts and man look, and removed
# without a trace. Installs system-wide, so it is for CI and machines of the project's own.
# Usage: check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
uri="https://palnor.example/plugins/palnor-limiter"
probe="$build/tests/host/palnor_host_probe"
failures=0
fail() { echo "check-package: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-package: ok: $*"; }

[ -x "$probe" ] || { echo "check-package: no host probe at $probe (make test builds it)" >&2; exit 1; }

make --no-print-directory package BUILD_DIR="$build" >/dev/null
debs=("$build"/palnor-limiter_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || { echo "check-package: expected one package in $build, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "palnor-limiter_${version}_amd64.deb" ] && pass "$(basename "$deb")" || fail "file name $(basename "$deb")"

# lintian: no error; whatever else it says is shown.
if report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1); then
    pass "lintian reports no error"
else
    fail "lintian reports errors"
fi
grep -v '^running with root privileges' <<<"$report" || true

# Never leave the package behind, whatever fails on the way.
remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq palnor-limiter >/dev/null 2>&1 || true; }
trap remove EXIT
remove
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
installed=$(dpkg-query -W -f='${Version}' palnor-limiter)
[ "$installed" = "$version" ] && pass "apt installed version $installed" || fail "apt installed '$installed'"

# LV2: found in the system folder alone, with every factory preset.
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qxF "$uri" && pass "lv2ls lists $uri in /usr/lib/lv2" || fail "lv2ls does not list $uri"
info=$(LV2_PATH=/usr/lib/lv2 lv2info "$uri" 2>&1) || true
grep -q "Bundle: *file:///usr/lib/lv2/PalnorLimiter.lv2/" <<<"$info" && pass "lv2info finds the bundle in /usr/lib/lv2" || fail "lv2info: $info"
while IFS= read -r preset; do
    sed -n '/^\tPresets:/,/^\t[A-Z]/p' <<<"$info" | grep -qxF $'\t         '"$preset" \
        && pass "lv2info lists the preset '$preset'" || fail "lv2info does not list the preset '$preset'"
done < <(/usr/bin/palnor presets --names)

grep -q "doap:revision \"$version\"" /usr/lib/lv2/PalnorLimiter.lv2/dsp.ttl && pass "the LV2 says version $version" || fail "the LV2's doap:revision is not $version"

# VST3: the host probe loads the installed bundle and lists the programs.
described=$("$probe" describe vst3 /usr/lib/vst3/PalnorLimiter.vst3 2>&1) || true
grep -qx "name=Palnor Limiter" <<<"$described" && grep -qx "vst3.program.0.0=Default" <<<"$described" \
    && pass "the host probe loads /usr/lib/vst3/PalnorLimiter.vst3 with its programs" || fail "host probe: $described"
grep -qx "version=$version" <<<"$described" && pass "the VST3 says version $version" || fail "the VST3's version is not $version"

# The command line, its manual page and the Standalone's.
[ "$(/usr/bin/palnor --version)" = "palnor $version" ] && pass "palnor --version says $version" || fail "palnor --version: $(/usr/bin/palnor --version)"
[ "$(man -w palnor 2>&1)" = /usr/share/man/man1/palnor.1.gz ] && pass "man -w palnor finds the page" || fail "man -w palnor: $(man -w palnor 2>&1)"
[ "$(man -w palnor-limiter 2>&1)" = /usr/share/man/man1/palnor-limiter.1.gz ] && pass "man -w palnor-limiter finds the page" || fail "man -w palnor-limiter"
[ -x /usr/bin/palnor-limiter ] && pass "/usr/bin/palnor-limiter" || fail "no /usr/bin/palnor-limiter"

# Removed: nothing of it is left but folders other packages hold.
mapfile -t files < <(dpkg -L palnor-limiter)
remove
trap - EXIT
left=()
for path in "${files[@]}"; do
    [ -e "$path" ] || continue
    if [ ! -d "$path" ]; then
        left+=("$path")
    elif [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
        left+=("$path")
    fi
done
for own in /usr/lib/lv2/PalnorLimiter.lv2 /usr/lib/vst3/PalnorLimiter.vst3 /usr/share/doc/palnor-limiter; do
    [ -e "$own" ] && left+=("$own")
done
dpkg-query -W palnor-limiter >/dev/null 2>&1 && left+=("the package's record")
[ ${#left[@]} -eq 0 ] && pass "removed, nothing left" || fail "left after removal: ${left[*]}"

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package: every check passed"
