#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when a long sentence, of 10 words or more, stands in two of the
# hand-written doc sources given: what the docs say is written once, and
# the pages that carry it are made from that one source.
#   docs_once.sh doc...
# Roff requests, fonts and escapes, Markdown code, tables and emphasis are
# set aside; sentences are compared in lower case, white space folded.
set -u
for doc in "$@"; do
  awk -v doc="$doc" '
    function flush() {
      gsub(/[ \t]+/, " ", para)
      n = split(para, part, /[.;:?!] /)
      for (i = 1; i <= n; i++) {
        s = tolower(part[i])
        sub(/^ /, "", s)
        sub(/[.;:?!]? *$/, "", s)
        if (split(s, words, " ") >= 10)
          print doc "\t" s
      }
      para = ""
    }
    /^```/ { code = !code; flush(); next }
    code { next }
    /^\.\\"/ { next }
    /^\.(EX)$/ { flush(); skip = 1; next }
    /^\.(EE)$/ { skip = 0; next }
    skip { next }
    /^\.TP$/ { flush(); tag = 1; next }
    /^\.(PP|SH|SS|TH|nh|ad)( |$)/ { flush(); next }
    /^\|/ || /^ *$/ || /^#/ || /^<!--/ || /^---/ { flush(); next }
    {
      line = $0
      sub(/^\.[A-Z]+ /, "", line)
      gsub(/\\f[BIPR]|\\e|\\-|\\\(..|\\&|`|\*\*/, "", line)
      gsub(/"/, "", line)
      sub(/^ *[-*] /, "", line)
      sub(/^ *[0-9]+\. /, "", line)
      para = para " " line
      if (tag) { flush(); tag = 0 } # the tag of a .TP stands alone
    }
    END { flush() }' "$doc"
done | sort -t "$(printf '\t')" -k2 | awk -F '\t' '
  $2 == last && $1 != lastdoc {
    print "said twice, in " lastdoc " and " $1 ": " $2
    found = 1
  }
  { last = $2; lastdoc = $1 }
  END { exit found }'
