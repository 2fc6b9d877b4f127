#!/usr/bin/env bash
# Sets everything up and runs every test: the C++ core (GoogleTest) and the Python package (pytest).
# Beyond what scripts/setup.sh installs, the tests need GoogleTest and a C compiler (for the
# LD_PRELOAD shims) from Debian, installed if missing, and tests/requirements.txt from PyPI.
# PYTHON=/path/to/python or PYTHON_VERSION=3.13 selects the interpreter (default: the oldest from
# 3.12 on); PYTHON_VERSION=3.11 is Debian's python3.11, installed with its headers if missing.
# VANTOR_TESTS lists the parts to run, of "cpp typecheck python" (the default: all three). The
# C++ suite and the type checks hardly depend on the interpreter, so CI runs them once or twice,
# not once per Python.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_requested_system_python
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_build_packages
install_test_requirements "$VENV_PYTHON"

PARTS=" ${VANTOR_TESTS:-cpp typecheck python} "

if [[ $PARTS == *" cpp "* ]]; then
  cmake -S "$ROOT" -B "$ROOT/build/cpp" -G Ninja -DVANTOR_BUILD_MODULE=OFF -DVANTOR_BUILD_TESTS=ON \
    -DPython_EXECUTABLE="$VENV_PYTHON" >/dev/null
  cmake --build "$ROOT/build/cpp"
  "$ROOT/build/cpp/vantor_core_tests" --gtest_brief=1
fi

if [[ $PARTS == *" typecheck "* ]]; then
  PYTHON="$VENV_PYTHON" bash "$ROOT/scripts/typecheck.sh"
fi

if [[ $PARTS == *" python "* ]]; then
  cd "$ROOT/tests/python"
  "$VENV_PYTHON" -m pytest -q -p no:cacheprovider "$ROOT/tests/python" "$@"
fi
