#!/bin/sh
# need_npm.sh: the packages of the npm registry that the tests use (axe-core, which the browser
# test runs on the web site's pages), installed into a cache folder outside the source tree:
# ${QB_NPM_CACHE:-$HOME/.cache/quillbinder/npm}. Nothing is installed when it is there already.
set -u

cache=${QB_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillbinder/npm}
want="axe-core@4"

[ -f "$cache/node_modules/axe-core/axe.min.js" ] && exit 0
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed (Debian's npm package): the browser test will be skipped" >&2
  exit 0
fi
mkdir -p "$cache"
echo "Installing from the npm registry into $cache: $want"
if ! npm install --no-audit --no-fund --silent --prefix "$cache" $want; then
  echo "npm could not install $want; run by hand: npm install --prefix $cache $want" >&2
  exit 1
fi
