#!/usr/bin/env bash
# The real program started under Xvfb, which offers no direct rendering, so the program draws on the
# software scene graph: once its window is up and idle, it maps no GL driver (nothing draws with GL)
# and none of the libraries of features nothing on screen uses (pictures in HEIF, PDF documents, the microphone,
# local dictation). Each is named when it is mapped. Nor does it link libcurl, libcrypto or
# libsecret, which with the libraries they bring are opened at their first use, nor the widgets or
# the browser engine, which only the web render helper runs; and it exports the hook with which it
# declines the start-up work of GnuTLS, which libcurl brings and the program never calls.
#   program-maps.sh <kestrune>
program=$1
linked=$(readelf -d "$program" | grep -oE 'NEEDED.*\[(libcurl|libcrypto|libssl|libsecret|libQt6Widgets|libQt6WebEngine[A-Za-z]*)[^]]*' || true)
if [[ -n $linked ]]; then
  echo "the program links what it is to open at its first use:"
  echo "$linked"
  exit 1
fi
if ! nm -D --defined-only "$program" | grep -qE ' T _gnutls_global_init_skip$'; then
  echo "the program does not export _gnutls_global_init_skip: GnuTLS sets itself up as libcurl opens"
  exit 1
fi
source "$(dirname "$0")/xvfb-keys.sh"
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config ZORI_HOME=$home/zori no_proxy=127.0.0.1,localhost
unset ZORI_CLI_CHAT_PROXY_BASE_URL VEZ_API_KEY QT_QUICK_BACKEND QSG_RHI_BACKEND QT_XCB_GL_INTEGRATION
mkdir -p "$ZORI_HOME"
printf '[endpoints]\ncli_chat_proxy_base_url = "http://127.0.0.1:9/v1"\n' >"$ZORI_HOME/config.toml"
start_display 1400
"$program" >/dev/null 2>&1 &
app=$!
for _ in $(seq 300); do
  xdotool search --name '^Kestrune$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name '^Kestrune$' >/dev/null 2>&1 || { echo "the main window did not show"; exit 1; }
# Start-up done: the sign-in sheet has followed the window.
sleep 3
maps=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$app/maps" | sort -u)
kill "$app"
mapped=$(grep -E '/(libGLX_mesa|libEGL_mesa|libLLVM|libgallium|[a-z0-9_]+_dri|libheif|libde265|libx265|libaom|libdav1d|libQt6Pdf|libQt6Multimedia|libpocketsphinx|libsphinxbase|liblapack|libblas|libQt6Widgets|libQt6WebEngine[A-Za-z]*)[.-]' <<<"$maps" || true)
if [[ -n $mapped ]]; then
  echo "mapped by the idle program:"
  echo "$mapped"
  exit 1
fi
echo "the idle program on the software scene graph maps no GL driver and no library of a feature not shown"
