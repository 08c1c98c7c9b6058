#!/usr/bin/env bash
# Ghostscript set-up of the product.
#
#   $LUMETRA_PRODUCT_DIR/lib            "GSLibPath": mark.gif, FontList.lst, cidfmap
#   $LUMETRA_PRODUCT_DIR/gs/fonts       "GSFontPath"
#   $LUMETRA_PRODUCT_DIR/gs/Resource -> Ghostscript's own Resource folder, so that
#                                       the converter's "fonts" -> "Resource/"
#                                       replacement names a real resource folder
#
# cidfmap maps the Korean font names that documents printed to PostScript use
# (Batang, Gulim, 바탕, 굴림, HY... and the Adobe-Korea1 names) to installed
# Korean TrueType fonts, so that their text comes out as Korean glyphs rather
# than Courier. Both values are written under HKEY_LOCAL_MACHINE
# "SOFTWARE\Talveron\Lumetra Ver". Running it again gives the same result.
set -euo pipefail

: "${LUMETRA_PRODUCT_DIR:?set by scripts/setup-product.sh}"
: "${LUMETRA_PLATFORM_ROOT:?set by scripts/setup-product.sh}"

product="$LUMETRA_PRODUCT_DIR"
lib="$product/lib"
gsdir="$product/gs"
fonts="$gsdir/fonts"

fail() { echo "30-ghostscript: $*" >&2; exit 1; }

# Ghostscript's include list joins the two folders with ':'.
case "$product" in
  *:*) fail "the product folder must not contain ':' ($product)" ;;
esac

# Writes stdin to $1 through a sibling file, so a reader never sees half a file.
write_atomically() {
  local target="$1" tmp
  tmp="$(mktemp "$target.XXXXXX")"
  cat >"$tmp"
  chmod 0644 "$tmp"
  mv -f "$tmp" "$target"
}

# ---------------------------------------------------------------------------
# Ghostscript's resource folder, as Ghostscript itself reports it.
ghostscript_resource_dir() {
  local dir version
  dir="$(gs -q -dNODISPLAY -dNOSAFER -c 'currentsystemparams /GenericResourceDir get print quit' 2>/dev/null || true)"
  dir="${dir%/}"
  if [ -z "$dir" ] || [ ! -d "$dir/Init" ]; then
    version="$(gs --version 2>/dev/null || true)"
    dir="/usr/share/ghostscript/$version/Resource"
  fi
  [ -d "$dir/Init" ] || fail "Ghostscript's Resource folder not found (is ghostscript installed?)"
  printf '%s\n' "$dir"
}

# ---------------------------------------------------------------------------
# Installed Korean TrueType fonts (glyf outlines: Ghostscript's TrueType CID
# emulation cannot use CFF-based OpenType files).

# Prints "file|index" of the first installed font of FAMILY and STYLE, or of
# any Korean TrueType font when that family is not installed.
korean_font() {
  local family="$1" style="$2" found
  found="$(fc-list -f '%{file}|%{index}\n' "$family:style=$style:fontformat=TrueType:lang=ko" 2>/dev/null | sort | head -n1)"
  if [ -z "$found" ]; then
    found="$(fc-list -f '%{file}|%{index}\n' ":style=$style:fontformat=TrueType:lang=ko" 2>/dev/null | sort | head -n1)"
  fi
  if [ -z "$found" ]; then
    found="$(fc-list -f '%{file}|%{index}\n' ":fontformat=TrueType:lang=ko" 2>/dev/null | sort | head -n1)"
  fi
  [ -n "$found" ] || fail "no Korean TrueType font installed (install fonts-nanum)"
  printf '%s\n' "$found"
}

# A PostScript string literal holding $1.
ps_string() {
  local s="$1"
  s="${s//\\/\\\\}"
  s="${s//(/\\(}"
  s="${s//)/\\)}"
  printf '(%s)' "$s"
}

