# scripts/test_apps.sh - the applications of the package tests (sourced,
# not run; needs test_checks.sh). The caller sets 'work' (its scratch
# directory), 'cxx' and 'cc' (the compilers; Fortran is gfortran or $FC).
#
# check_applications TAG PREFIX LIBDIR builds, against the KAVRI installed
# under PREFIX (libraries in PREFIX/LIBDIR) and nothing else:
#   - the C++ example (find_package(Kavri) with CMake, and pkg-config as
#     C++17), the C example (CMake, as C11) and the Fortran example (CMake,
#     with the module's source from the package), all against the static
#     library, and each once more against the shared library through the
#     kavri-runtime-shared pkg-config file;
#   - the C++ example with name_clash.cpp, which defines a dozen of the
#     runtime's internal names itself, against both libraries;
# then runs every one under the installed kavri-slot, all at once: each is
# told to quit after 2 s, restarted, resumes from its checkpoint and
# finishes with the result of an uninterrupted standalone run.
fc=${FC:-gfortran}
apps_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A CMake build of one example; the program lands in DIR.
cmake_example() {  # cmake_example SRC DIR PREFIX
  cmake -S "$1" -B "$2" ${generator:+-G "$generator"} -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_Fortran_COMPILER="$fc" \
    -DCMAKE_PREFIX_PATH="$3" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
    -DCMAKE_Fortran_FLAGS="-Wall -Werror" && cmake --build "$2"
}

# pkg-config of the package under test only.
kpc() {  # kpc PREFIX LIBDIR ARGS...
  PKG_CONFIG_PATH="$1/$2/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent pkg-config "${@:3}"
}

build_pc_apps() {  # build_pc_apps SRC OUT PREFIX LIBDIR
  local src=$1 out=$2 p=$3 l=$4 st sh module
  st=$(kpc "$p" "$l" --cflags --libs kavri-runtime) || return 1
  sh="$(kpc "$p" "$l" --cflags --libs kavri-runtime-shared) -Wl,-rpath,$p/$l" || return 1
  module=$(kpc "$p" "$l" --variable=fortran_module kavri-runtime) || return 1
  [ "$(kpc "$p" "$l" --modversion kavri-runtime-shared)" = "$version" ] ||
    { echo "pkg-config version differs"; return 1; }
  # shellcheck disable=SC2086
  {
    "$cxx" -std=c++17 -Wall -Wextra -Werror -O2 -o "$out/cxx-pc" "$src/native-app/native_app.cpp" $st &&
      "$cxx" -std=c++20 -O2 -o "$out/cxx-shared" "$src/native-app/native_app.cpp" $sh &&
      "$cc" -std=c11 -Wall -Wextra -Werror -O2 -o "$out/c-shared" \
        "$src/native-c/monte_carlo_pi.c" $sh &&
      (cd "$out" && "$fc" -Wall -Werror -O2 -o f-shared "$module" \
        "$src/native-fortran/count_ball.f90" $sh) &&
      "$cxx" -std=c++17 -O2 -o "$out/clash-static" "$src/native-app/native_app.cpp" \
        "$apps_dir/testdata/name_clash.cpp" $st &&
      "$cxx" -std=c++17 -O2 -o "$out/clash-shared" "$src/native-app/native_app.cpp" \
        "$apps_dir/testdata/name_clash.cpp" $sh
  } || return 1
  readelf -d "$out/cxx-shared" | grep -q 'NEEDED.*libkavri_runtime\.so\.1' ||
    { echo "cxx-shared does not need libkavri_runtime.so.1"; return 1; }
}

# The C and Fortran records are laid out alike.
records_agree() {  # records_agree PREFIX LIBDIR OUT
  local module libs
  module=$(kpc "$1" "$2" --variable=fortran_module kavri-runtime) || return 1
  libs=$(kpc "$1" "$2" --libs kavri-runtime) || return 1
  # shellcheck disable=SC2086
  "$cc" -std=c11 -Wall -Wextra -Werror -c -I"$1/include" -o "$3/records_fill.o" \
    "$apps_dir/testdata/records_fill.c" &&
    (cd "$3" && "$fc" -Wall -Werror -o records-check "$module" \
      "$apps_dir/testdata/records_check.f90" records_fill.o $libs) &&
    "$3/records-check"
}

