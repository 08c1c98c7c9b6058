#!/usr/bin/env bash
# Product set-up step: the document classes and their shell verbs, so that
# the converter's print routes find a program that prints presentations
# ("printto") and HWP documents ("print") on the product's printer; and the
# automation servers Word.Application and Excel.Application for the Word and
# Excel routes, registered only when LibreOffice is installed (removed when
# it is not, so the converter says that Word or Excel is missing).
#
#   HKEY_CLASSES_ROOT\.ppt, .pptx, .pptm     -> Lumetra.Presentation
#   HKEY_CLASSES_ROOT\.hwp, .hwt             -> Lumetra.HwpDocument
#   <class>\shell\print\command              "<lumetra-print>" print "%1"
#   <class>\shell\printto\command            "<lumetra-print>" printto "%1" "%2" "%3" "%4"
#
# lumetra-print prints through LibreOffice; without LibreOffice the verbs
# are still registered and the print fails (the converter's row fails at
# its end-marker check). Running it again gives the same registry.
set -euo pipefail

: "${LUMETRA_PLATFORM_ROOT:?set by scripts/setup-product.sh}"
: "${LUMETRA_BUILD_DIR:?set by scripts/setup-product.sh}"

fail() { echo "40-print-verbs: $*" >&2; exit 1; }

tool="$LUMETRA_BUILD_DIR/platform/tools/lumetra-platform"
printer="$LUMETRA_BUILD_DIR/platform/office/lumetra-print"
[ -x "$tool" ] || fail "platform tool not built: $tool"
[ -x "$printer" ] || fail "printing program not built: $printer"
# The program is the first word of a command line, which has no escapes.
case "$printer" in
  *\"*) fail "the build folder must not contain a double quote ($printer)" ;;
esac

set_default() {
  "$tool" reg-set "HKEY_CLASSES_ROOT\\$1" "" sz "$2"
}

register_class() {
  local class="$1"; shift
  local ext
  for ext in "$@"; do set_default "$ext" "$class"; done
  set_default "$class\\shell\\print\\command" "\"$printer\" print \"%1\""
  set_default "$class\\shell\\printto\\command" "\"$printer\" printto \"%1\" \"%2\" \"%3\" \"%4\""
}

register_class Lumetra.Presentation .ppt .pptx .pptm
register_class Lumetra.HwpDocument .hwp .hwt

if "$tool" com-register; then
  servers="registered"
else
  "$tool" com-unregister
  servers="not registered"
fi

echo "40-print-verbs: Word.Application and Excel.Application $servers"
echo "40-print-verbs: print and printto of .ppt/.pptx/.pptm/.hwp/.hwt run $printer"
