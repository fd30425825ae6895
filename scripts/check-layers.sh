#!/usr/bin/env bash
# Fails when the code breaks the direction of its layers:
#   platform < audiofile < common < hardware < engine < network < ui, settings, cgeditor,
#   tools and the programs.
# - No source includes a header of a layer above its own, and no library links one.
# - audiofile and platform/mmsystem use no Qt at all.
# - The engine and everything below it include no widget header and link Qt Core only; the
#   widget parts of those layers (the platform's controls, common/widgets) are the exception,
#   and nothing else of those layers includes or links them. The platform's links to the
#   outside (platform/comm, platform/hwdrivers) also link Qt Network and Qt SerialPort.
# - A project header is included by its path from the root ("engine/cSplit.h"), never by a bare
#   name, least of all one that two headers carry; scripts/include-paths.py rewrites them so.
# - The engine does not include the start-up's globals (common/Tools4_Common.h); outside the
#   programs' start-up files nothing reads a global the start-up hands over (below).
# - Window code (ui, settings, cgeditor, tools and the widget parts) connects every slot
#   through the guard (hvGeneral::ConnectGuarded), so a slot that throws is reported, not fatal.
# The tree checked is the project's own, or the folder given as the first argument.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

# Widget parts below the UI. They may use widgets; the rest of their layer may not use them.
widget_parts=(platform/controls/ common/widgets/)
rank_of() {  # path -> RANK, empty for a folder outside the layers
  case "$1" in
    platform/*) RANK=0 ;;
    audiofile/*) RANK=1 ;;
    common/*) RANK=2 ;;
    hardware/*) RANK=3 ;;
    engine/*) RANK=4 ;;
    network/*) RANK=5 ;;
    ui/* | settings/* | cgeditor/* | tools/*) RANK=6 ;;
    *) RANK="" ;;
  esac
}
layer_of() {  # path -> rank, or empty for a folder outside the layers
  rank_of "$1"
  echo "$RANK"
}

is_widget_part() {
  local path=$1 part
  for part in "${widget_parts[@]}"; do [[ $path == "$part"* ]] && return 0; done
  return 1
}

# The library of a widget part.
widget_target() {
  local folder=$1 part
  for part in "${widget_parts[@]}"; do [[ $folder == "$part" ]] && return 0; done
  return 1
}

# Parts below the UI that talk to sockets and serial ports.
io_parts=(platform/comm/ platform/hwdrivers/)
io_target() {
  local folder=$1 part
  for part in "${io_parts[@]}"; do [[ $folder == "$part" ]] && return 0; done
  return 1
}

no_qt() { [[ $1 == audiofile/* || $1 == platform/mmsystem/* ]]; }
is_test() { [[ $1 == */tests/* || $1 == */fuzz/* || $1 == */testprogram/* ]]; }

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

layer_folders=()
for folder in platform audiofile common hardware engine network ui settings cgeditor tools; do
  [[ -d $folder ]] && layer_folders+=("$folder")
done
mapfile -t sources < <(find "${layer_folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)

# Every header of the project by its path; the paths of each file name. The test support and the
# benchmarks include the layers' headers too.
support_folders=()
for folder in testsupport bench; do
  [[ -d $folder ]] && support_folders+=("$folder")
done
support_sources=()
if ((${#support_folders[@]} > 0)); then
  mapfile -t support_sources < <(find "${support_folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
declare -A header_paths
for path in "${sources[@]}" "${support_sources[@]}"; do
  [[ $path == *.h ]] || continue
  name=${path##*/}
  header_paths[$name]+="$path "
done

# The project file a quoted include takes, in REPLY: the including file's folder first, then the
# root; a bare name found in neither is the header of that name (of several, the one of the
# lowest layer). Empty when the include is none of the tree's (generated, outside).
resolve_include() {
  local dir=${1%/*} include=$2 candidate lowest=""
  REPLY=""
  for candidate in "$dir/$include" "$include"; do
    if [[ $candidate == *./* ]]; then
      candidate=$(realpath -m --relative-to=. "$candidate")
    fi
    if [[ -f $candidate && $candidate != ../* ]]; then
      REPLY=$candidate
      return
    fi
  done
  [[ $include == */* ]] && return
  for candidate in ${header_paths[$include]:-}; do
    rank_of "$candidate"
    if [[ -z $REPLY || (-n $RANK && (-z $lowest || $RANK -lt $lowest)) ]]; then
      REPLY=$candidate
      lowest=$RANK
    fi
  done
}

# The class headers of Qt Widgets ("QLabel", "qlabel.h").
declare -A widget_header
qt_include=$(pkg-config --variable=includedir Qt6Widgets 2>/dev/null || true)
if [[ -n $qt_include && -d $qt_include/QtWidgets ]]; then
  while IFS= read -r name; do widget_header[$name]=1; done < <(ls "$qt_include/QtWidgets")
