"""Builds the extension through the project's CMake and bundles libkxvideo.so beside it.

`pip install --no-build-isolation ./python` configures the whole project (library and Python
module only, no tests or tool) in the build folder, installs it into a staging prefix and copies
the module and the library into the package, where the module finds the library by $ORIGIN.
Environment: KXV_CMAKE_ARGS adds configure arguments, KXV_JOBS sets the build parallelism.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    m = re.search(r"project\(\s*KXVideo\s+VERSION\s+([0-9.]+)", text)
    return m.group(1) if m else "0"


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        target = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release", "-DKXV_BUILD_TESTS=OFF", "-DKXV_BUILD_TOOLS=OFF",
            "-DKXV_BUILD_PYTHON=ON", "-DKXV_PYTHON_BUNDLE=ON", "-DKXV_PYTHON_INSTALL_DIR=python",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]  # fmt: skip
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("KXV_CMAKE_ARGS", ""))
        jobs = os.environ.get("KXV_JOBS", str(min(6, os.cpu_count() or 2)))
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build), "-j", jobs])
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.check_call(["cmake", "--install", str(build), "--prefix", str(stage)])
        target.mkdir(parents=True, exist_ok=True)
        staged = stage / "python" / "kxvideo"
        for built in staged.glob("_core*.so"):
            shutil.copy2(built, target / built.name)
        shutil.copy2((staged / "libkxvideo.so.1").resolve(), target / "libkxvideo.so.1")


setup(
    version=project_version(),
    ext_modules=[Extension("kxvideo._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
