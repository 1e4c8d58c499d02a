#!/bin/sh
# render_test.sh PAGE: the manual page renders without a word from groff (every warning on)
# or from man. Exit 77 (skipped) when groff or man is missing.
set -u
page=$1
command -v groff >/dev/null && command -v man >/dev/null || exit 77
status=0
out=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$out" ]; then
  echo "groff -man -ww on $page:"
  echo "$out"
  status=1
fi
# man formats for a terminal through its own preprocessors; its warnings go to stderr.
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null) || status=1
if [ -n "$out" ]; then
  echo "man -l on $page:"
  echo "$out"
  status=1
fi
exit $status
