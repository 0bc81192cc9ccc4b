# Sourced by the *.test.sh scripts that run the real program under a virtual X server:
# checks the tools and makes a fresh installation, <tmp>/bin/orvane with an empty
# <tmp>/data/kdx.dat, removed again on exit. Expects $1 = orvane, $2 = orvane-mkdb.
orvane=${1:?path of orvane}
mkdb=${2:?path of orvane-mkdb}

# A missing tool fails the test: scripts/deps.sh installs them.
for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed (scripts/deps.sh installs it)"
        exit 1
    fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/data"
cp "$orvane" "$tmp/bin/orvane"
if ! "$mkdb" "$tmp/data/kdx.dat"; then
    echo "FAIL: orvane-mkdb could not make $tmp/data/kdx.dat"
    exit 1
fi