# A name as a PostScript hex string turned into a name: the names below hold
# spaces, commas and Korean letters, which a /literal cannot carry safely.
# In the C locale every byte is one character, so no other program is needed.
ps_name() {
  local LC_ALL=C bytes="$1" hex="" i
  for ((i = 0; i < ${#bytes}; i++)); do
    printf -v hex '%s%02X' "$hex" "'${bytes:i:1}"
  done
  printf '<%s> cvn' "$hex"
}

# Map entry: every spelling a document may use for NAME.
#   ASCII names:  /Name
#   other names:  the name in the Korean Windows code page (what a Korean
#                 system's printer driver writes) and in UTF-8.
map_name() {
  local name="$1" target="$2"
  if [[ "$name" =~ ^[A-Za-z0-9._-]+$ ]]; then
    printf '/%s /%s ;\n' "$name" "$target"
    return
  fi
  printf '%% %s\n' "$name"
  if [[ "$name" =~ [^\ -~] ]]; then
    printf '%s /%s ;\n' "$(ps_name "$(printf '%s' "$name" | iconv -f UTF-8 -t CP949)")" "$target"
  fi
  printf '%s /%s ;\n' "$(ps_name "$name")" "$target"
}

# One font record of the map.
font_record() {
  local name="$1" found="$2"
  printf '/%s << /FileType /TrueType /Path %s /SubfontID %s /CSI [(Korea1) 2] >> ;\n' \
    "$name" "$(ps_string "${found%|*}")" "${found##*|}"
}

serif="$(korean_font NanumMyeongjo Regular)"
serif_bold="$(korean_font NanumMyeongjo Bold)"
sans="$(korean_font NanumGothic Regular)"
sans_bold="$(korean_font NanumGothic Bold)"
mono="$(korean_font NanumGothicCoding Regular)"

# Korean names by look. Serif (myeongjo/batang style), sans (gothic/dotum
# style), fixed pitch (the "Che" faces, whose documents rely on aligned
# columns more than on the serif look).
serif_names=(
  Batang Gungsuh
  HYSMyeongJo-Medium HYMyeongJo-Extra HYSinMyeongJo-Medium HYGungSo-Bold
  HCRBatang HCRBatangExt "HCR Batang" HANBatang HANBatangExt
  AdobeMyungjoStd-Medium Adobe-Korea1 Adobe-Korea1-Serif
  바탕 궁서 함초롬바탕 한컴바탕 "한컴 바탕" 신명조 "휴먼명조" 견명조
  "HY신명조" "HY견명조" "HY중명조" "HY궁서"
)
serif_bold_names=(
  "Batang,Bold" Batang-Bold "Gungsuh,Bold" Gungsuh-Bold HCRBatang-Bold
  "바탕,Bold" "궁서,Bold" Adobe-Korea1-Serif-Bold
)
sans_names=(
  Gulim Dotum MalgunGothic MalgunGothicRegular MalgunGothic-Regular "Malgun Gothic"
  HYGoThic-Medium HYRGoThic-Medium HYGothic-Medium HYGothic-Extra HYKHeadLine-Medium
  HCRDotum HCRDotumExt "HCR Dotum" HANDotum HANDotumExt
  AdobeGothicStd-Light Adobe-Korea1-Sans
  굴림 돋움 "맑은 고딕" 함초롬돋움 한컴돋움 "한컴 돋움" 중고딕 "휴먼고딕" 견고딕 "헤드라인M"
  "HY중고딕" "HY견고딕" "HY그래픽" "HY헤드라인M"
)
sans_bold_names=(
  "Gulim,Bold" Gulim-Bold "Dotum,Bold" Dotum-Bold MalgunGothicBold MalgunGothic-Bold
  "Malgun Gothic,Bold" HYKHeadLine-Bold AdobeGothicStd-Bold Adobe-Korea1-Bold
  HCRDotum-Bold "굴림,Bold" "돋움,Bold" "맑은 고딕,Bold"
)
mono_names=(
  GulimChe DotumChe BatangChe GungsuhChe "GulimChe,Bold" "DotumChe,Bold" "BatangChe,Bold"
  굴림체 돋움체 바탕체 궁서체
)

make_cidfmap() {
  local n
  cat <<'EOF'
% Lumetra CID font map (written by the product set-up; do not edit).
% Korean font names used by documents printed to PostScript, mapped to
% installed Korean TrueType fonts as Adobe-Korea1 CIDFonts. Names that are not
% plain ASCII appear twice: in the Korean Windows code page and in UTF-8.

EOF
  font_record Lumetra-Korean-Serif "$serif"
  font_record Lumetra-Korean-Serif-Bold "$serif_bold"
  font_record Lumetra-Korean-Sans "$sans"
  font_record Lumetra-Korean-Sans-Bold "$sans_bold"
  font_record Lumetra-Korean-Mono "$mono"
  echo
  for n in "${serif_names[@]}"; do map_name "$n" Lumetra-Korean-Serif; done
  for n in "${serif_bold_names[@]}"; do map_name "$n" Lumetra-Korean-Serif-Bold; done
  for n in "${sans_names[@]}"; do map_name "$n" Lumetra-Korean-Sans; done
  for n in "${sans_bold_names[@]}"; do map_name "$n" Lumetra-Korean-Sans-Bold; done
  for n in "${mono_names[@]}"; do map_name "$n" Lumetra-Korean-Mono; done
}

# The product's font list: the Korean faces a document may ask for and the
# installed font files that stand in for them.
make_font_list() {
  local n
  echo "; Lumetra font list: face name = font file"
  for n in 바탕 궁서 함초롬바탕 신명조; do echo "$n=${serif%|*}"; done
  for n in 굴림 돋움 "맑은 고딕" 함초롬돋움 중고딕; do echo "$n=${sans%|*}"; done
  for n in 굴림체 돋움체 바탕체 궁서체; do echo "$n=${mono%|*}"; done
}

# The mark stamped on every page: a blue "L" on a transparent 40x40 field.
make_mark() {
  local target="$1" tmp
  tmp="$(mktemp "$target.XXXXXX.gif")"
  convert -size 40x40 xc:none +antialias \
    -fill '#1d5fa6' -draw 'rectangle 10,5 18,34' -draw 'rectangle 10,27 31,34' \
    -fill '#f2a413' -draw 'rectangle 22,5 31,13' \
    "$tmp"
  chmod 0644 "$tmp"
  mv -f "$tmp" "$target"
}

# ---------------------------------------------------------------------------
mkdir -p "$lib" "$fonts"

resource="$(ghostscript_resource_dir)"
if [ -e "$gsdir/Resource" ] && [ ! -L "$gsdir/Resource" ]; then
  fail "$gsdir/Resource exists and is not a link"
fi
ln -sfnT "$resource" "$gsdir/Resource"

make_cidfmap | write_atomically "$lib/cidfmap"
make_font_list | write_atomically "$lib/FontList.lst"
make_mark "$lib/mark.gif"

# Registry values of the product key.
platform_tool="${LUMETRA_BUILD_DIR:-build/release}/platform/tools/lumetra-platform"
[ -x "$platform_tool" ] || fail "platform tool not built: $platform_tool"
key='HKEY_LOCAL_MACHINE\SOFTWARE\Talveron\Lumetra Ver'
"$platform_tool" reg-set "$key" GSLibPath sz "$lib"
"$platform_tool" reg-set "$key" GSFontPath sz "$fonts"

echo "30-ghostscript: GSLibPath=$lib GSFontPath=$fonts (resources: $resource)"
