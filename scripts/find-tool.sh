# Sourced by the scripts that run tools:
#   path=$(find_tool NAME PACKAGE [FOLDER ...])
# prints where NAME is: on the PATH, or else in one of the FOLDERs, where
# Debian keeps some programs off the PATH (wine64 puts wine64 and wineserver
# in /usr/lib/wine). When it is in neither, it says which Debian package brings
# it and fails.
find_tool() {
  local name=$1 package=$2 folder
  shift 2
  if command -v "$name" 2>/dev/null; then
    return 0
  fi
  for folder in "$@"; do
    if [ -x "$folder/$name" ]; then
      echo "$folder/$name"
      return 0
    fi
  done
  echo "$(basename "$0"): $name not found (Debian package $package; scripts/setup installs it)" >&2
  return 1
}

# Wine's programs, wherever the wine64 package put them.
wine_folders=(/usr/lib/wine /usr/lib/x86_64-linux-gnu/wine)
