#!/usr/bin/env bash
# Runs a Windows program under Wine in the Windows build's private prefix;
# ctest uses it as the emulator of the cross build. Without an X server it
# runs the program under a private Xvfb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$(dirname "$WINEPREFIX")"

# The first start makes the prefix; several tests starting at once must not
# make it together.
ready() {
    [ -f "$WINEPREFIX/.vexlo-fonts" ] || return 1
    [ -f "$WINEPREFIX/.vexlo-crash" ] || return 1
    [ "${VEXLO_WINE_UNMANAGED:-0}" != "1" ] || [ -f "$WINEPREFIX/.vexlo-unmanaged" ]
}
if ! ready; then
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            if [ -n "${DISPLAY:-}" ]; then wine wineboot -i >/dev/null 2>&1 || true
            else xvfb-run -a wine wineboot -i >/dev/null 2>&1 || true; fi
        fi
        # Wine's own Tahoma and its stand-ins have no Chinese glyphs, and
        # their font links name Windows fonts that are not here: link them to
        # the CJK font of the system (fonts-wqy-microhei), so that menus,
        # boxes and controls show Chinese text.
        if [ ! -f "$WINEPREFIX/.vexlo-fonts" ]; then
            link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
            for face in "Tahoma" "Tahoma Bold" "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" \
                        "Segoe UI" "Arial"; do
                wine reg add "$link" /v "$face" /t REG_MULTI_SZ \
                    /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1 || true
            done
            touch "$WINEPREFIX/.vexlo-fonts"
        fi
        # A crashing program must end, not wait in Wine's crash dialog for a
        # click that never comes under Xvfb: the backtrace still goes to stderr.
        if [ ! -f "$WINEPREFIX/.vexlo-crash" ]; then
            wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
            touch "$WINEPREFIX/.vexlo-crash"
        fi
        # Tests run without a window manager. Wine treats top-level windows as
        # managed and, hiding or destroying one, waits up to a second for a
        # window manager that is not there; unmanaged windows do not wait.
        if [ "${VEXLO_WINE_UNMANAGED:-0}" = "1" ] && [ ! -f "$WINEPREFIX/.vexlo-unmanaged" ]; then
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
            touch "$WINEPREFIX/.vexlo-unmanaged"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ -n "${DISPLAY:-}" ]; then
    exec wine "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
