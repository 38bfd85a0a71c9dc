# Sourced by the scripts that run Windows programs under Wine:
#   wine_prefix_up BUILD WINE64
# (with WINESERVER naming the wineserver program, see scripts/find-tool.sh)
# gives BUILD a Wine prefix of its own (BUILD/wineprefix) with the null
# display driver (no window reaches an X server), no debugger on a crash,
# and one wineserver for the whole run, ended however the run ends (an exit
# trap of the calling shell).
wine_prefix_up() {
  local build=$1 wine64=$2
  # Wine takes only an absolute prefix; BUILD may be given relative.
  export WINEPREFIX="$(realpath -m "$build")/wineprefix"
  export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
  export WINEDEBUG=-all
  # Wine 8 takes the ANSI code page from the Unix locale (the registry's
  # Nls\CodePage ACP value is not read): C.UTF-8 gives 1252, the code page
  # that the tests' folder names are chosen for, in and outside it.
  export LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  # One that still runs for this prefix (a run by hand) serves this run too.
  "$WINESERVER" -p 2>/dev/null || true
  trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
  # Wine's background programs (services, device manager) start with the
  # first Wine program and keep the standard streams it had: started here
  # with none, they never hold a test's output open.
  if [ ! -f "$WINEPREFIX/.tidewell-ready" ]; then
    "$wine64" wineboot --init </dev/null >/dev/null 2>&1
    "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    # The desktop process of a new prefix started with the default driver,
    # which finds no display: no window could be made. Started again, it
    # takes the null driver.
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    "$WINESERVER" -p 2>/dev/null || true
    "$wine64" wineboot </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.tidewell-ready"
  else
    "$wine64" wineboot </dev/null >/dev/null 2>&1
  fi
}