else
  fail "Qt Widgets headers not found (pkg-config Qt6Widgets)"
fi

for path in "${sources[@]}"; do
  rank=$(layer_of "$path")
  while IFS= read -r line; do
    number=${line%%:*}
    include=${line#*:}
    if [[ $include =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      resolve_include "$path" "${BASH_REMATCH[1]}"
      rank_of "$REPLY"
      above=$RANK
      if [[ -n $above && -n $rank && $above -gt $rank ]]; then
        fail "$path:$number includes $REPLY from a layer above it"
      fi
      # The engine is handed what the start-up opened; it never looks at the start-up's globals.
      if [[ $path == engine/* && $REPLY == common/Tools4_Common.h ]] && ! is_test "$path"; then
        fail "$path:$number includes the start-up's globals (common/Tools4_Common.h)"
      fi
    elif [[ $include =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      is_test "$path" && continue
      if no_qt "$path" && [[ $header == Q* ]]; then
        fail "$path:$number includes <$header>: this layer uses no Qt"
      fi
      if ((rank <= 4)) && ! is_widget_part "$path"; then
        if [[ $header == QtWidgets* || -n ${widget_header[${header#*/}]:-} ]]; then
          fail "$path:$number includes the widget header <$header>"
        fi
      fi
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$path" || true)
done