# The programs, their arguments, their output files and how each says
# that it resumed.
app_args() {
  case $1 in
    cxx-* | clash-*) echo "native_result.txt|--numbers 300000 --blocks 100|resuming at block [1-9]" ;;
    c-*) echo "pi_result.txt|--blocks 100 --points 20000|resuming at block [1-9]" ;;
    f-*) echo "ball_result.txt|--radius 50|resuming at plane" ;;
  esac
}

run_under_client() {  # run_under_client PREFIX OUT
  local p=$1 out=$2 name spec output args resumed pids=() status=0 want got
  # The uninterrupted results, standalone (no client), meanwhile.
  for name in cxx-static c-static f-static; do
    IFS='|' read -r output args resumed <<<"$(app_args "$name")"
    mkdir -p "$out/ref-$name"
    # shellcheck disable=SC2086
    (cd "$out/ref-$name" && exec "$out/$name" $args >/dev/null 2>&1) &
    pids+=($!)
  done
  for name in "${apps[@]}"; do
    IFS='|' read -r output args resumed <<<"$(app_args "$name")"
    mkdir -p "$out/$name.job"
    # shellcheck disable=SC2086
    ("$p/bin/kavri-slot" --app "$out/$name" --slot "$out/$name.slot" --checkpoint-period 1 \
      --timeline 2:quit --restart 1 --restart-delay 0.2 --output "$output" --quiet \
      "$out/$name.job" -- $args --pause-ms 40 >"$out/$name.log" 2>&1
    echo $? >"$out/$name.status") &
  done
  wait
  for name in "${apps[@]}"; do
    IFS='|' read -r output args resumed <<<"$(app_args "$name")"
    want=$(cat "$out/ref-${name%%-*}-static/$output" 2>/dev/null)
    [ -n "$want" ] || want=$(cat "$out/ref-cxx-static/$output" 2>/dev/null)
    got=$(cat "$out/$name.slot.out/$output" 2>/dev/null)
    if [ "$(cat "$out/$name.status")" != 0 ]; then
      echo "$name: kavri-slot failed"
    elif ! grep -q "$resumed" "$out/$name.slot/stderr.txt"; then
      echo "$name: did not resume"
    elif [ ! -e "$out/$name.slot/kavri_finish_called" ]; then
      echo "$name: no finish marker"
    elif [ -z "$want" ] || [ "$got" != "$want" ]; then
      echo "$name: result '$got', uninterrupted '$want'"
    else
      continue
    fi
    status=1
    cat "$out/$name.log" "$out/$name.slot/stderr.txt"
  done
  return $status
}

check_applications() {  # check_applications TAG PREFIX LIBDIR
  local tag=$1 p=$2 l=$3 src="$work/$1-src" out="$work/$1-apps"
  apps=(cxx-static cxx-shared c-static c-shared f-static f-shared clash-static clash-shared)
  mkdir -p "$out"
  cp -r "$p/share/doc/kavri/examples" "$src"
  check "$tag: C++ example with find_package(Kavri)" cmake_example "$src/native-app" "$out/cxx" "$p"
  check "$tag: C example with find_package(Kavri)" cmake_example "$src/native-c" "$out/c" "$p"
  check "$tag: Fortran example with find_package(Kavri)" \
    cmake_example "$src/native-fortran" "$out/f" "$p"
  cp "$out/cxx/native-app" "$out/cxx-static" 2>/dev/null
  cp "$out/c/monte-carlo-pi" "$out/c-static" 2>/dev/null
  cp "$out/f/count-ball" "$out/f-static" 2>/dev/null
  check "$tag: pkg-config builds (static, shared, name clash)" build_pc_apps "$src" "$out" "$p" "$l"
  check "$tag: C and Fortran records and error codes agree" records_agree "$p" "$l" "$out"
  check "$tag: the applications under kavri-slot: quit, restart, resume, finish" \
    run_under_client "$p" "$out"
}