# Includes by path: a quoted include of a project header names it by its path from the root
# (scripts/include-paths.py writes them so), so that neither a reader nor this script takes
# another header of the same name; a bare name that two headers carry is refused wherever it
# stands. The headers a library installs keep their neighbours' bare names, as they sit side by
# side in include/orvane once installed.
declare -A installed_header
while IFS= read -r list; do
  folder=${list%/CMakeLists.txt}
  text=$(sed -E 's/#.*$//' "$list" | tr '\n' ' ')
  while IFS= read -r call; do
    [[ -n $call ]] || continue
    for name in ${call#*HEADERS}; do installed_header[$folder/${name%)}]=1; done
  done < <(grep -oE 'orvane_install_library\([^)]*HEADERS[^)]*\)' <<<"$text" || true)
done < <(find "${layer_folders[@]}" -name CMakeLists.txt)
for path in "${sources[@]}" "${support_sources[@]}"; do
  [[ -n ${installed_header[$path]:-} ]] && continue
  while IFS= read -r line; do
    number=${line%%:*}
    [[ ${line#*:} =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    include=${BASH_REMATCH[1]}
    if [[ $include != */* ]]; then
      read -ra named <<<"${header_paths[$include]:-}"
      if ((${#named[@]} > 1)); then
        fail "$path:$number includes \"$include\", the name of ${#named[@]} headers (${named[*]})"
        continue
      fi
    fi
    resolve_include "$path" "$include"
    if [[ -n $REPLY && $REPLY != "$include" ]]; then
      fail "$path:$number includes \"$include\" by name, not by its path \"$REPLY\" (scripts/include-paths.py)"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$path" || true)
done

# Libraries: the orvane_library/add_library targets of every folder, then the targets each
# links (LIBS of orvane_library, target_link_libraries). Test libraries are not checked.
declare -A target_layer target_folder
mapfile -t lists < <(find "${layer_folders[@]}" -name CMakeLists.txt | sort)
for list in "${lists[@]}"; do
  folder=${list%/CMakeLists.txt}
  for target in $(sed -E 's/#.*$//' "$list" | tr '\n' ' ' |
    grep -oE '(orvane_library|add_library|add_executable)\([[:space:]]*[A-Za-z0-9_]+' |
    sed -E 's/.*\([[:space:]]*//'); do
    target_layer[$target]=$(layer_of "$folder/")
    target_folder[$target]=$folder/
  done
done
for list in "${lists[@]}"; do
  text=$(sed -E 's/#.*$//' "$list" | tr '\n' ' ')
  while IFS= read -r call; do
    [[ -n $call ]] || continue
    target=$(sed -E 's/^[a-z_]+\([[:space:]]*([A-Za-z0-9_$\{\}]+).*/\1/' <<<"$call")
    [[ -n ${target_layer[$target]:-} ]] || continue
    rank=${target_layer[$target]}
    folder=${target_folder[$target]}
    # Only what the target itself links: the words after LIBS (orvane_library) up to
    # TEST_LIBS, or every word of target_link_libraries.
    links=$(sed -E 's/^orvane_library\([^ ]+ //; s/^target_link_libraries\([^ ]+ //;
                    s/TEST_LIBS.*//; s/\)$//' <<<"$call")
    for linked in $links; do
      case "$linked" in
        LIBS | SHARED | PUBLIC | PRIVATE | INTERFACE) continue ;;
      esac
      if [[ -n ${target_layer[$linked]:-} && ${target_layer[$linked]} -gt $rank ]]; then
        fail "$list: $target links $linked from a layer above it"
      fi
      if ((rank <= 4)) && ! widget_target "$folder"; then
        if [[ ($linked == Qt6::Network || $linked == Qt6::SerialPort) ]] && io_target "$folder"; then
          :
        elif [[ $linked == Qt6::* && $linked != Qt6::Core ]]; then
          fail "$list: $target links $linked: this layer links Qt Core only"
        elif [[ $linked == Qt6::Widgets ]] ||
          { [[ -n ${target_folder[$linked]:-} ]] && widget_target "${target_folder[$linked]}"; }; then
          fail "$list: $target links the widgets ($linked)"
        fi
      fi
      if no_qt "$folder" && [[ $linked == Qt6::* ]]; then
        fail "$list: $target links $linked: this layer uses no Qt"
      fi
    done
  done < <(grep -oE '(orvane_library|target_link_libraries)\([^)]*\)' <<<"$text")
done

# Window code: every connect of a signal goes through the guard. A plain connect( or
# QObject::connect( is flagged; disconnect and ConnectGuarded are not matched.
window_code() {
  [[ $1 == ui/* || $1 == settings/* || $1 == cgeditor/* || $1 == tools/* ]] || is_widget_part "$1"
}
for path in "${sources[@]}"; do
  window_code "$path" || continue
  is_test "$path" && continue
  while IFS= read -r line; do
    fail "$path:${line%%:*} connects a slot without the guard (hvGeneral::ConnectGuarded)"
  done < <(grep -nE '(^|[^A-Za-z0-9_])connect[[:space:]]*\(' "$path" | grep -vE '^[0-9]+:[[:space:]]*//' || true)
done

# ---- Globals of the start-up ------------------------------------------------------------------
# What the start-up opens (the cart store, the playout system, the profile folder), the
# program's switches and its services are handed by each program's wiring to the objects that
# use them, or found through the service registry (Service<>). A global is read by name only
# in the files listed for it: where it is defined and where a program wires its objects.
# Tests and test support set them as the start-up does and are not checked.
startup_wiring="common/Tools4_Common.h common/Tools4_Common.cpp ui/frmMain.cpp
  tools/processor/frmMain.cpp tools/podcast/frmMain.cpp tools/migration/frmMain.cpp
  tools/common/ToolStartup.cpp cgeditor/OrvaneCGEditor4_FN.cpp"
declare -A global_readers=(
  [CartStore]="$startup_wiring"
  [PlayoutInterface]="$startup_wiring"
  [ProfileDataFolder]="$startup_wiring"
  [ProfileName]="$startup_wiring"
  # The start-up module's own short way to the directory (Tools4_Common.Directory) reads it too.
  [UserDirectory]="$startup_wiring common/Tools4_Common.Directory.cpp"
  [GlobalAudioSettings]="$startup_wiring"
  # The splits object hands the switches to its settings and splits (SetLogFeatureEnabled,
  # SetCartGroupFeatureEnabled).
  [LogFeatureEnabled]=""
  [CartGroupFeatureEnabled]=""
  [ownerWindow_]="network/cCommandProcessor.h network/cCommandProcessor.Cartrix.cpp"
  # Services: Service<ICommandProcessor>, Service<IHardware3Callback>, Service<IHardwareManager3>.
  [CommandProcessor]=""
  [HWCallBack]=""
  [HWManager]=""
)
# The qualified name a global is read by when another namespace holds it.
declare -A global_qualifier=([CommandProcessor]="OrvaneNet4_FN::")
declare -A global_pattern global_allowed
for global in "${!global_readers[@]}"; do
  for path in ${global_readers[$global]}; do global_allowed["$global $path"]=1; done
  # The name itself, maybe qualified; not a member (a.x, p->x), not a function (x(...)).
  if [[ -n ${global_qualifier[$global]:-} ]]; then
    global_pattern[$global]="${global_qualifier[$global]}${global}([^A-Za-z0-9_(]|\$)"
  else
    global_pattern[$global]="(^|[^A-Za-z0-9_>.:])(::|[A-Za-z0-9_]+::)?${global}([^A-Za-z0-9_(]|\$)"
  fi
done
any_global=$(IFS='|'; echo "${!global_readers[*]}")
for path in "${sources[@]}"; do
  is_test "$path" && continue
  [[ $path == */soak/* ]] && continue
  grep -qE "$any_global" "$path" || continue
  # Comments and string literals do not read anything.
  code=$(sed -E 's#//.*$##; s/"([^"\\]|\\.)*"//g' "$path")
  for global in "${!global_readers[@]}"; do
    [[ -n ${global_allowed["$global $path"]:-} ]] && continue
    while IFS= read -r line; do
      fail "$path:${line%%:*} reads the global $global: hand it over from the program's wiring"
    done < <(grep -nE "${global_pattern[$global]}" <<<"$code" || true)
  done
done

if ((failures > 0)); then
  echo "check-layers: $failures problem(s)" >&2
  exit 1
fi
echo "check-layers: every layer depends only on the layers below it"
